#include <cstring>
#include <string>

#include "core/common/error_wire.h"
#include "core/common/message.h"
#include "core/common/messages.h"
#include "core/common/text.h"
#include "enterprise/common/por/blob.h"

namespace Por {
namespace Util {

namespace {

// Follows the bytes of one blob and builds what they hold.
class BlobRoute {
 public:
  // The events go straight to the accumulator: a walk's BeginUnit has no build event, and the blob has
  // no array or composite value to hand to a walker's BeginArray or BeginComposite.
  BlobRoute(const std::vector<unsigned char>& blob, UnitAccumulator& accumulator)
      : data_(blob.data()), size_(blob.size()), builder_(&accumulator) {}

  // The root unit the blob holds.
  Construction::UnitPtr Follow() {
    std::uint32_t open = 0;
    std::size_t end = 0;
    bool finished = false;
    while (position_ < size_) {
      const std::size_t start = position_;
      const unsigned char tag = data_[position_];
      reasons_ = 0;
      // One root unit and nothing after it.
      if (finished || (open == 0 && tag != 'U')) Corrupt(start);
      switch (tag) {
        case 'U':
          ++open;
          ++position_;
          break;
        case 'E':
          --open;
          if (open == 0) {
            // The root's own "E" must close the root frame: values without units of their own left
            // frames open that this "E" would close instead, leaving no root.
            if (builder_->GetDepth() != 0) Corrupt(start);
            finished = true;
            end = start;
          }
          builder_->EndUnit();
          ++position_;
          break;
        case 'A':
          builder_->BeginArray();
          ++position_;
          break;
        case 'C':
          builder_->BeginComposite();
          ++position_;
          break;
        case 'P':
        case 'T': {
          // The name's kind byte is skipped without a look.
          if (size_ - position_ < 2) Corrupt(start);
          position_ += 2;
          Por::String text;
          if (!ReadString(text)) Corrupt(start);
          std::string utf8;
          Common::Utf16ToUtf8(utf8, text.c_str(), text.size());
          const Name name(std::move(utf8));
          if (tag == 'P') {
            builder_->BeginProperty(name);
          } else {
            builder_->BeginTrait(name);
          }
          ReadValue();  // a unit's "U" usually follows; what fails here is read again below
          break;
        }
        default:
          if (!ReadValue()) Corrupt(start);
          break;
      }
      // The unit a value went to is one level below the frames open above the root, and an error's
      // reasons nest below that unit.
      if (!BlobNesting::Fits(open) || !BlobNesting::Fits(builder_->GetDepth() + 1, reasons_)) Corrupt(start);
    }
    if (!finished) Corrupt(size_);
    Construction::UnitPtr root = builder_->TakeUnit();
    if (!root) Corrupt(end);  // a unit without a value
    return root;
  }

 private:
  bool Has(std::size_t count) const { return size_ - position_ >= count; }

  template <class T>
  T Load(std::size_t at) const {
    T value;
    std::memcpy(&value, data_ + at, sizeof value);
    return value;
  }

  // A u32 byte count and that many bytes; odd counts drop the last byte. False, with the position
  // unchanged, when the count runs past the end.
  bool ReadString(Por::String& out) {
    if (!Has(4)) return false;
    const std::uint32_t length = Load<std::uint32_t>(position_);
    if (size_ - position_ - 4 < length) return false;
    out.resize(length / 2);
    if (length >= 2) std::memcpy(out.data(), data_ + position_ + 4, out.size() * 2);
    position_ += 4 + static_cast<std::size_t>(length);
    return true;
  }

  // u32 count and the bytes, for blob and error payloads; the position is past them on success.
  bool ReadCounted(const unsigned char*& bytes, std::uint32_t& count) {
    if (!Has(4)) return false;
    count = Load<std::uint32_t>(position_);
    if (size_ - position_ - 4 < count) return false;
    bytes = data_ + position_ + 4;
    position_ += 4 + static_cast<std::size_t>(count);
    return true;
  }

  template <class T>
  bool Fixed(void (UnitBuilder::*event)(T)) {
    if (!Has(1 + sizeof(T))) return false;
    const T value = Load<T>(position_ + 1);
    position_ += 1 + sizeof(T);
    (builder_->*event)(value);
    return true;
  }

