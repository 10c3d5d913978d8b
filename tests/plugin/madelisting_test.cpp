// Listings made by csvpanel make (fixtures/make-listings.sh) open in the module as they were
// meant: every file in its folder, with its size and "[CRC-32] tail", Russian names shown in
// code page 866 whichever code page the listing was written in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "madelistings.h"
#include "plugin.h"

namespace {

struct ShownItem {
  std::string name;  // UTF-8, as written in the test
  bool isFolder;
  uint32_t size;
  std::string description;  // UTF-8
};

void ExpectItems(const Session& session, const std::vector<ShownItem>& expected) {
  const FindResult found = session.Find();
  ASSERT_EQ(found.result, 1);
  ASSERT_EQ(found.count, static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const Item& item = found.items[i];
    EXPECT_EQ(item.name, Oem(expected[i].name)) << i;
    EXPECT_EQ(item.attributes, expected[i].isFolder ? 0x30u : 0x20u) << expected[i].name;
    EXPECT_EQ(item.sizeLow, expected[i].size) << expected[i].name;
    EXPECT_STREQ(item.description, Oem(expected[i].description).c_str()) << expected[i].name;
  }
}

TEST(MadeListingTest, PathColumnListingIn866) {
  TempFile file(MadeListing866);
  Session session(HostFileName(file.Path()));
  ASSERT_TRUE(session.IsOpen());
  const std::string tail = " made by csvpanel make";
  ExpectItems(session, {{" leading blank.txt", false, 0, "[00000000]" + tail},
                        {"my notes, old.txt", false, 1, "[8CDC1683]" + tail},
                        {"readme.txt", false, 6, "[363A3020]" + tail},
                        {"Отчёт за 2024.doc", false, 10, "[CA0BC808]" + tail},
                        {"Документы", true, 0, ""}});
  ASSERT_EQ(session.Enter(Oem("\\Документы").c_str()), 1);
  ExpectItems(session, {{"Список.txt", false, 12, "[C11401CB]" + tail}, {"Фото", true, 0, ""}});
  ASSERT_EQ(session.Enter(Oem("Фото").c_str()), 1);
  EXPECT_EQ(session.CurDir(), Oem("Документы\\Фото"));
  ExpectItems(session, {{"Ёлка.jpg", false, 3, "[253A4D65]" + tail}});
}

TEST(MadeListingTest, FlatListingIn1251IsShownIn866) {
  TempFile file(MadeListing1251);
  Session session(HostFileName(file.Path()));
  ASSERT_TRUE(session.IsOpen());
  ExpectItems(session, {{"readme.txt", false, 3, "[2FBBA4ED] Сделано"},
                        {"Отчёт.txt", false, 2, "[B5AE1BAE] Сделано"},
                        {"Привет.txt", false, 1, "[E8B7BE43] Сделано"}});
}

}  // namespace
