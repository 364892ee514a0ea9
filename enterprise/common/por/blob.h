#pragma once

// The blob form of a unit: a whole tree (values, elements, properties, traits) as one byte string, for
// serializers that cannot hold units natively. One-byte tags and values, little-endian numbers, u32
// lengths:
//
//   unit      "U" value trait* "E"
//   value     kind byte 0x00-0x0E and its payload | "A" unit* | "C" property*
//   property  "P" name unit            trait  "T" name unit
//   name      as a string value: 0x0D, u32 byte count, UTF-16 code units
//
// A nil unit is 55 00 45; a composite whose property n holds the uint8 5 is
// 55 43 50 0D 02 00 00 00 6E 00 55 02 05 45 45.
//
// Blobs come from peers: the reader checks every length against the bytes left and refuses a blob that
// nests units deeper than kMaxBlobDepth, so the recursive algorithms (compare, print, walk, copy, assign)
// never meet a tree deeper than that from outside. An error value's reason chain nests as well: each
// reason behind the head record is one level below the unit that holds the error (the printer indents it
// so), and a chain that reaches past the bound is refused like a unit that does. A chain that arrives by
// another road (an error read from a packet or from the error wire form, which bound no chain) can be
// longer; the printer stops indenting it at the bound (unit_print.h), so its text stays linear in its size.

#include <cstdint>
#include <vector>

#include "enterprise/common/por/unit_factory.h"
#include "enterprise/common/por/unit_walker.h"

namespace Por {

inline constexpr std::uint32_t kErrorCorruptedUnit = 0xFA0021;

namespace Util {

// Units open at once (a unit inside an element, property or trait value counts one more, and so does each
// reason of an error value's chain); above the element depth the Por serializer and the XML reader allow,
// so every unit they build travels as a blob. The reader refuses a deeper blob and the writer a deeper
// unit, so every blob written can be read back.
// Only what comes from outside is bounded here. A tree that a host builds deeper is the host's concern:
// destroying, copying, comparing and printing a unit recurse once per level, and some 10^5 levels run
// out of a thread's stack.
inline constexpr std::uint32_t kMaxBlobDepth = 1024;
// The most reasons a blob's error chain holds behind its head record: those of an error in a root unit.
// The printer indents a chain this many steps at most, whatever road the chain came by.
inline constexpr std::uint32_t kMaxBlobReasonLevels = kMaxBlobDepth - 1;
// The most bytes of a refused blob that its error text shows, in hexadecimal.
inline constexpr std::uint32_t kCorruptBlobTextBytes = 32;

// The levels an error's chain nests below the unit that holds it: the reasons behind its head record,
// counted up to `limit`.
std::uint32_t ReasonLevels(const Common::Error& error, std::uint32_t limit);

// The nesting bound as one budget, for the writer, the nesting check and the reader alike. Levels count
// units from the root (level 1); an element's unit, or a property's or trait's, is one level below the unit
// that holds it, and each reason of an error value one below the one before, the first below the unit
// holding the error.
class BlobNesting {
 public:
  // Whether a unit at `level` fits, with an error value of `reasons` reason levels in it (0 otherwise).
  static constexpr bool Fits(std::uint32_t level, std::uint32_t reasons = 0) {
    return level <= kMaxBlobDepth && reasons <= kMaxBlobDepth - level;
  }
  // The reason levels of an error, counted as far as the bound looks.
  static std::uint32_t Reasons(const Common::Error& error) { return ReasonLevels(error, kMaxBlobDepth); }

  // Counting the units a walk has open:
  // a unit one level below those (an element, or the unit of a property or trait about to begin) fits;
  bool FitsOneMore() const { return Fits(open_ + 1); }
  // an error value fits in the innermost one.
  bool FitsError(const Common::Error& error) const { return Fits(open_, Reasons(error)); }
  void Open() { ++open_; }
  void Close() { --open_; }