  // One value at the position: a kind byte 0x00-0x0E and its payload. False, with the position unchanged,
  // for another byte or a payload past the end.
  bool ReadValue() {
    if (!Has(1)) return false;
    const std::size_t start = position_;
    switch (data_[position_]) {
      case kNilKind:
        ++position_;
        builder_->Nil();
        return true;
      case kBoolKind:
        if (!Has(2)) return false;
        position_ += 2;
        builder_->Bool(data_[start + 1] != 0);
        return true;
      case kUInt8Kind: return Fixed(&UnitBuilder::UInt8);
      case kInt8Kind: return Fixed(&UnitBuilder::Int8);
      case kUInt16Kind: return Fixed(&UnitBuilder::UInt16);
      case kInt16Kind: return Fixed(&UnitBuilder::Int16);
      case kUInt32Kind: return Fixed(&UnitBuilder::UInt32);
      case kInt32Kind: return Fixed(&UnitBuilder::Int32);
      case kUInt64Kind: return Fixed(&UnitBuilder::UInt64);
      case kInt64Kind: return Fixed(&UnitBuilder::Int64);
      case kDoubleKind: return Fixed(&UnitBuilder::Double);
      case kBlobKind: {
        ++position_;
        const unsigned char* bytes = nullptr;
        std::uint32_t count = 0;
        if (!ReadCounted(bytes, count)) break;
        builder_->Blob(Por::Blob(bytes, bytes + count));
        return true;
      }
      case kGuidKind: {
        if (!Has(1 + sizeof(Por::Guid))) return false;
        Por::Guid guid;
        std::memcpy(static_cast<void*>(&guid), data_ + start + 1, sizeof guid);
        position_ += 1 + sizeof guid;
        builder_->Guid(guid);
        return true;
      }
      case kStringKind: {
        ++position_;
        Por::String text;
        if (!ReadString(text)) break;
        builder_->String(text);
        return true;
      }
      case kErrorKind: {
        ++position_;
        const unsigned char* bytes = nullptr;
        std::uint32_t count = 0;
        if (!ReadCounted(bytes, count)) break;
        const Common::Error error = Common::DeserializeError(bytes, count);
        reasons_ = BlobNesting::Reasons(error);
        builder_->Error(error);
        return true;
      }
      default:
        return false;
    }
    position_ = start;
    return false;
  }

  // 0xFA0021 with the blob's first bytes (never the whole of a large blob) and the position.
  [[noreturn]] void Corrupt(std::size_t position) const {
    const std::size_t shown = size_ < kCorruptBlobTextBytes ? size_ : kCorruptBlobTextBytes;
    throw CorruptedUnitError(data_, shown, shown < size_, position,
                             Common::SourceLocation{0x351351F36518C665, "enterprise/common/por/blob_walking_route", "Follow", 251});
  }

  const unsigned char* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::uint32_t reasons_ = 0;  // the reason levels of an error value read at this step
  UnitAccumulator* builder_;
};

}  // namespace

Common::Error CorruptedUnitError(const unsigned char* first, std::size_t shown, bool more, std::uint64_t position,
                                 const Common::SourceLocation& location) {
  static const char kDigits[] = "0123456789abcdef";
  std::u16string hex;
  hex.reserve(2 * shown + 3);
  for (std::size_t i = 0; i < shown; ++i) {
    hex += static_cast<char16_t>(kDigits[first[i] >> 4]);
    hex += static_cast<char16_t>(kDigits[first[i] & 0xF]);
  }
  if (more) hex += u"...";
  std::u16string text;
  const char16_t* format = Common::GetMessageText(Common::Msg::POR_CORRUPTED_UNIT);
  Common::FormatText(text, format != nullptr ? format : u"", {hex, Common::ToUtf16(std::to_string(position).c_str())});
  return Common::Error(kErrorCorruptedUnit, text.c_str(), location);
}

void ReadBlob(Construction::UnitPtr& out, const std::vector<unsigned char>& blob, Construction::UnitFactory& factory) {
  if (blob.empty()) {
    out.reset();
    return;
  }
  UnitAccumulator accumulator(factory);
  out = BlobRoute(blob, accumulator).Follow();
}

}  // namespace Util
}  // namespace Por
