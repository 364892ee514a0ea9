// The blob form: the worked byte strings, the refusals of malformed blobs, and agreement with an
// independent encoder and decoder (tests/oracles/por_blob.py).

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/common/error_wire.h"
#include "core/common/text.h"
#include "enterprise/common/por/assign.h"
#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_print.h"
#include "enterprise/common/por/unit_equality.h"
#include "support/process.h"
#include "tests/enterprise/common/por/por_test_support.h"
#include "tests/support/por_blobs.h"

namespace {

using namespace portest;
using Bytes = std::vector<unsigned char>;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

Bytes Write(const Por::View::Unit& unit) {
  Bytes out;
  Por::Util::WriteBlob(unit, out);
  return out;
}

UnitPtr Read(const Bytes& blob) {
  UnitPtr out;
  Por::Util::ReadBlob(out, blob, Factory());
  return out;
}

// The error a refused blob raises.
Common::Error Refusal(const Bytes& blob) {
  UnitPtr out = Nil();
  try {
    Por::Util::ReadBlob(out, blob, Factory());
  } catch (const Common::Error& e) {
    EXPECT_TRUE(out) << "the out pointer is left as it was";
    return e;
  }
  ADD_FAILURE() << "accepted " << ToHex(blob);
  return Common::Error();
}

TEST(PorBlob, WorkedExamples) {
  EXPECT_EQ(ToHex(Write(*Nil())), "550045");
  EXPECT_EQ(ToHex(Write(*Composite("n", U8(5)))), "5543500d020000006e0055020545" "45");
  EXPECT_EQ(ToHex(Write(*Array(List(I32(1), I32(-1))))), "55415507010000004555" "07ffffffff4545");
  EXPECT_EQ(ToHex(Write(*With(Bool(true), "t", Str(u"ab")))), "550101540d020000007400550d0400000061006200454" "5");

  const UnitPtr nil = Read(FromHex("550045"));
  ASSERT_TRUE(nil);
  EXPECT_EQ(Describe(*nil), "nil");
  EXPECT_EQ(Describe(*Read(FromHex("5543500d020000006e005502054545"))), "(n:5,)");
  EXPECT_EQ(Describe(*Read(FromHex("5541550701000000455507ffffffff4545"))), "[1,-1,]");
}

TEST(PorBlob, TraitsBesideANaNWriteTheSameBlobAgain) {
  // A NaN is unordered against every double, so such traits are held in the order they were read.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const UnitPtr tree = With(With(Array(List(Nil())), "t", Dbl(4.5)), "t", Dbl(nan));
  const Bytes first = Write(*tree);
  const UnitPtr back = Read(first);
  ASSERT_TRUE(back);
  EXPECT_EQ(ToHex(Write(*back)), ToHex(first));
  EXPECT_EQ(ToHex(Write(*Read(Write(*back)))), ToHex(first));
}

TEST(PorBlob, EmptyBlobIsNoUnit) {
  UnitPtr out = Nil();
  Por::Util::ReadBlob(out, Bytes{}, Factory());
  EXPECT_FALSE(out);
}

TEST(PorBlob, StringsWithOddByteCounts) {
  // Three bytes: one code unit, all three consumed; one byte: the empty string.
  EXPECT_EQ(Describe(*Read(FromHex("550d03000000610062" "45"))), "'a'");
  EXPECT_EQ(Describe(*Read(FromHex("550d010000006145"))), "''");
  // A name with an odd count.
  EXPECT_EQ(Describe(*Read(FromHex("5543500d030000006e00ff55020545" "45"))), "(n:5,)");
}

TEST(PorBlob, EveryKindRoundTrips) {
  Common::Error chain(0x40002, u"outer", Common::SourceLocation{0x1234, "core/x", "F", 7});
  Common::SetErrorReason(chain, Common::Error(0x40003, u"inner", Common::SourceLocation{0x5678, "core/y", "G", 9}));
  const UnitPtr tree = With(
      With(Composite("nil", Nil(), "b", Bool(true), "u8", U8(200), "i8", I8(-3), "u16", U16(65000), "i16", I16(-300),
                     "u32", U32(4000000000u), "i32", I32(-5), "u64", U64(~0ull), "i64", I64(-1ll << 62), "d", Dbl(-0.125),
                     "blob", BlobOf({0, 1, 255}), "guid", GuidOf("01234567-89AB-CDEF-0123-456789ABCDEF"), "s",
                     Str(u"\u00e9\U0001F600"), "err", Err(chain), "none", Err(Common::Error()), "arr",
                     Array(List(Array({}), Composite()))),
           "b", With(I32(2), "inner", Nil())),
      "a", I32(1));
  const UnitPtr back = Read(Write(*tree));
  ASSERT_TRUE(back);
  EXPECT_TRUE(Por::Util::IsEqual(*tree, *back)) << Describe(*back);
  EXPECT_EQ(Write(*back), Write(*tree));
}

TEST(PorBlob, CorruptionErrorText) {
  const Common::Error e = Refusal(FromHex("5520"));
  EXPECT_EQ(e.GetCode(), 0xFA0021u);
  EXPECT_EQ(e.GetText(), u"POR: Unit object '5520' is corrupted at position '1'.");
  ASSERT_NE(e.GetRecord(), nullptr);
  EXPECT_EQ(e.GetRecord()->lineTag, 0x351351F36518C665u);
  EXPECT_STREQ(e.GetRecord()->function, "Follow");
  EXPECT_STREQ(e.GetRecord()->file, "enterprise/common/por/blob_walking_route");
  EXPECT_EQ(e.GetRecord()->line, 251u);

  // A large blob shows only its first bytes.
  Bytes large = Write(*Str(std::u16string(5000, u'x')));
  large.push_back(0x20);
  const Common::Error big = Refusal(large);
  const std::u16string text = big.GetText();
  EXPECT_LT(text.size(), 200u);
  EXPECT_NE(text.find(u"...' is corrupted at position '10007'"), std::u16string::npos);
}

TEST(PorBlob, MalformedBlobsAreRefused) {
  struct Case {
    const char* hex;
    std::uint64_t position;
  };
  const Case cases[] = {
      {"55", 1},                           // no final "E"
      {"5500", 2},                         //
      {"55004545", 3},                     // an "E" after the root's
      {"550045550045", 3},                 // a second root
      {"55004500", 3},                     // trailing data
      {"00", 0},                           // a value outside any unit
      {"45", 0},                           //
      {"5507010000", 1},                   // payload past the end
      {"550d0500000061", 1},               // string longer than the rest
      {"550bffffffff45", 1},               // blob count past the end
      {"550e0900000001", 1},               // error count past the end
      {"55430d", 2},                       // a value that is no kind
      {"5543500d09000000", 2},             // name past the end
      {"555045", 1},                       // a name cut short
      {"5541000045", 4},                   // values without their own units leave frames open
      {"5541550701000000" "07ffffffff" "4545", 14},
      {"5545", 1},                         // a unit without a value
  };
  for (const Case& c : cases) {
    const Common::Error e = Refusal(FromHex(c.hex));
    EXPECT_EQ(e.GetCode(), 0xFA0021u) << c.hex;
    const std::u16string position = u"position '" + std::u16string(Common::ToUtf16(std::to_string(c.position).c_str())) + u"'";
    const std::u16string text = e.GetText();
    EXPECT_NE(text.find(position), std::u16string::npos) << c.hex << " " << std::string(text.begin(), text.end());
  }
}

TEST(PorBlob, NestingIsBounded) {
  auto nested = [](std::uint32_t depth) {
    std::string hex;
    for (std::uint32_t i = 1; i < depth; ++i) hex += "5541";
    hex += "5500";
    for (std::uint32_t i = 0; i < depth; ++i) hex += "45";
    return FromHex(hex);
  };
  const UnitPtr deepest = Read(nested(Por::Util::kMaxBlobDepth));
  ASSERT_TRUE(deepest);
  // The deepest tree a peer can send goes through the recursive algorithms.
  const UnitPtr copy = Por::Util::CopyUnit(*deepest, Factory());
  EXPECT_EQ(Por::Util::Compare(*deepest, *copy), 0);
  std::ostringstream printed;
  Por::Util::PrintUnit(*deepest, "", printed, false);
  EXPECT_EQ(Write(*copy), nested(Por::Util::kMaxBlobDepth));
  Por::Util::Assign(*copy, *deepest, Factory());
  EXPECT_EQ(Refusal(nested(Por::Util::kMaxBlobDepth + 1)).GetCode(), 0xFA0021u);
  // Deep through properties and traits as well.
  std::string hex;
  for (std::uint32_t i = 0; i < 100000; ++i) hex += "5543500d020000006e00";
  EXPECT_EQ(Refusal(FromHex(hex)).GetCode(), 0xFA0021u);
  hex.clear();
  for (std::uint32_t i = 0; i < 100000; ++i) hex += "5500540d020000007400";
  EXPECT_EQ(Refusal(FromHex(hex)).GetCode(), 0xFA0021u);
}

// The writer refuses exactly the units whose blobs the reader refuses, with the reader's text, and leaves
// the caller's bytes as they were.
TEST(PorBlob, WriterRefusesWhatTheReaderRefuses) {
  enum Shape { kElements, kProperties, kTraits };
  // A chain of `depth` units through elements, properties or traits, and its blob written out by hand.
  auto chain = [](Shape shape, std::uint32_t depth) {
    UnitPtr unit = Nil();
    for (std::uint32_t i = 1; i < depth; ++i) {
      if (shape == kElements) unit = Array(List(std::move(unit)));
      if (shape == kProperties) unit = Composite("n", std::move(unit));
      if (shape == kTraits) unit = With(Nil(), "t", std::move(unit));
    }
    return unit;
  };
  auto handMade = [](Shape shape, std::uint32_t depth) {
    static const char* const kLevel[] = {"5541", "5543500d020000006e00", "5500540d020000007400"};
    std::string hex;
    for (std::uint32_t i = 1; i < depth; ++i) hex += kLevel[shape];
    hex += "5500";
    for (std::uint32_t i = 0; i < depth; ++i) hex += "45";
    return FromHex(hex);
  };
  for (Shape shape : {kElements, kProperties, kTraits}) {
    for (std::uint32_t depth : {Por::Util::kMaxBlobDepth - 1, Por::Util::kMaxBlobDepth, Por::Util::kMaxBlobDepth + 1}) {
      SCOPED_TRACE(testing::Message() << "shape " << shape << ", depth " << depth);
      const UnitPtr unit = chain(shape, depth);
      const Bytes blob = handMade(shape, depth);
      if (depth <= Por::Util::kMaxBlobDepth) {
        EXPECT_EQ(Write(*unit), blob);
        const UnitPtr back = Read(blob);
        ASSERT_TRUE(back);
        EXPECT_EQ(Write(*back), blob);  // (equality of trait chains this deep is too slow to ask)
        EXPECT_NO_THROW(Por::Util::CheckBlobNesting(*unit));
        continue;
      }
      const Common::Error read = Refusal(blob);
      EXPECT_EQ(read.GetCode(), 0xFA0021u);
      Bytes out = {0xAB, 0xCD};
      const Common::Error written = CaughtError([&] { Por::Util::WriteBlob(*unit, out); });
      EXPECT_EQ(written.GetCode(), 0xFA0021u);
      EXPECT_EQ(written.GetText(), read.GetText());
      ASSERT_NE(written.GetRecord(), nullptr);
      EXPECT_STREQ(written.GetRecord()->function, "WriteBlob");
      EXPECT_EQ(out, (Bytes{0xAB, 0xCD}));
      const Common::Error checked = CaughtError([&] { Por::Util::CheckBlobNesting(*unit); });
      EXPECT_EQ(checked.GetCode(), 0xFA0021u);
      EXPECT_EQ(checked.GetText(), read.GetText());
      // Over a consumer of the caller's, the provider refuses alike, before the refused item's bytes.
      struct Collect : Por::Util::BinaryDataConsumer {
        Bytes bytes;
        void Write(const unsigned char* data, std::uint32_t count) override { bytes.insert(bytes.end(), data, data + count); }
      } collect;
      Por::Util::BinaryDataProvider provider(collect);
      Por::Util::WalkValueFirstGuide guide;
      const Common::Error walked = CaughtError([&] { Por::Util::WalkUnit(*unit, guide, provider); });
      EXPECT_EQ(walked.GetText(), read.GetText());
      EXPECT_EQ(collect.bytes, Bytes(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(collect.bytes.size())));
    }
  }
}

// Describe's text with bytes outside printable ASCII (and the backslash) as \xHH, as the oracle writes it.
std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Blobs of the independent encoder read as it describes them and are written back byte for byte.
TEST(PorBlob, AgreesWithTheIndependentEncoder) {
  const auto run = test::RunPython("tests/oracles/por_blob.py", "generate 300 7");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto lines = Lines(run.output);
  ASSERT_EQ(lines.size(), 300u);
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    const Bytes blob = FromHex(line.substr(0, tab));
    const UnitPtr unit = Read(blob);
    ASSERT_TRUE(unit);
    EXPECT_EQ(Escaped(Describe(*unit)), line.substr(tab + 1));
    EXPECT_EQ(ToHex(Write(*unit)), line.substr(0, tab));
  }
}

