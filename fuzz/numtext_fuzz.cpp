// Number text: NormalizeIntText and ParseInt against the plain reference, and the writing
// functions against the C library's formatting.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/numtext.h"
#include "fuzz/fuzzsupport.h"
#include "fuzz/reference.h"

namespace {

// The two verdicts must agree, then the two texts, then the two flags. A refusal ends the check at
// the verdict, so whatever the function leaves in a refused text does not count as a difference.
void CheckNormalize(const std::string& input) {
  ShortStr text = ToShort(input);
  bool negative = false;
  const bool accepted = NormalizeIntText(text, &negative);

  // Cut to the 255 characters a ShortStr can hold, so that both sides judge the same text when the
  // input is longer.
  std::string expected = input.substr(0, ref::MaxLength);
  bool expectedNegative = false;
  const bool expectedAccepted = ref::NormalizeIntText(expected, &expectedNegative);

  FUZZ_CHECK(accepted == expectedAccepted,
             "NormalizeIntText(" + Shown(input) + ") gave " + (accepted ? "true" : "false"));
  if (!accepted) return;
  FUZZ_CHECK(ToStd(text) == expected, "NormalizeIntText(" + Shown(input) + ") gave " +
                                          Shown(ToStd(text)) + ", expected " + Shown(expected));
  FUZZ_CHECK(negative == expectedNegative, "negative flag of " + Shown(input));

  ShortStr again = ToShort(input);
  FUZZ_CHECK(NormalizeIntText(again) && StrEqual(again, text),
             "NormalizeIntText without the flag differs for " + Shown(input));
  // A normal form is its own normal form; only a lone sign (left of "-0" or "+00") is
  // no longer accepted.
  ShortStr twice = text;
  const bool loneSign = expected == "-" || expected == "+";
  // If the second pass accepts, it must leave the text alone; if it refuses, only a lone sign
  // excuses that.
  FUZZ_CHECK(NormalizeIntText(twice) ? StrEqual(twice, text) : loneSign,
             "the normal form of " + Shown(input) + " is not normal: " + Shown(ToStd(text)));
}

void CheckParse(const std::string& input) {
  const ShortStr text = ToShort(input);
  const ShortStr copy = text;
  // Both values start from this same pattern and are compared after a refusal too, so a ParseInt
  // that refuses a text yet writes to value is caught.
  const int32_t untouched = 0x5A5A5A5A;
  int32_t value = untouched;
  const bool accepted = ParseInt(text, value);

  int32_t expected = untouched;
  const bool expectedAccepted = ref::ParseInt(input.substr(0, ref::MaxLength), expected);

  FUZZ_CHECK(StrEqual(text, copy), "ParseInt changed its text " + Shown(input));
  FUZZ_CHECK(accepted == expectedAccepted,
             "ParseInt(" + Shown(input) + ") gave " + (accepted ? "true" : "false"));
  FUZZ_CHECK(value == expected, "ParseInt(" + Shown(input) + ") gave " + std::to_string(value) +
                                    ", expected " + std::to_string(expected));
}

void CheckWriting(uint32_t value) {
  char expected[16];
  std::snprintf(expected, sizeof expected, "%08X", static_cast<unsigned>(value));
  FUZZ_CHECK(ToStd(HexDword(value)) == expected, "HexDword of " + std::to_string(value));
  // Only the low 16 bits count: 0x12345678 must give "5678".
  std::snprintf(expected, sizeof expected, "%04X", static_cast<unsigned>(value & 0xFFFF));
  FUZZ_CHECK(ToStd(HexWord(value)) == expected, "HexWord of " + std::to_string(value));
  // The same 32 bits read as signed, so the upper half of the range tests negative numbers:
  // 0xFFFFFFFF becomes -1.
  const int32_t signedValue = static_cast<int32_t>(value);
  FUZZ_CHECK(ToStd(IntToStr(signedValue)) == std::to_string(signedValue),
             "IntToStr of " + std::to_string(signedValue));

  // The round trip must also succeed for 0, which ParseInt has to tell apart from a failed
  // conversion.
  int32_t back = 0;
  FUZZ_CHECK(ParseInt(IntToStr(signedValue), back) && back == signedValue,
             "ParseInt of IntToStr " + std::to_string(signedValue));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckNormalize(input);
  CheckParse(input);
  uint32_t value = 0;
  // At most four bytes are copied; a shorter input leaves the remaining bytes of value zero.
  std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
  CheckWriting(value);
  return 0;
}
