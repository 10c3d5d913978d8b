// Names, folders and texts written in code page 1251 reach the host in code page 866.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "plugin.h"

namespace {

// Code page 1251 bytes of the listing and the code page 866 bytes the host is to see.
#define REPORT_1251 "\xCE\xF2\xF7\xB8\xF2"  // Отчёт
#define REPORT_866 "\x8E\xE2\xE7\xF1\xE2"
#define DOCUMENTS_1251 "\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB"  // Документы
#define DOCUMENTS_866 "\x84\xAE\xAA\xE3\xAC\xA5\xAD\xE2\xEB"
#define DOCUMENTS_UPPER_866 "\x84\x8E\x8A\x93\x8C\x85\x8D\x92\x9B"  // ДОКУМЕНТЫ
#define ANNUAL_1251 "\xC3\xEE\xE4\xEE\xE2\xEE\xE9"                  // Годовой
#define ANNUAL_866 "\x83\xAE\xA4\xAE\xA2\xAE\xA9"
#define HELLO_866 "\x8F\xE0\xA8\xA2\xA5\xE2"  // Привет, already in code page 866

TEST(CodePageTest, ListingIn1251IsShownIn866) {
  Listing listing({REPORT_1251 ".txt,10,0000000A,\\,top",
                   REPORT_1251 ".txt,20,00000014,\\" DOCUMENTS_1251 "\\," ANNUAL_1251,
                   HELLO_866 ".txt,30,0000001E,\\,"});
  Session session(listing.HostName());
  ASSERT_TRUE(session.IsOpen());

  const FindResult root = session.Find();
  ASSERT_EQ(root.count, 3);
  EXPECT_EQ(root.items[0].name, REPORT_866 ".txt");
  EXPECT_EQ(root.items[0].shortName, REPORT_866 ".txt");
  EXPECT_EQ(root.items[1].name, HELLO_866 ".txt");  // left alone
  EXPECT_EQ(root.items[2].name, DOCUMENTS_866);
  EXPECT_EQ(root.items[2].attributes, 0x30u);

  // The host asks for the folder by its 866 name, in either letter case.
  ASSERT_EQ(session.Enter("\\" DOCUMENTS_UPPER_866), 1);
  EXPECT_EQ(session.CurDir(), DOCUMENTS_866);
  EXPECT_STREQ(session.Info().PanelTitle, " CSV:list.csv\\" DOCUMENTS_866);
  const FindResult inside = session.Find();
  ASSERT_EQ(inside.count, 1);
  EXPECT_EQ(inside.items[0].name, REPORT_866 ".txt");
  EXPECT_STREQ(inside.items[0].description, "[00000014] " ANNUAL_866);
}

#if defined(_WIN32)
// The file manager hands the module a listing's full name in the OEM code page and sets the
// process's file functions to OEM names; with the ANSI file functions the name is an ANSI
// one. Either way the module opens the file of that name, whatever letters the name holds,
// and the same bytes read in the other code page name no file.
struct CyrillicNameCase {
  const char* relative;  // UTF-8, below the listing's folder
};

void PrintTo(const CyrillicNameCase& c, std::ostream* out) {
  *out << c.relative;
}

class CyrillicListingNameTest : public testing::TestWithParam<CyrillicNameCase> {};

TEST_P(CyrillicListingNameTest, OpensByItsNameInTheCodePageOfTheFileFunctions) {
  Listing folder({"unused.txt,1,00000001,"});
  const std::string relative = GetParam().relative;
  ASSERT_TRUE(WriteFileOfUtf8Name(HostFileName(folder.Dir()), relative,
                                  ListingText({"found.txt,5,00000005,"})))
      << "Wine makes files of such names only where the system has the locale "
         "ru_RU.UTF-8 (scripts/test makes it)";
  const std::string dir = HostFileName(folder.Dir()) + "\\";
  const std::string oemName = dir + InCodePage(relative, CodePage::Oem866);
  const std::string ansiName = dir + InCodePage(relative, CodePage::Ansi1251);
  {
    OemFileNames oem;
    Session session(oemName);
    ASSERT_TRUE(session.IsOpen()) << relative << " by its OEM name";
    EXPECT_EQ(session.Names(), std::vector<std::string>{"found.txt"});
    EXPECT_FALSE(Session(ansiName).IsOpen()) << relative << " by its ANSI name";
  }
  Session session(ansiName);
  ASSERT_TRUE(session.IsOpen()) << relative << " by its ANSI name";
  EXPECT_EQ(session.Names(), std::vector<std::string>{"found.txt"});
  EXPECT_FALSE(Session(oemName).IsOpen()) << relative << " by its OEM name";
}

INSTANTIATE_TEST_SUITE_P(Names, CyrillicListingNameTest,
                         testing::Values(CyrillicNameCase{"Архив.csv"},
                                         CyrillicNameCase{"Папка\\list.csv"},
                                         CyrillicNameCase{"Мои Документы\\Старый Архив Ёж.CSV"}));
#endif

}  // namespace
