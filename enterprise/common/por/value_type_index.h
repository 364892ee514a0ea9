#pragma once

#include <cstdint>

#include "enterprise/common/por/unit.h"

namespace Por {
namespace Util {

// Learns a unit's kind index: the result starts at 17 (no kind) and each handler stores its kind. The
// handlers take the read-only value interfaces, so they serve values of every flavour and may be called
// directly on a value already in hand.
class GetValueTypeIndexVisitor {
 public:
  void operator()(const View::NilValue&) { result_ = kNilKind; }
  void operator()(const View::ScalarValue<bool>&) { result_ = kBoolKind; }
  void operator()(const View::ScalarValue<unsigned char>&) { result_ = kUInt8Kind; }
  void operator()(const View::ScalarValue<signed char>&) { result_ = kInt8Kind; }
  void operator()(const View::ScalarValue<unsigned short>&) { result_ = kUInt16Kind; }
  void operator()(const View::ScalarValue<short>&) { result_ = kInt16Kind; }
  void operator()(const View::ScalarValue<unsigned int>&) { result_ = kUInt32Kind; }
  void operator()(const View::ScalarValue<int>&) { result_ = kInt32Kind; }
  void operator()(const View::ScalarValue<unsigned long long>&) { result_ = kUInt64Kind; }
  void operator()(const View::ScalarValue<long long>&) { result_ = kInt64Kind; }
  void operator()(const View::ScalarValue<double>&) { result_ = kDoubleKind; }
  void operator()(const View::BlobValue&) { result_ = kBlobKind; }
  void operator()(const View::GuidValue&) { result_ = kGuidKind; }
  void operator()(const View::StringValue&) { result_ = kStringKind; }
  void operator()(const View::ErrorValue&) { result_ = kErrorKind; }
  void operator()(const View::ArrayValue&) { result_ = kArrayKind; }
  void operator()(const View::CompositeValue&) { result_ = kCompositeKind; }

  void Reset() { result_ = kNoKind; }
  std::uint32_t GetResult() const { return result_; }

 private:
  std::uint32_t result_ = kNoKind;
};

// The kind index of a value interface of any flavour.
template <class Value>
std::uint32_t GetValueKind(const Value& value) {
  GetValueTypeIndexVisitor visitor;
  visitor(value);
  return visitor.GetResult();
}

// The unit's kind index 0 to 16, or 17 when it answered no Visit.
std::uint32_t GetValueTypeIndex(const View::Unit& unit);

}  // namespace Util
}  // namespace Por
