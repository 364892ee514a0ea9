#pragma once

// The Por unit model: the interfaces through which every part of the library sees a unit tree.
//
// A unit is one value of one of seventeen kinds plus a set of named traits whose values are units
// themselves; an array owns element units and a composite owns named properties. Each interface exists in
// three flavours: Por::View (read-only), Por::Modification (values may change in place, shapes may not)
// and Por::Construction (the unit is being built: elements, properties and traits may be added and
// removed). Each flavour derives from the one before, so one object serves all three and a builder can
// hand its unit to code that only reads. The implementations are the holders (value_holders.h,
// array_value_holder.h, composite_value_holder.h, property_holder.h, trait_holder.h, traits_holder.h);
// units are made by a Por::Construction::UnitFactory (unit_factory.h).
//
// Where things are:
//   unit.h, unit_factory.h      the interfaces, the kind indexes, the visitors and the unit factory
//   value_holders.h and the     the implementation (Por::Object<Holder>, the holders, the trait set)
//     *_holder.h headers
//   value_type_index.h          GetValueTypeIndex and its visitor
//   types_mismatch.h            the type-mismatch errors and the one-kind visitor bases
//   module_error.h              Por::ModuleError, the Por error record, the error codes
//   binary_value_operation.h    the double dispatch over two units' kinds (equality, order, assignment)
//   unit_equality.h             IsEqual, IsValueEqual, trait inclusion
//   unit_compare.h              Compare, Less, CompareValues and the array, composite and trait orders
//   error_compare.h             the order of error values
//   pair_walks.h                the pair walks of arrays, composites and traits
//   unit_copy.h                 CopyUnit
//   static_instance.h, name.h   lock-free static instances; Por::Name and HashName
//
// A unit's kind is learnt only through Accept: the unit calls the visitor's Visit of its own kind with its
// value interface. The Visit operations, the create operations of the unit factory and the order between
// kinds all follow the kind index below. Nothing in the model is locked: whoever shares a tree between
// threads serialises its changes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/common/noncopyable.h"
#include "enterprise/common/por/item_processor.h"
#include "enterprise/common/por/name.h"

