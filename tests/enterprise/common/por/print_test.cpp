// The unit printer's texts, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "core/common/error.h"
#include "core/common/error_wire.h"
#include "enterprise/common/por/blob.h"
#include "tests/support/por_blobs.h"
#include "enterprise/common/por/unit_print.h"
#include "tests/enterprise/common/por/por_test_support.h"

namespace {

using namespace portest;

// Collects the printer's output in a string. The indent goes in front of the root line too, and
// defaults to none.
std::string Print(const Por::View::Unit& unit, bool multiLine = true, const std::string& indent = "") {
  std::ostringstream out;
  Por::Util::PrintUnit(unit, indent, out, multiLine);
  return out.str();
}

TEST(UnitPrinter, WorkedExample) {
  // The trait is added after the properties are in place, yet it prints before them. Array
  // elements are labelled with their index, and each level is indented by two more spaces.
  const UnitPtr unit = With(Composite("a", I32(5), "b", Array(List(Bool(true)))), "Is", Str(u"X"));
  EXPECT_EQ(Print(*unit),
            "Root (Composite)\n"
            "  [Is (Common::String) = X]\n"
            "  a (i) = 5\n"
            "  b (Array)\n"
            "    0 (b) = 1\n");
  // Multi-line off: one line, no newline at all.
  EXPECT_EQ(Print(*unit, false), "Root (Composite)  [Is (Common::String) = X]  a (i) = 5  b (Array)    0 (b) = 1");
}

// A trait's value prints on one line even in multi-line mode, so the brackets close on the line
// they opened. After a composite or an array the trait's own two-space indent comes before the
// "]", while a scalar value is followed by it directly.
TEST(UnitPrinter, ContainerTraitValueOnOneLine) {
  const UnitPtr unit = With(Nil(), "T", Composite("x", I32(1)));
  EXPECT_EQ(Print(*unit), "Root (NIL)\n  [T (Composite)    x (i) = 1  ]\n");
  const UnitPtr array = With(Nil(), "T", Array({}));
  EXPECT_EQ(Print(*array), "Root (NIL)\n  [T (Array)  ]\n");
}

TEST(UnitPrinter, Suffixes) {
  struct Case {
    UnitPtr unit;
    const char* text;
  };
  // Integers are tried at the ends of their ranges; the lowest 64-bit value is written as a
  // subtraction because its digits alone do not fit a long long. Doubles keep 16 significant
  // digits, so 0.1 stays "0.1" where 17 would show the rounding error. A string stops at its first
  // NUL and is printed as UTF-8.
  Case cases[] = {
      {Nil(), "Root (NIL)\n"},
      {Array({}), "Root (Array)\n"},
      {Composite(), "Root (Composite)\n"},
      {Bool(false), "Root (b) = 0\n"},
      {U8(255), "Root (h) = 255\n"},
      {I8(-128), "Root (a) = -128\n"},
      {U16(65535), "Root (t) = 65535\n"},
      {I16(-2), "Root (s) = -2\n"},
      {U32(4294967295u), "Root (j) = 4294967295\n"},
      {I32(-7), "Root (i) = -7\n"},
      {U64(18446744073709551615ull), "Root (y) = 18446744073709551615\n"},
      {I64(-9223372036854775807ll - 1), "Root (x) = -9223372036854775808\n"},
      {Dbl(1.0 / 3), "Root (d) = 0.3333333333333333\n"},
      {Dbl(0.1), "Root (d) = 0.1\n"},
      {Dbl(2.0), "Root (d) = 2\n"},
      {Dbl(1e300), "Root (d) = 1e+300\n"},
      {BlobOf({1, 2, 3}), "Root (Blob) Size = 3\n"},
      {GuidOf("0123ABCD-4567-89AB-CDEF-0123456789AB"), "Root (Common::Guid) = 0123ABCD-4567-89AB-CDEF-0123456789AB\n"},
      {Str(std::u16string(u"ab\0cd", 5)), "Root (Common::String) = ab\n"},
      {Str(u"\u00e9"), "Root (Common::String) = \xc3\xa9\n"},
      {Err(Common::Error()), "Root (Common::Error) Code = 0 LineTag = 0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Print(*c.unit), c.text);
}

TEST(UnitPrinter, ErrorWithReasonChainThenTraits) {
  // The chain is built from its far end, so each reason is complete before it is attached. Codes
  // print in decimal and line tags in hex without a prefix: 0xFA0001 becomes 16384001 and 0xABCDEF
  // becomes abcdef. The last reason has no text and so prints no Message part.
  Common::Error error(0xFA0001, u"outer", Common::SourceLocation{0xABCDEF, "f", "g", 1});
  Common::Error reason(0x40002, u"middle", Common::SourceLocation{0x12, "f", "g", 2});
  Common::SetErrorReason(reason, Common::Error(0x40003, Common::SourceLocation{0x0, "f", "g", 3}));
  Common::SetErrorReason(error, reason);
  // The given indent starts each line. The error's trait comes after its whole reason chain, at
  // the indent of the first reason.
  const UnitPtr unit = With(Composite("e", With(Err(error), "t", I32(1))), "Is", Str(u"X"));
  EXPECT_EQ(Print(*unit, true, ">"),
            ">Root (Composite)\n"
            ">  [Is (Common::String) = X]\n"
            ">  e (Common::Error) Code = 16384001 LineTag = abcdef Message = outer\n"
            ">    (SubError) Code = 262146 LineTag = 12 Message = middle\n"
            ">      (SubError) Code = 262147 LineTag = 0\n"
            ">    [t (i) = 1]\n");
}

// The error wire form bounds no chain. One longer than a blob may hold prints its reasons two spaces deeper
// each only down to the deepest a blob holds, and the rest at that indent: its text grows linearly.
TEST(UnitPrinter, LongReasonChainStopsIndentingAtTheNestingBound) {
  const std::uint32_t kMax = Por::Util::kMaxBlobReasonLevels;
  // Leaves 39 lines past the deepest indent, enough to see that it no longer grows.
  const std::uint32_t records = kMax + 40;
  const std::vector<unsigned char> wire = porblob::ErrorChainWire(records);
  const std::string text = Print(*Err(Common::DeserializeError(wire.data(), static_cast<std::uint32_t>(wire.size()))));
  std::istringstream lines(text);
  std::string line;
  std::uint32_t count = 0;
  for (; std::getline(lines, line); ++count) {
    char tail[64];
    // The records share one code and carry their own index as line tag, so a lost or swapped line
    // shows up.
    std::snprintf(tail, sizeof tail, " Code = 262145 LineTag = %x", count);
    const std::string expected = count == 0 ? std::string("Root (Common::Error)") + tail
                                            : std::string(2 * std::min(count, kMax), ' ') + "(SubError)" + tail;
    if (line != expected) {
      ADD_FAILURE() << "line " << count << ": " << line.substr(0, 100) << "..., expected " << expected.substr(0, 100);
      break;
    }
  }
  // Catches a text that ends early, which the loop alone would accept.
  EXPECT_EQ(count, records);
}

}  // namespace