// What we write the independent decoder reads; mutated blobs that it accepts we read the same way, and
// no mutation crashes us.
TEST(PorBlob, AgreesWithTheIndependentDecoder) {
  const auto run = test::RunPython("tests/oracles/por_blob.py", "generate 60 11");
  ASSERT_EQ(run.status, 0);
  std::vector<Bytes> blobs;
  for (const std::string& line : Lines(run.output)) blobs.push_back(Write(*Read(FromHex(line.substr(0, line.find('\t'))))));
  blobs.push_back(Write(*With(Composite("s", Str(u"x"), "e", Err(Common::Error())), "Is", Str(u"T"))));
  std::mt19937 random(5);
  const std::size_t originals = blobs.size();
  for (std::size_t i = 0; i < originals; ++i) {
    for (int m = 0; m < 8; ++m) {
      Bytes mutated = blobs[i];
      const std::size_t at = random() % mutated.size();
      switch (m % 3) {
        case 0: mutated[at] = static_cast<unsigned char>(random()); break;
        case 1: mutated.resize(at); break;
        default: mutated.insert(mutated.begin() + static_cast<long>(at), static_cast<unsigned char>(random())); break;
      }
      if (!mutated.empty()) blobs.push_back(mutated);
    }
  }
  std::string input;
  for (const Bytes& b : blobs) input += ToHex(b) + "\n";
  const auto decoded = test::RunPython("tests/oracles/por_blob.py", "decode", input);
  ASSERT_EQ(decoded.status, 0);
  const auto answers = Lines(decoded.output);
  ASSERT_EQ(answers.size(), blobs.size());
  std::size_t compared = 0;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    UnitPtr unit;
    bool refused = false;
    try {
      Por::Util::ReadBlob(unit, blobs[i], Factory());
    } catch (const Common::Error&) {
      refused = true;
    }
    if (i < originals) {
      ASSERT_TRUE(answers[i].rfind("ERROR", 0) != 0 && answers[i] != "SKIP") << ToHex(blobs[i]);
    }
    // Our reader is the laxer of the two and merges repeated names: there it only must not crash.
    if (answers[i].rfind("ERROR", 0) == 0 || answers[i] == "SKIP") continue;
    ASSERT_FALSE(refused) << ToHex(blobs[i]);
    EXPECT_EQ(Escaped(Describe(*unit)), answers[i]) << ToHex(blobs[i]);
    ++compared;
  }
  EXPECT_GT(compared, originals + 20);  // mutations the oracle accepts are compared too
}