namespace Por {

using Blob = std::vector<unsigned char>;
using String = std::u16string;
using Guid = Common::GuidTemplate<Common::LittleEndian>;

// Kind indexes: the order of the visitors' Visit operations, the blob kind byte and the order between
// kinds in the three-way order.
enum : std::uint32_t {
  kNilKind = 0,
  kBoolKind = 1,
  kUInt8Kind = 2,
  kInt8Kind = 3,
  kUInt16Kind = 4,
  kInt16Kind = 5,
  kUInt32Kind = 6,
  kInt32Kind = 7,
  kUInt64Kind = 8,
  kInt64Kind = 9,
  kDoubleKind = 10,
  kBlobKind = 11,
  kGuidKind = 12,
  kStringKind = 13,
  kErrorKind = 14,
  kArrayKind = 15,
  kCompositeKind = 16,
  kNoKind = 17,  // a unit that answered no Visit
};

// The value interfaces of the seventeen kinds in kind order, named as they are inside each flavour's
// namespace; used to declare the seventeen Visit operations of every visitor without spelling them thrice.
#define POR_VALUE_INTERFACES(X)                                                                              \
  X(NilValue)                                                                                                \
  X(ScalarValue<bool>)                                                                                       \
  X(ScalarValue<unsigned char>)                                                                              \
  X(ScalarValue<signed char>)                                                                                \
  X(ScalarValue<unsigned short>)                                                                             \
  X(ScalarValue<short>)                                                                                      \
  X(ScalarValue<unsigned int>)                                                                               \
  X(ScalarValue<int>)                                                                                        \
  X(ScalarValue<unsigned long long>)                                                                         \
  X(ScalarValue<long long>)                                                                                  \
  X(ScalarValue<double>)                                                                                     \
  X(ComplexValue<Por::Blob>)                                                                                 \
  X(ComplexValue<Por::Guid>)                                                                                 \
  X(ComplexValue<Por::String>)                                                                               \
  X(ComplexValue<Common::Error>)                                                                             \
  X(ArrayValue)                                                                                              \
  X(CompositeValue)

// Each flavour has the same two visitor helpers over its visitor interface:
// - NullVisitor: every Visit does nothing; derived visitors override the kinds they care about.
// - Detail::UnitVisitorAdaptor<Op>: forwards each Visit to the operation's call operator for that value
//   type, so one operation object (with overloads or a template) handles every kind.
// The read-only flavour visits const values, the other two changeable ones.
#define POR_CONST_VISIT_NOTHING(V) void Visit(const V&) override {}
#define POR_VISIT_NOTHING(V) void Visit(V&) override {}
#define POR_CONST_VISIT_FORWARD(V) \
  void Visit(const V& value) override { (*operation_)(value); }
#define POR_VISIT_FORWARD(V) \
  void Visit(V& value) override { (*operation_)(value); }
// Short names of the complex value interfaces, the same in each flavour.
#define POR_DEFINE_COMPLEX_VALUE_NAMES              \
  using BlobValue = ComplexValue<Por::Blob>;        \
  using GuidValue = ComplexValue<Por::Guid>;        \
  using StringValue = ComplexValue<Por::String>;    \
  using ErrorValue = ComplexValue<Common::Error>;

#define POR_DEFINE_VISITOR_HELPERS(VisitorBase, VISIT_NOTHING, VISIT_FORWARD)  \
  class NullVisitor : public VisitorBase {                                      \
   public:                                                                      \
    POR_VALUE_INTERFACES(VISIT_NOTHING)                                         \
  };                                                                            \
  namespace Detail {                                                            \
  template <class Op>                                                           \
  class UnitVisitorAdaptor : public VisitorBase {                               \
   public:                                                                      \
    explicit UnitVisitorAdaptor(Op& operation) : operation_(&operation) {}      \
    POR_VALUE_INTERFACES(VISIT_FORWARD)                                         \
                                                                                \
   private:                                                                     \
    Op* operation_;                                                             \
  };                                                                            \
  }

// The classes every flavour declares.
#define POR_DECLARE_FLAVOUR_CLASSES \
  class Unit;                       \
  class Property;                   \
  class Traits;                     \
  class NilValue;                   \
  template <class T>                \
  class ScalarValue;                \
  template <class T>                \
  class ComplexValue;               \
  class ArrayValue;                 \
  class CompositeValue;

namespace View {
POR_DECLARE_FLAVOUR_CLASSES
class Trait;
}  // namespace View

namespace Modification {
POR_DECLARE_FLAVOUR_CLASSES
}  // namespace Modification

namespace Construction {
POR_DECLARE_FLAVOUR_CLASSES

// Units, properties and traits are handed from one owner to the next as owning pointers.
using UnitPtr = std::unique_ptr<Unit>;
using PropertyPtr = std::unique_ptr<Property>;
using TraitPtr = std::unique_ptr<View::Trait>;
}  // namespace Construction

// The shared position of a composite's property iterator: copies of one iterator move together. It refers
// to the composite's live property sequence and must not outlive the composite.
struct PropertyIteratorState {
  std::uint64_t position = 0;
  const std::vector<Construction::PropertyPtr>* properties = nullptr;
};

// Raises 0xFA000F "POR: Out of range." (as Por::ModuleError) when index is at or past limit.
void CheckOutOfRange(std::uint64_t index, std::uint64_t limit);

// Iterator over the properties of a composite, in name order; P is the property flavour it hands out.
template <class P>
class PropertyIterator {
 public:
  explicit PropertyIterator(std::shared_ptr<PropertyIteratorState> state) : state_(std::move(state)) {}

  P& Current() const {
    CheckOutOfRange(state_->position, state_->properties->size());
    return *(*state_->properties)[state_->position];
  }
  void Advance() {
    if (HasMore()) ++state_->position;
  }
  bool HasMore() const { return state_->position < state_->properties->size(); }