 private:
  std::uint32_t open_ = 0;
};

// A byte sink.
class BinaryDataConsumer : private Common::NonCopyable {
 public:
  virtual ~BinaryDataConsumer() = default;
  virtual void Write(const unsigned char* bytes, std::uint32_t count) = 0;
};

// A walker that writes the blob form of what it is shown into a consumer. A unit deeper than kMaxBlobDepth
// is refused before any byte of it is written, with the 0xFA0021 the reader would raise for its blob (the
// same text: the first bytes, and the position of the "U", "P" or "T" that the reader stops at, or of the
// kind byte of an error whose chain reaches too deep).
class BinaryDataProvider : public UnitWalker {
 public:
  explicit BinaryDataProvider(BinaryDataConsumer& consumer);
  // Appends to `out` directly; the blob is what `out` holds from its size at construction on.
  explicit BinaryDataProvider(std::vector<unsigned char>& out);

  void BeginUnit() override;
  void EndUnit() override;
  void BeginProperty(const Name& name) override;
  void BeginTrait(const Name& name) override;
  void Nil() override;
  POR_VALUE_EVENTS(POR_OVERRIDE_VALUE_EVENT)
  void BeginArray(const View::ArrayValue& array) override;
  void BeginComposite(const View::CompositeValue& composite) override;

 private:
  // Appends to a vector, whose bytes then give a refusal its text at no cost per byte.
  class Appender final : public BinaryDataConsumer {
   public:
    std::vector<unsigned char>* out = nullptr;
    void Write(const unsigned char* bytes, std::uint32_t count) override;
  };
  // Passes bytes on to a consumer of the caller's, counting them and keeping the first, for a refusal's text.
  class Recorder final : public BinaryDataConsumer {
   public:
    BinaryDataConsumer* target = nullptr;
    std::uint64_t written = 0;
    unsigned char first[kCorruptBlobTextBytes];
    void Write(const unsigned char* bytes, std::uint32_t count) override;
  };

  void Tag(unsigned char tag);
  void Name(const Por::Name& name);
  template <class T>
  void Number(unsigned char kind, T value);
  // u32 byte count and the bytes; a count of 2^32 or more raises 0xFA000F "POR: Out of range.".
  void Counted(const unsigned char* bytes, std::size_t count);
  // `next`: bytes the refused item would write first, for the text of a refusal at its own position.
  [[noreturn]] void TooDeep(const unsigned char* next = nullptr, std::size_t nextCount = 0) const;

  Appender appender_;
  Recorder recorder_;
  BinaryDataConsumer* consumer_;
  std::size_t start_ = 0;  // where the blob begins in the appender's vector
  BlobNesting nesting_;
};

// Appends the blob of the unit to `out`. Any error (a unit nested deeper than kMaxBlobDepth among them)
// leaves `out` as it was.
void WriteBlob(const View::Unit& unit, std::vector<unsigned char>& out);

// False when the unit nests deeper than kMaxBlobDepth: its blob would be refused. Writes nothing.
bool FitsBlobDepth(const View::Unit& unit);
// Raises what WriteBlob would raise for the unit's nesting, without writing the blob when it fits.
void CheckBlobNesting(const View::Unit& unit);

// The 0xFA0021 "corrupted unit" error of a blob whose first `shown` bytes are `first` (`more`: the blob is
// longer), refused at `position`.
Common::Error CorruptedUnitError(const unsigned char* first, std::size_t shown, bool more, std::uint64_t position,
                                 const Common::SourceLocation& location);

// An empty blob gives null. Otherwise the blob must hold exactly one unit; anything else (a byte that is
// neither a tag nor a kind where one is due, a length past the end, a missing final "E", bytes after it,
// nesting deeper than kMaxBlobDepth, error chains counted) raises 0xFA0021 "POR: Unit object '{0}' is
// corrupted at position '{1}'." with the blob's first bytes in hexadecimal and the offending position;
// `out` is then unchanged.
// Errors of the accumulator pass unchanged.
void ReadBlob(Construction::UnitPtr& out, const std::vector<unsigned char>& blob, Construction::UnitFactory& factory);

}  // namespace Util
}  // namespace Por
