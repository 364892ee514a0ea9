#include <bit>
#include <cstring>

#include "enterprise/common/por/blob.h"
#include "core/common/error_wire.h"
#include "core/common/text.h"

namespace Por {
namespace Util {

namespace {

class BlobWriter : public BinaryDataConsumer {
 public:
  explicit BlobWriter(std::vector<unsigned char>& out) : out_(&out) {}
  void Write(const unsigned char* bytes, std::uint32_t count) override { out_->insert(out_->end(), bytes, bytes + count); }

 private:
  std::vector<unsigned char>* out_;
};

// The blob's numbers and code units are little-endian, as the host's are: they are copied as they lie.
static_assert(std::endian::native == std::endian::little);

template <class T>
void Store(unsigned char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

}  // namespace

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

void BinaryDataProvider::BeginUnit() { Tag('U'); }
void BinaryDataProvider::EndUnit() { Tag('E'); }
void BinaryDataProvider::BeginProperty(const Por::Name& name) {
  Tag('P');
  Name(name);
}
void BinaryDataProvider::BeginTrait(const Por::Name& name) {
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
  Tag(static_cast<unsigned char>(kErrorKind));
  std::uint32_t size = 0;
  const std::unique_ptr<std::uint8_t[]> bytes(Common::SerializeError(value, &size));
  Counted(bytes.get(), size);
}
void BinaryDataProvider::BeginArray(const View::ArrayValue&) { Tag('A'); }
void BinaryDataProvider::BeginComposite(const View::CompositeValue&) { Tag('C'); }

void WriteBlob(const View::Unit& unit, std::vector<unsigned char>& out) {
  BlobWriter writer(out);
  BinaryDataProvider provider(writer);
  WalkValueFirstGuide guide;
  WalkUnit(unit, guide, provider);
}

}  // namespace Util
}  // namespace Por
