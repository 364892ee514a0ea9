#include <bit>
#include <cstring>

#include "enterprise/common/por/blob.h"
#include "core/common/error_wire.h"
#include "core/common/text.h"

namespace Por {
namespace Util {

namespace {

// The blob's numbers and code units are little-endian, as the host's are: they are copied as they lie.
static_assert(std::endian::native == std::endian::little);

template <class T>
void Store(unsigned char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

}  // namespace

BinaryDataProvider::BinaryDataProvider(BinaryDataConsumer& consumer) : consumer_(&recorder_) {
  recorder_.target = &consumer;
}

BinaryDataProvider::BinaryDataProvider(std::vector<unsigned char>& out) : consumer_(&appender_), start_(out.size()) {
  appender_.out = &out;
}

void BinaryDataProvider::Appender::Write(const unsigned char* bytes, std::uint32_t count) {
  out->insert(out->end(), bytes, bytes + count);
}

void BinaryDataProvider::Recorder::Write(const unsigned char* bytes, std::uint32_t count) {
  if (written < kCorruptBlobTextBytes) {
    const std::uint64_t room = kCorruptBlobTextBytes - written;
    std::memcpy(first + written, bytes, count < room ? count : room);
  }
  written += count;
  target->Write(bytes, count);
}

std::uint32_t ReasonLevels(const Common::Error& error, std::uint32_t limit) {
  std::uint32_t levels = 0;
  const Common::ErrorRecord* record = error.GetRecord();
  while (record != nullptr && record->reason != nullptr && levels < limit) {
    record = record->reason;
    ++levels;
  }
  return levels;
}

// The refused item's own tag would follow what was written, so the blob would be longer than that.
void BinaryDataProvider::TooDeep(const unsigned char* next, std::size_t nextCount) const {
  const unsigned char* first = recorder_.first;
  std::uint64_t written = recorder_.written;
  if (consumer_ == &appender_) {
    first = appender_.out->data() + start_;
    written = appender_.out->size() - start_;
  }
  std::size_t shown = written < kCorruptBlobTextBytes ? static_cast<std::size_t>(written) : kCorruptBlobTextBytes;
  unsigned char text[kCorruptBlobTextBytes];
  if (shown != 0) std::memcpy(text, first, shown);
  const std::size_t room = kCorruptBlobTextBytes - shown;
  if (nextCount > room) nextCount = room;
  if (nextCount != 0) std::memcpy(text + shown, next, nextCount);
  shown += nextCount;
  throw CorruptedUnitError(text, shown, true, written,
                           Common::SourceLocation{0x2B7E4C19D05A8F63, "enterprise/common/por/blob_writer", "WriteBlob", 0});
}

void BinaryDataProvider::Tag(unsigned char tag) { consumer_->Write(&tag, 1); }

void BinaryDataProvider::Counted(const unsigned char* bytes, std::size_t count) {
  CheckOutOfRange(count, std::uint64_t{1} << 32);
  unsigned char length[4];
  Store(length, static_cast<std::uint32_t>(count));
  consumer_->Write(length, 4);
  if (count != 0) consumer_->Write(bytes, static_cast<std::uint32_t>(count));
}

template <class T>
void BinaryDataProvider::Number(unsigned char kind, T value) {
  unsigned char bytes[1 + sizeof(T)];
  bytes[0] = kind;
  Store(bytes + 1, value);
  consumer_->Write(bytes, sizeof bytes);
}

void BinaryDataProvider::Name(const Por::Name& name) {
  const char* text = name.GetText();
  String(Common::ToUtf16(text));
}

// The reader stops at an element's "U" one unit too deep, and already at the "P" or "T" of a unit that is
// as deep as it accepts, whose value could only be deeper.
void BinaryDataProvider::BeginUnit() {
  if (!nesting_.FitsOneMore()) TooDeep();
  nesting_.Open();
  Tag('U');
}
void BinaryDataProvider::EndUnit() {
  nesting_.Close();
  Tag('E');
}
void BinaryDataProvider::BeginProperty(const Por::Name& name) {
  if (!nesting_.FitsOneMore()) TooDeep();
  Tag('P');
  Name(name);
}
void BinaryDataProvider::BeginTrait(const Por::Name& name) {
  if (!nesting_.FitsOneMore()) TooDeep();
  Tag('T');
  Name(name);
}
void BinaryDataProvider::Nil() { Tag(static_cast<unsigned char>(kNilKind)); }
void BinaryDataProvider::Bool(bool value) { Number<unsigned char>(kBoolKind, value ? 1 : 0); }
void BinaryDataProvider::UInt8(unsigned char value) { Number(kUInt8Kind, value); }
void BinaryDataProvider::Int8(signed char value) { Number(kInt8Kind, value); }
void BinaryDataProvider::UInt16(unsigned short value) { Number(kUInt16Kind, value); }
void BinaryDataProvider::Int16(short value) { Number(kInt16Kind, value); }
void BinaryDataProvider::UInt32(unsigned int value) { Number(kUInt32Kind, value); }
void BinaryDataProvider::Int32(int value) { Number(kInt32Kind, value); }
void BinaryDataProvider::UInt64(unsigned long long value) { Number(kUInt64Kind, value); }
void BinaryDataProvider::Int64(long long value) { Number(kInt64Kind, value); }
void BinaryDataProvider::Double(double value) { Number(kDoubleKind, value); }
void BinaryDataProvider::Blob(const Por::Blob& value) {
  Tag(static_cast<unsigned char>(kBlobKind));
  Counted(value.data(), value.size());
}
void BinaryDataProvider::Guid(const Por::Guid& value) {
  Tag(static_cast<unsigned char>(kGuidKind));
  consumer_->Write(reinterpret_cast<const unsigned char*>(&value), sizeof value);
}
void BinaryDataProvider::String(const Por::String& value) {
  Tag(static_cast<unsigned char>(kStringKind));
  Counted(reinterpret_cast<const unsigned char*>(value.data()), value.size() * 2);
}
void BinaryDataProvider::Error(const Common::Error& value) {
  std::uint32_t size = 0;
  const std::unique_ptr<std::uint8_t[]> bytes(Common::SerializeError(value, &size));
  if (!nesting_.FitsError(value)) {
    // The reader stops at the error's kind byte and shows the bytes from there on as well.
    unsigned char next[kCorruptBlobTextBytes] = {static_cast<unsigned char>(kErrorKind)};
    Store(next + 1, size);
    const std::size_t payload = size < sizeof next - 5 ? size : sizeof next - 5;
    std::memcpy(next + 5, bytes.get(), payload);
    TooDeep(next, 5 + payload);
  }
  Tag(static_cast<unsigned char>(kErrorKind));
  Counted(bytes.get(), size);
}
void BinaryDataProvider::BeginArray(const View::ArrayValue&) { Tag('A'); }
void BinaryDataProvider::BeginComposite(const View::CompositeValue&) { Tag('C'); }

void WriteBlob(const View::Unit& unit, std::vector<unsigned char>& out) {
  // Written in place and cut back on failure: the refusal comes during the one walk, and a copy through a
  // scratch vector would cost every blob that fits.
  const std::size_t start = out.size();
  try {
    BinaryDataProvider provider(out);
    WalkValueFirstGuide guide;
    WalkUnit(unit, guide, provider);
  } catch (...) {
    out.resize(start);
    throw;
  }
}

namespace {

// Counts units as the provider does and writes nothing; stops the walk where the provider would refuse.
class NestingWalker : public UnitWalker {
 public:
  struct TooDeep {};

