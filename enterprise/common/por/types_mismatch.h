#pragma once

// The type-mismatch errors of the object representation and the visitor bases that raise them.

#include <cstdint>
#include <string>

#include "enterprise/common/por/unit.h"
#include "enterprise/common/por/value_type_index.h"

namespace Por {
namespace Util {
namespace Detail {

// "nil", "boolean", "byte", ... "composite" for kinds 0 to 16; the decimal number above.
std::u16string GetTypeName(std::uint32_t kind);

// Logs "Stack logging from '<where>'" and up to 32 "Stack frame <i>: '<frame>'" lines at level 2.
void LogStack(const char* where);

// 0xFA000A with the internal-structure mismatch text naming both kinds (Por record). Writes the stack log
// first; throws nothing itself.
Common::Error MakeTypeMismatchError(std::uint32_t expected, std::uint32_t actual);

// 0xFA000A with the property mismatch text naming the property and both kinds (Por record).
Common::Error MakePropertyTypeMismatchError(const Name& property, std::uint32_t expected, std::uint32_t actual);

}  // namespace Detail

// The operation behind the type-mismatch visitors: every value throws the type-mismatch error with the
// expected kind and the kind of the value, as a plain Common::Error.
class TypeMismatchThrowingVisitor {
 public:
  explicit TypeMismatchThrowingVisitor(std::uint32_t expected) : expected_(expected) {}

  template <class Value>
  [[noreturn]] void operator()(const Value& value) const {
    throw Detail::MakeTypeMismatchError(expected_, GetValueKind(value));
  }

  std::uint32_t GetExpected() const { return expected_; }

 private:
  std::uint32_t expected_;
};

}  // namespace Util

namespace Util {
namespace Detail {
// A visitor adaptor that holds its own type-mismatch operation.
template <template <class> class Adaptor>
class TypeMismatchVisitorBase : public Adaptor<TypeMismatchThrowingVisitor> {
 public:
  explicit TypeMismatchVisitorBase(std::uint32_t expected)
      : Adaptor<TypeMismatchThrowingVisitor>(operation_), operation_(expected) {}

 private:
  TypeMismatchThrowingVisitor operation_;
};
}  // namespace Detail
}  // namespace Util

// Visitors that want exactly one kind derive from these and override that kind's Visit; every other kind
// throws the type-mismatch error. They are made with the expected kind index.
namespace View {
using TypeMismatchThrowingVisitor = Util::Detail::TypeMismatchVisitorBase<Detail::UnitVisitorAdaptor>;

// Expects an array; its Visit does nothing until a derived visitor overrides it.
class ArrayVisitor : public TypeMismatchThrowingVisitor {
 public:
  ArrayVisitor() : TypeMismatchThrowingVisitor(kArrayKind) {}
  void Visit(const ArrayValue&) override {}
  using TypeMismatchThrowingVisitor::Visit;
};

// Expects an array and runs its ForEach with the processor it was given.
class ForEachArrayElementVisitor : public ArrayVisitor {
 public:
  explicit ForEachArrayElementVisitor(ItemProcessor<const Unit>& processor) : processor_(&processor) {}
  void Visit(const ArrayValue& array) override { array.ForEach(*processor_); }
  using ArrayVisitor::Visit;

 private:
  ItemProcessor<const Unit>* processor_;
};
}  // namespace View

namespace Construction {
using TypeMismatchThrowingVisitor = Util::Detail::TypeMismatchVisitorBase<Detail::UnitVisitorAdaptor>;

class ArrayVisitor : public TypeMismatchThrowingVisitor {
 public:
  ArrayVisitor() : TypeMismatchThrowingVisitor(kArrayKind) {}
  void Visit(ArrayValue&) override {}
  using TypeMismatchThrowingVisitor::Visit;
};

class CompositeVisitor : public TypeMismatchThrowingVisitor {
 public:
  CompositeVisitor() : TypeMismatchThrowingVisitor(kCompositeKind) {}
  void Visit(CompositeValue&) override {}
  using TypeMismatchThrowingVisitor::Visit;
};
}  // namespace Construction

}  // namespace Por
