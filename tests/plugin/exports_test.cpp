// The module's export table as the host reads it: the seven names, their ordinals, and no
// other entry point of the host's interface.
#include <gtest/gtest.h>

#include "plugin.h"

namespace {

TEST(ModuleExportsTest, EverySevenNameIsFound) {
  const LoadedModule& module = ShippedModule().Module();
  ASSERT_TRUE(module.IsLoaded()) << module.Error();
  for (const char* name : ExportNames) EXPECT_NE(module.ByName(name), nullptr) << name;
}

TEST(ModuleExportsTest, NoOtherEntryPointIsFound) {
  const LoadedModule& module = ShippedModule().Module();
  ASSERT_TRUE(module.IsLoaded()) << module.Error();
  // Entry points of the host's interface that this plugin does not offer, and names from
  // inside the module.
  const char* const absent[] = {"GetPluginInfo",
                                "OpenPlugin",
                                "Configure",
                                "ProcessKey",
                                "GetFiles",
                                "ExitFAR",
                                "MemAllocate",
                                "_Z10MemAllocatem",
                                "_Z10MemAllocatej",
                                "_Z8StrFromCPKc",
                                "_ZN13ListingPlugin4LoadERK8ShortStr"};
  for (const char* name : absent) EXPECT_EQ(module.ByName(name), nullptr) << name;
}

#if defined(_WIN32)
TEST(ModuleExportsTest, OrdinalsOneToSevenGiveTheNamedFunctionsInAlphabeticalOrder) {
  const LoadedModule& module = ShippedModule().Module();
  ASSERT_TRUE(module.IsLoaded()) << module.Error();
  for (int ordinal = 1; ordinal <= ExportCount; ++ordinal) {
    void* byOrdinal = module.ByOrdinal(ordinal);
    EXPECT_NE(byOrdinal, nullptr) << ordinal;
    EXPECT_EQ(byOrdinal, module.ByName(ExportNames[ordinal - 1])) << ordinal;
  }
  EXPECT_EQ(module.ByOrdinal(ExportCount + 1), nullptr);
}
#endif

TEST(ModuleExportsTest, SetStartupInfoKeepsNothingAndClosePluginIgnoresNull) {
  const PluginExports& plugin = Plugin();
  plugin.SetStartupInfo(nullptr);
  // The host's service table is opaque to the module: any bytes will do.
  alignas(8) unsigned char serviceTable[512] = {0xAB};
  plugin.SetStartupInfo(reinterpret_cast<const PluginStartupInfo*>(serviceTable));
  plugin.ClosePlugin(nullptr);

  Listing listing({"a.txt,1,00000001,one"});
  Session session(listing.HostName());
  ASSERT_TRUE(session.IsOpen());
  EXPECT_EQ(session.Names(), std::vector<std::string>{"a.txt"});
}

}  // namespace