  void BeginUnit() override {
    if (!nesting_.FitsOneMore()) throw TooDeep();
    nesting_.Open();
  }
  void EndUnit() override { nesting_.Close(); }
  void BeginProperty(const Por::Name&) override {
    if (!nesting_.FitsOneMore()) throw TooDeep();
  }
  void BeginTrait(const Por::Name&) override {
    if (!nesting_.FitsOneMore()) throw TooDeep();
  }
  void Nil() override {}
#define POR_NESTING_VALUE_EVENT(Operation, Argument, Interface) \
  void Operation(Argument value) override { Value(value); }
  POR_VALUE_EVENTS(POR_NESTING_VALUE_EVENT)
#undef POR_NESTING_VALUE_EVENT
  void BeginArray(const View::ArrayValue&) override {}
  void BeginComposite(const View::CompositeValue&) override {}

 private:
  template <class T>
  void Value(const T&) {}
  void Value(const Common::Error& error) {
    if (!nesting_.FitsError(error)) throw TooDeep();
  }

  BlobNesting nesting_;
};

}  // namespace

bool FitsBlobDepth(const View::Unit& unit) {
  try {
    NestingWalker walker;
    WalkValueFirstGuide guide;
    WalkUnit(unit, guide, walker);
  } catch (const NestingWalker::TooDeep&) {
    return false;
  }
  return true;
}

void CheckBlobNesting(const View::Unit& unit) {
  if (FitsBlobDepth(unit)) return;
  // Only a refused unit is written, for the error text the writer gives.
  std::vector<unsigned char> scratch;
  WriteBlob(unit, scratch);
}

}  // namespace Util
}  // namespace Por