 private:
  std::shared_ptr<PropertyIteratorState> state_;
};

// ---------------------------------------------------------------------------------------------------------
// Read-only flavour.
namespace View {

using PropertyIterator = Por::PropertyIterator<const Property>;

class UnitReader : private Common::NonCopyable {
 public:
  virtual ~UnitReader() = default;
#define POR_DECLARE_VISIT(V) virtual void Visit(const V& value) = 0;
  POR_VALUE_INTERFACES(POR_DECLARE_VISIT)
#undef POR_DECLARE_VISIT
};

class Unit : private Common::NonCopyable {
 public:
  virtual ~Unit() = default;
  // Calls the reader's Visit of this unit's kind with the read-only value interface.
  virtual void Accept(UnitReader& visitor) const = 0;
  virtual const Traits& GetTraits() const = 0;
};

class NilValue : private Common::NonCopyable {
 public:
  virtual ~NilValue() = default;
};

template <class T>
class ScalarValue : private Common::NonCopyable {
 public:
  virtual ~ScalarValue() = default;
  virtual T Get() const = 0;
};

// Blob, GUID, UTF-16 string and error values. The reference stays valid while the value is unchanged.
template <class T>
class ComplexValue : private Common::NonCopyable {
 public:
  virtual ~ComplexValue() = default;
  virtual const T& Get() const = 0;
};

class ArrayValue : private Common::NonCopyable {
 public:
  virtual ~ArrayValue() = default;
  virtual bool IsEmpty() const = 0;
  virtual std::uint64_t GetSize() const = 0;
  // Front and Back of an empty array, and At past the end, raise 0xFA000F "POR: Out of range.".
  virtual void Front(ItemProcessor<const Unit>& processor) const = 0;
  virtual void Back(ItemProcessor<const Unit>& processor) const = 0;
  virtual void At(std::uint64_t index, ItemProcessor<const Unit>& processor) const = 0;
  virtual void ForEach(ItemProcessor<const Unit>& processor) const = 0;
};

class CompositeValue : private Common::NonCopyable {
 public:
  virtual ~CompositeValue() = default;
  // Properties in byte-wise order of their names.
  virtual void ForEach(ItemProcessor<const Property>& processor) const = 0;
  // Calls Process once on the property of that name (its answer is ignored); false when there is none.
  virtual bool Find(const Name& name, ItemProcessor<const Property>& processor) const = 0;
  virtual PropertyIterator GetIterator() const = 0;
};

class Property : private Common::NonCopyable {
 public:
  virtual ~Property() = default;
  virtual const Name& GetName() const = 0;
  virtual const Unit& GetUnit() const = 0;
};

// A trait is never changed once made; it can only be removed from its set.
class Trait : private Common::NonCopyable {
 public:
  virtual ~Trait() = default;
  virtual const Name& GetName() const = 0;
  virtual const Unit& GetValue() const = 0;
};

// A unit's traits, ordered by name and, within one name, by the three-way order of their values.
class Traits : private Common::NonCopyable {
 public:
  virtual ~Traits() = default;
  virtual void ForEach(ItemProcessor<const Trait>& processor) const = 0;
  virtual void ForEachNamed(const Name& name, ItemProcessor<const Trait>& processor) const = 0;
};

POR_DEFINE_VISITOR_HELPERS(UnitReader, POR_CONST_VISIT_NOTHING, POR_CONST_VISIT_FORWARD)
POR_DEFINE_COMPLEX_VALUE_NAMES

}  // namespace View

// ---------------------------------------------------------------------------------------------------------
// Changeable flavour: values may change in place; composites keep their shape and trait sets stay as they
// are.
namespace Modification {

class UnitWriter : private Common::NonCopyable {
 public:
  virtual ~UnitWriter() = default;
#define POR_DECLARE_VISIT(V) virtual void Visit(V& value) = 0;
  POR_VALUE_INTERFACES(POR_DECLARE_VISIT)
#undef POR_DECLARE_VISIT
};

class Unit : public View::Unit {
 public:
  using View::Unit::Accept;
  virtual void Accept(UnitWriter& visitor) = 0;
};

class NilValue : public View::NilValue {};

template <class T>
class ScalarValue : public View::ScalarValue<T> {
 public:
  virtual void Set(T value) = 0;
};

template <class T>
class ComplexValue : public View::ComplexValue<T> {
 public:
  // The value becomes a copy of the argument.
  virtual void Set(const T& value) = 0;
};

class ArrayValue : public View::ArrayValue {
 public:
  using View::ArrayValue::At;
  using View::ArrayValue::Back;
  using View::ArrayValue::ForEach;
  using View::ArrayValue::Front;