// An error's reasons nest below the unit that holds it. A chain that reaches past the bound is refused by
// the reader at the error's kind byte, and by the writer with the reader's text; one that reaches the bound
// reads, prints to its deepest reason, and writes back byte for byte.
TEST(PorBlob, ErrorChainsCountTowardTheNestingBound) {
  const std::uint32_t kMax = Por::Util::kMaxBlobDepth;
  struct Case {
    const char* before;  // the blob up to the error's kind byte
    const char* after;   // and behind its payload
    UnitPtr (*hold)(UnitPtr error);  // the same tree built in memory
    std::uint32_t level;             // of the unit that holds the error
  };
  const Case cases[] = {
      {"55", "45", [](UnitPtr e) { return e; }, 1},
      {"5543500d020000006e0055", "4545", [](UnitPtr e) { return Composite("n", std::move(e)); }, 2},
      {"5500540d02000000740055", "4545", [](UnitPtr e) { return With(Nil(), "t", std::move(e)); }, 2},
      {"554155", "4545", [](UnitPtr e) { return Array(List(std::move(e))); }, 2},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t records : {kMax + 1 - c.level, kMax + 2 - c.level}) {
      SCOPED_TRACE(testing::Message() << c.before << ", " << records << " records");
      const Bytes wire = porblob::ErrorChainWire(records);
      Bytes blob = FromHex(c.before);
      const std::size_t kindAt = blob.size();
      blob.push_back(0x0E);
      for (int i = 0; i < 4; ++i) blob.push_back(static_cast<unsigned char>(wire.size() >> (8 * i)));
      blob.insert(blob.end(), wire.begin(), wire.end());
      const Bytes after = FromHex(c.after);
      blob.insert(blob.end(), after.begin(), after.end());
      const UnitPtr unit = c.hold(Err(Common::DeserializeError(wire.data(), static_cast<std::uint32_t>(wire.size()))));

      if (c.level + records - 1 <= kMax) {
        const UnitPtr back = Read(blob);
        ASSERT_TRUE(back);
        EXPECT_TRUE(Por::Util::IsEqual(*back, *unit));
        EXPECT_EQ(Write(*back), blob);
        std::ostringstream printed;
        Por::Util::PrintUnit(*back, "", printed, true);
        char deepest[64];
        std::snprintf(deepest, sizeof deepest, "(SubError) Code = 262145 LineTag = %x", records - 1);
        const std::string indent(2 * (c.level - 1 + records - 1), ' ');
        EXPECT_NE(printed.str().find(indent + deepest), std::string::npos);
        EXPECT_EQ(printed.str().find(indent + " "), std::string::npos);
        continue;
      }
      const Common::Error read = Refusal(blob);
      EXPECT_EQ(read.GetCode(), 0xFA0021u);
      const std::string position = "position '" + std::to_string(kindAt) + "'";
      const std::u16string text = read.GetText();
      EXPECT_NE(std::string(text.begin(), text.end()).find(position), std::string::npos);
      EXPECT_EQ(CaughtError([&] { Write(*unit); }).GetText(), text);
      EXPECT_FALSE(Por::Util::FitsBlobDepth(*unit));
      EXPECT_EQ(CaughtError([&] { Por::Util::CheckBlobNesting(*unit); }).GetText(), text);
    }
  }
}

}  // namespace
