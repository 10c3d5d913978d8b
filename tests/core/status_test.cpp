// The status object and the Russian error texts, which are code page 1251 bytes.
#include "core/status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support.h"

namespace {

struct TextCase {
  int32_t code;
  std::string bytes;  // code page 1251
};

TEST(StatusTest, TextsAreTheirCodePage1251Bytes) {
  // The expected texts are written as byte escapes, so they do not depend on the encoding in which
  // this source is saved or compiled. The smallest int32_t is written as a subtraction because
  // 2147483648 does not fit an int and the minus sign is applied only afterwards.
  const TextCase cases[] = {
      {ErrNone, "\xCE\xF8\xE8\xE1\xEE\xEA \xED\xE5\xF2"},
      {ErrProgrammer, "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE8\xF1\xF2\xE0"},
      {ErrNoMemory,
       "\xCD\xE5\xE4\xEE\xF1\xF2\xE0\xF2\xEE\xF7\xED\xEE \xEE\xEF\xE5\xF0\xE0\xF2\xE8\xE2\xED"
       "\xEE\xE9 \xEF\xE0\xEC\xFF\xF2\xE8"},
      {ErrFileRead,
       "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xF7\xF2\xE5\xED\xE8\xE8 \xF4\xE0\xE9"
       "\xEB\xE0"},
      {ErrDllLoad, "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE5 DLL"},
      {ErrBadFileFormat,
       "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xF4\xEE\xF0\xEC\xE0\xF2 \xF4\xE0\xE9\xEB\xE0"},
      {ErrNotReentrant,
       "\xC7\xE0\xEF\xF0\xEE\xF8\xE5\xED\xED\xE0\xFF \xEE\xEF\xE5\xF0\xE0\xF6\xE8\xFF (\xE4\xE5"
       "\xE9\xF1\xF2\xE2\xE8\xE5) \xED\xE5\xF0\xE5\xE5\xED\xF2\xE0\xF0\xE0\xE1\xE8\xEB\xFC\xED"
       "\xE0"},
      {ErrCloseRolledBackTx,
       "\xCF\xEE\xEF\xFB\xF2\xEA\xE0 \xE7\xE0\xEA\xF0\xFB\xF2\xFC \xF2\xF0\xE0\xED\xF6\xE0\xEA"
       "\xF6\xE8\xFE, \xE8\xEC\xE5\xE2\xF8\xF3\xFE \xEE\xF2\xEA\xE0\xF2\xFB \xE2\xEB\xEE\xE6\xE5"
       "\xED\xED\xFB\xF5 \xF2\xF0\xE0\xED\xE7\xE0\xEA\xF6\xE8\xE9"},
      // The default text: "Ошибка N " and the code.
      {-253, "\xCE\xF8\xE8\xE1\xEA\xE0 N -253"},
      {2, "\xCE\xF8\xE8\xE1\xEA\xE0 N 2"},
      {-2147483647 - 1, "\xCE\xF8\xE8\xE1\xEA\xE0 N -2147483648"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(Std(ErrorMessageText(c.code)), c.bytes) << c.code;
  }
}

// A code that gains a text of its own has to be added here, and the count of 40 in the test below
// raised with it. Otherwise the scan expects the default text for it.
const int32_t tableCodes[] = {
    ErrNone,
    ErrProgrammer,
    ErrNoMemory,
    ErrAlreadyDone,
    ErrFileOpen,
    ErrFileCreate,
    ErrFileRead,
    ErrFileWrite,
    ErrEndOfFile,
    ErrFileClose,
    ErrDllLoad,
    ErrProcNotFound,
    ErrUserAbort,
    ErrBadActionIndex,
    ErrBadIndex,
    ErrBadStructure,
    ErrRecordNotFound,
    ErrRecordDeleted,
    ErrDuplicateKey,
    ErrNotSupported,
    ErrNoSession,
    ErrCounterOverflow,
    ErrCounterMissing,
    ErrCounterChanged,
    ErrRequestFailed,
    ErrDiskFull,
    ErrBadFileFormat,
    ErrDbDriverInactive,
    ErrDbDriver,
    ErrBadValue,
    ErrChangedElsewhere,
    ErrAccessDenied,
    ErrActionNotAllowed,
    ErrRelatedData,
    ErrIntegrity,
    ErrNotReentrant,
    ErrDeviceNoResponse,
    ErrNetwork,
    ErrNestedInFailedTx,
    ErrCloseRolledBackTx,
};

// The default text up to the number. The tests append the code in decimal.
const std::string defaultStart = "\xCE\xF8\xE8\xE1\xEA\xE0 N ";

TEST(StatusTest, ExactlyTheFortyTableCodesHaveTextsOfTheirOwn) {
  const std::set<int32_t> table(std::begin(tableCodes), std::end(tableCodes));
  // The set drops repeated values, so a size of 40 shows that no two of the listed codes are
  // equal.
  ASSERT_EQ(table.size(), 40u);
  std::set<std::string> texts;
  // The range must enclose all table codes: one lying outside would not be visited, and the final
  // count of texts would fall below 40.
  for (int32_t code = -300; code <= 300; ++code) {
    const std::string text = Std(ErrorMessageText(code));
    if (table.count(code)) {
      // Calling rfind with position 0 tests only the beginning of the text, so this asks that a
      // table code does not fall back to the default text.
      EXPECT_EQ(text.rfind(defaultStart, 0), std::string::npos) << code;
      // The insertion fails if an earlier code already gave the same text, which catches two codes
      // sharing one message.
      EXPECT_TRUE(texts.insert(text).second) << "text of " << code << " seen before";
    } else {
      EXPECT_EQ(text, defaultStart + std::to_string(code));
    }
  }
  EXPECT_EQ(texts.size(), 40u);
}

TEST(StatusTest, NewObjectHasNoErrorAndNoDetail) {
  StatusObject status;
  EXPECT_EQ(status.Status(), ErrNone);
  EXPECT_EQ(status.code, ErrNone);
  EXPECT_EQ(StrLength(status.detail), 0);
  EXPECT_EQ(Std(status.StatusText()), Std(ErrorMessageText(ErrNone)));
}

// An empty detail adds nothing, not even the parentheses; otherwise the detail follows in "
// (...)". A code without a text of its own, such as 5, is put together in the same way from the
// default text.
TEST(StatusTest, StatusTextWithAndWithoutDetail) {
  StatusObject status;
  EXPECT_EQ(status.SetStatus(ErrFileRead, EmptyStr), ErrFileRead);
  EXPECT_EQ(Std(status.StatusText()), Std(ErrorMessageText(ErrFileRead)));
  EXPECT_EQ(status.SetStatus(ErrFileRead, S("C:\\LIST.CSV")), ErrFileRead);
  EXPECT_EQ(Std(status.StatusText()), Std(ErrorMessageText(ErrFileRead)) + " (C:\\LIST.CSV)");
  EXPECT_EQ(status.SetStatus(5, S("x")), 5);
  EXPECT_EQ(Std(status.StatusText()), defaultStart + "5 (x)");
}

TEST(StatusTest, LongDetailsAreCutAt255AndLoseTheClosingParenthesis) {
  const std::string message = Std(ErrorMessageText(ErrFileRead));
  // The 3 stands for " (" and ")". The message is 23 bytes long, so 255 - 23 - 3 = 229 detail
  // characters just fit, and with 230 the closing parenthesis is the first character to be lost.
  const size_t fitting = 255 - message.size() - 3;
  const size_t lengths[] = {fitting, fitting + 1, 254, 255};
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    std::string detail;
    for (size_t i = 0; i < length; ++i) detail += static_cast<char>('a' + i % 26);
    StatusObject status;
    status.SetStatus(ErrFileRead, S(detail));
    const std::string whole = message + " (" + detail + ")";
    const std::string text = Std(status.StatusText());
    EXPECT_EQ(text, whole.substr(0, 255));
    // The detail consists of letters only, so a ')' at the end can only be the closing one.
    EXPECT_EQ(text.back() == ')', length == fitting);
  }
}

// Setting code 0 changes the code and ignores the detail passed with it. The earlier detail
// therefore stays and still appears in the status text behind the "no error" message.
TEST(StatusTest, SetStatusWithCodeZeroKeepsTheOldDetail) {
  StatusObject status;
  status.SetStatus(ErrFileRead, S("C:\\LIST.CSV"));
  EXPECT_EQ(status.SetStatus(ErrNone, S("other")), ErrNone);
  EXPECT_EQ(status.Status(), ErrNone);
  EXPECT_EQ(Std(status.detail), "C:\\LIST.CSV");
  EXPECT_EQ(Std(status.StatusText()), Std(ErrorMessageText(ErrNone)) + " (C:\\LIST.CSV)");
  status.SetStatus(ErrBadIndex, EmptyStr);
  EXPECT_EQ(StrLength(status.detail), 0);  // a non-zero code takes even an empty detail
}

TEST(StatusTest, TakeStatusCopiesTheDetailEvenFromCodeZero) {
  StatusObject source;
  source.SetStatus(ErrNoMemory, S("source detail"));
  // This leaves the source with code 0 but its old detail, the one state in which TakeStatus and
  // SetStatus behave differently: TakeStatus copies the detail anyway and replaces "mine".
  source.SetStatus(ErrNone, EmptyStr);
  StatusObject target;
  target.SetStatus(ErrBadFileFormat, S("mine"));
  EXPECT_EQ(target.TakeStatus(source), ErrNone);
  EXPECT_EQ(target.Status(), ErrNone);
  EXPECT_EQ(Std(target.detail), "source detail");

  StatusObject failed;
  failed.SetStatus(ErrFileRead, S("f.csv"));
  EXPECT_EQ(target.TakeStatus(failed), ErrFileRead);
  EXPECT_EQ(Std(target.detail), "f.csv");
  // Taking the status from the object itself must leave both code and detail unchanged.
  EXPECT_EQ(target.TakeStatus(target), ErrFileRead);
  EXPECT_EQ(Std(target.detail), "f.csv");
}

TEST(StatusTest, CopyDetailGivesTheDetailAndReturnsTheCode) {
  StatusObject status;
  status.SetStatus(ErrDuplicateKey, S("\\BIN\\"));
  // Starting with other text shows that CopyDetail replaces what the caller's string held.
  ShortStr out = S("old");
  EXPECT_EQ(status.CopyDetail(out), ErrDuplicateKey);
  EXPECT_EQ(Std(out), "\\BIN\\");
}

// Exists only to override StatusText, so that the call through a base reference can be told from
// the base's own version.
class NamedStatus : public StatusObject {
 public:
  ShortStr StatusText() const override { return S("named"); }
};

TEST(StatusTest, StatusTextIsVirtual) {
  NamedStatus named;
  const StatusObject& base = named;
  EXPECT_EQ(Std(base.StatusText()), "named");
}

}  // namespace