  virtual void Clear() = 0;
  // The copy operations read the unit the caller's pointer holds and add a deep copy of it; the unit stays
  // with the caller.
  virtual void InsertCopy(std::uint64_t index, const Construction::UnitPtr& unit) = 0;
  virtual void RemoveAt(std::uint64_t index) = 0;
  virtual void Front(ItemProcessor<Unit>& processor) = 0;
  virtual void Back(ItemProcessor<Unit>& processor) = 0;
  virtual void PushBackCopy(const Construction::UnitPtr& unit) = 0;
  virtual void PushFrontCopy(const Construction::UnitPtr& unit) = 0;
  virtual void PopBack() = 0;
  virtual void PopFront() = 0;
  virtual void At(std::uint64_t index, ItemProcessor<Unit>& processor) = 0;
  virtual void ForEach(ItemProcessor<Unit>& processor) = 0;
};

class CompositeValue : public View::CompositeValue {
 public:
  using View::CompositeValue::Find;
  using View::CompositeValue::ForEach;

  virtual void ForEach(ItemProcessor<Property>& processor) = 0;
  virtual bool Find(const Name& name, ItemProcessor<Property>& processor) = 0;
};

class Property : public View::Property {
 public:
  using View::Property::GetUnit;
  virtual Unit& GetUnit() = 0;
};

class Traits : public View::Traits {};

POR_DEFINE_VISITOR_HELPERS(UnitWriter, POR_VISIT_NOTHING, POR_VISIT_FORWARD)
POR_DEFINE_COMPLEX_VALUE_NAMES

}  // namespace Modification

// ---------------------------------------------------------------------------------------------------------
// Building flavour: elements, properties and traits may be added and removed.
namespace Construction {

using PropertyIterator = Por::PropertyIterator<Property>;

class UnitBuilder : private Common::NonCopyable {
 public:
  virtual ~UnitBuilder() = default;
#define POR_DECLARE_VISIT(V) virtual void Visit(V& value) = 0;
  POR_VALUE_INTERFACES(POR_DECLARE_VISIT)
#undef POR_DECLARE_VISIT
};

class Unit : public Modification::Unit {
 public:
  using Modification::Unit::Accept;
  using Modification::Unit::GetTraits;
  virtual void Accept(UnitBuilder& visitor) = 0;
  virtual Traits& GetTraits() = 0;
};

class NilValue : public Modification::NilValue {};

template <class T>
class ScalarValue : public Modification::ScalarValue<T> {};

template <class T>
class ComplexValue : public Modification::ComplexValue<T> {};

class ArrayValue : public Modification::ArrayValue {
 public:
  using Modification::ArrayValue::At;
  using Modification::ArrayValue::Back;
  using Modification::ArrayValue::ForEach;
  using Modification::ArrayValue::Front;

  // Insert, PushBack and PushFront take the unit; a null unit raises 0xFA000B "POR: Null units are
  // forbidden." and leaves the array unchanged.
  virtual void Insert(std::uint64_t index, UnitPtr unit) = 0;
  virtual void Front(ItemProcessor<Unit>& processor) = 0;
  virtual void Back(ItemProcessor<Unit>& processor) = 0;
  virtual void PushBack(UnitPtr unit) = 0;
  virtual void PushFront(UnitPtr unit) = 0;
  virtual void At(std::uint64_t index, ItemProcessor<Unit>& processor) = 0;
  virtual void ForEach(ItemProcessor<Unit>& processor) = 0;
};

class CompositeValue : public Modification::CompositeValue {
 public:
  using Modification::CompositeValue::Find;
  using Modification::CompositeValue::ForEach;
  using Modification::CompositeValue::GetIterator;

  virtual void ForEach(ItemProcessor<Property>& processor) = 0;
  virtual bool Find(const Name& name, ItemProcessor<Property>& processor) = 0;
  // Takes the property; it replaces (and destroys) a held one of the same name. Null raises 0xFA000B.
  virtual void Set(PropertyPtr property) = 0;
  virtual void Remove(const Name& name) = 0;
  virtual PropertyIterator GetIterator() = 0;
};

class Property : public Modification::Property {
 public:
  using Modification::Property::GetUnit;
  Unit& GetUnit() override = 0;
};

class Traits : public Modification::Traits {
 public:
  // Inserts the trait in set order, or destroys it when an equal trait (same name, value equal in the
  // three-way order) is held already. Null raises 0xFA000B.
  virtual void Add(TraitPtr trait) = 0;
  // Destroys every trait of that name and answers how many there were.
  virtual std::uint32_t Remove(const Name& name) = 0;
};

POR_DEFINE_VISITOR_HELPERS(UnitBuilder, POR_VISIT_NOTHING, POR_VISIT_FORWARD)
POR_DEFINE_COMPLEX_VALUE_NAMES

}  // namespace Construction

}  // namespace Por
