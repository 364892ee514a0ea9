// The virtual-operation orders of the unit model: a host and peer libraries call through these tables, so
// a slot that moves breaks them silently. Slot 0 and 1 are the two destructors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "enterprise/common/por/unit_factory.h"

namespace {

// The slot of a virtual member function, from its Itanium C++ ABI pointer-to-member form (1 + byte offset
// into the table).
template <class Member>
std::ptrdiff_t Slot(Member member) {
  // This mirrors the two words of a pointer to member function, so that its parts can be read by
  // name. The language has no cast from such a pointer to an integer, hence the copy of its bytes
  // below.
  struct {
    std::uintptr_t ptr;
    // The adjustment to the object pointer takes up the second word but does not enter the result.
    std::ptrdiff_t adjust;
  } raw;
  // The copy takes as many bytes as raw holds, so a compiler whose member pointers have another
  // size must fail here and not read past the argument.
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof raw);
  // Table offsets are multiples of the pointer size, so one plus an offset leaves a remainder of
  // 1. The check is not fatal: a slot number is still returned after a failure, and the caller's
  // comparison runs on it.
  EXPECT_EQ(raw.ptr % sizeof(void*), 1u) << "not a virtual function";
  // With 8-byte pointers a stored 25 is byte offset 24, which is slot 3.
  return static_cast<std::ptrdiff_t>((raw.ptr - 1) / sizeof(void*));
}

// The value types come in as template parameters so that one list of kinds serves the three
// visitor interfaces. Const tells whether Visit takes its value by const reference; a wrong choice
// names an overload that does not exist and fails to compile.
template <class Visitor, template <class> class Scalar, template <class> class Complex, class Nil, class Array,
          class Composite, bool Const>
void ExpectVisitOrder() {
// Visit is overloaded, so the cast to an exact signature picks the one to measure. The 2 skips the
// destructor slots: kind 0 is expected in slot 2 and kind 16 in slot 18. As a macro, a failed
// expectation reports the line of the kind it was used for.
#define POR_SLOT_OF(V, k)                                                                              \
  EXPECT_EQ(Slot(static_cast<void (Visitor::*)(std::conditional_t<Const, const V&, V&>)>(&Visitor::Visit)), \
            2 + (k))
  POR_SLOT_OF(Nil, 0);
  POR_SLOT_OF(Scalar<bool>, 1);
  POR_SLOT_OF(Scalar<unsigned char>, 2);
  POR_SLOT_OF(Scalar<signed char>, 3);
  POR_SLOT_OF(Scalar<unsigned short>, 4);
  POR_SLOT_OF(Scalar<short>, 5);
  POR_SLOT_OF(Scalar<unsigned int>, 6);
  POR_SLOT_OF(Scalar<int>, 7);
  // The types are spelled out because long long and long are distinct types even where both have
  // 64 bits, and the cast needs the very type the overload was declared with.
  POR_SLOT_OF(Scalar<unsigned long long>, 8);
  POR_SLOT_OF(Scalar<long long>, 9);
  POR_SLOT_OF(Scalar<double>, 10);
  POR_SLOT_OF(Complex<Por::Blob>, 11);
  POR_SLOT_OF(Complex<Por::Guid>, 12);
  POR_SLOT_OF(Complex<Por::String>, 13);
  POR_SLOT_OF(Complex<Common::Error>, 14);
  POR_SLOT_OF(Array, 15);
  POR_SLOT_OF(Composite, 16);
#undef POR_SLOT_OF
}

// Visitors dispatch by slot, so each of the three must keep the same order of kinds; the reader
// differs in taking const values.
TEST(PorAbiSlots, VisitOfKindKIsTheKPlusFirstVisit) {
  using namespace Por;
  ExpectVisitOrder<View::UnitReader, View::ScalarValue, View::ComplexValue, View::NilValue, View::ArrayValue,
                   View::CompositeValue, true>();
  ExpectVisitOrder<Modification::UnitWriter, Modification::ScalarValue, Modification::ComplexValue,
                   Modification::NilValue, Modification::ArrayValue, Modification::CompositeValue, false>();
  ExpectVisitOrder<Construction::UnitBuilder, Construction::ScalarValue, Construction::ComplexValue,
                   Construction::NilValue, Construction::ArrayValue, Construction::CompositeValue, false>();
}

TEST(PorAbiSlots, UnitFactoryFollowsTheKindOrder) {
  using F = Por::Construction::UnitFactory;
  // The position in this list is the expected kind number, so the entries must stay in kind order.
  // Traits and properties are not kinds and come behind the last one, at 17 and 18, which puts
  // them in slots 19 and 20.
  const std::ptrdiff_t slots[] = {
      Slot(&F::CreateNil),    Slot(&F::CreateBool),   Slot(&F::CreateUInt8),    Slot(&F::CreateInt8),
      Slot(&F::CreateUInt16), Slot(&F::CreateInt16),  Slot(&F::CreateUInt32),   Slot(&F::CreateInt32),
      Slot(&F::CreateUInt64), Slot(&F::CreateInt64),  Slot(&F::CreateDouble),   Slot(&F::CreateBlob),
      Slot(&F::CreateGuid),   Slot(&F::CreateString), Slot(&F::CreateError),    Slot(&F::CreateArray),
      Slot(&F::CreateComposite), Slot(&F::CreateTrait), Slot(&F::CreateProperty)};
  // The bound repeats the number of entries above; an entry added to the list is not checked until
  // the bound grows with it.
  for (std::ptrdiff_t i = 0; i < 19; ++i) EXPECT_EQ(slots[i], 2 + i) << i;
}

TEST(PorAbiSlots, UnitsValuesPropertiesTraitsArraysAndComposites) {
  using namespace Por;
  using ViewProcessor = ItemProcessor<const View::Unit>&;
  using ModProcessor = ItemProcessor<Modification::Unit>&;
  using BuildProcessor = ItemProcessor<Construction::Unit>&;

  // The numbers run on from the view interface through the modification interface to the
  // construction one. An operation added to an earlier level therefore shifts the later levels
  // too, not just its own.
  EXPECT_EQ(Slot(static_cast<void (View::Unit::*)(View::UnitReader&) const>(&View::Unit::Accept)), 2);
  EXPECT_EQ(Slot(static_cast<const View::Traits& (View::Unit::*)() const>(&View::Unit::GetTraits)), 3);
  EXPECT_EQ(Slot(static_cast<void (Modification::Unit::*)(Modification::UnitWriter&)>(&Modification::Unit::Accept)), 4);
  EXPECT_EQ(Slot(static_cast<void (Construction::Unit::*)(Construction::UnitBuilder&)>(&Construction::Unit::Accept)), 5);
  EXPECT_EQ(Slot(static_cast<Construction::Traits& (Construction::Unit::*)()>(&Construction::Unit::GetTraits)), 6);

  // The int instantiation stands for the scalar template and the string value for the complex one.
  EXPECT_EQ(Slot(&View::ScalarValue<int>::Get), 2);
  EXPECT_EQ(Slot(&Modification::ScalarValue<int>::Set), 3);
  EXPECT_EQ(Slot(&View::StringValue::Get), 2);
  EXPECT_EQ(Slot(&Modification::StringValue::Set), 3);

  EXPECT_EQ(Slot(&View::Property::GetName), 2);
  EXPECT_EQ(Slot(static_cast<const View::Unit& (View::Property::*)() const>(&View::Property::GetUnit)), 3);
  EXPECT_EQ(Slot(static_cast<Modification::Unit& (Modification::Property::*)()>(&Modification::Property::GetUnit)), 4);
  // Both changeable forms of GetUnit are expected in slot 4, directly after the two view
  // operations, whereas the construction Accept above has a slot behind the modification one.
  EXPECT_EQ(Slot(static_cast<Construction::Unit& (Construction::Property::*)()>(&Construction::Property::GetUnit)), 4);
  EXPECT_EQ(Slot(&View::Trait::GetName), 2);
  EXPECT_EQ(Slot(&View::Trait::GetValue), 3);
  EXPECT_EQ(Slot(&View::Traits::ForEach), 2);
  EXPECT_EQ(Slot(&View::Traits::ForEachNamed), 3);
  // The construction operations follow directly on the two view operations here, with no
  // modification level between them.
  EXPECT_EQ(Slot(&Construction::Traits::Add), 4);
  EXPECT_EQ(Slot(&Construction::Traits::Remove), 5);

  using VA = View::ArrayValue;
  using MA = Modification::ArrayValue;
  using CA = Construction::ArrayValue;
  // Array slots fall into three runs: 2 to 7 for viewing, 8 to 18 for modification and 19 to 25
  // for construction. Front thus appears at 4, 11 and 20, and the casts tell these overloads
  // apart.
  EXPECT_EQ(Slot(&VA::IsEmpty), 2);
  EXPECT_EQ(Slot(&VA::GetSize), 3);
  EXPECT_EQ(Slot(static_cast<void (VA::*)(ViewProcessor) const>(&VA::Front)), 4);
  EXPECT_EQ(Slot(static_cast<void (VA::*)(ViewProcessor) const>(&VA::Back)), 5);
  EXPECT_EQ(Slot(static_cast<void (VA::*)(std::uint64_t, ViewProcessor) const>(&VA::At)), 6);
  EXPECT_EQ(Slot(static_cast<void (VA::*)(ViewProcessor) const>(&VA::ForEach)), 7);
  EXPECT_EQ(Slot(&MA::Clear), 8);
  EXPECT_EQ(Slot(&MA::InsertCopy), 9);
  EXPECT_EQ(Slot(&MA::RemoveAt), 10);
  EXPECT_EQ(Slot(static_cast<void (MA::*)(ModProcessor)>(&MA::Front)), 11);
  EXPECT_EQ(Slot(static_cast<void (MA::*)(ModProcessor)>(&MA::Back)), 12);
  EXPECT_EQ(Slot(&MA::PushBackCopy), 13);
  EXPECT_EQ(Slot(&MA::PushFrontCopy), 14);
  EXPECT_EQ(Slot(&MA::PopBack), 15);
  EXPECT_EQ(Slot(&MA::PopFront), 16);
  EXPECT_EQ(Slot(static_cast<void (MA::*)(std::uint64_t, ModProcessor)>(&MA::At)), 17);
  EXPECT_EQ(Slot(static_cast<void (MA::*)(ModProcessor)>(&MA::ForEach)), 18);
  EXPECT_EQ(Slot(&CA::Insert), 19);
  EXPECT_EQ(Slot(static_cast<void (CA::*)(BuildProcessor)>(&CA::Front)), 20);
  EXPECT_EQ(Slot(static_cast<void (CA::*)(BuildProcessor)>(&CA::Back)), 21);
  EXPECT_EQ(Slot(&CA::PushBack), 22);
  EXPECT_EQ(Slot(&CA::PushFront), 23);
  EXPECT_EQ(Slot(static_cast<void (CA::*)(std::uint64_t, BuildProcessor)>(&CA::At)), 24);
  EXPECT_EQ(Slot(static_cast<void (CA::*)(BuildProcessor)>(&CA::ForEach)), 25);

  using VC = View::CompositeValue;
  using MC = Modification::CompositeValue;
  using CC = Construction::CompositeValue;
  // The same layering holds for composites: 2 to 4, 5 and 6, then 7 to 11. ForEach and Find recur
  // at each level with that level's property type, so the cast must name both the class and the
  // processor.
  EXPECT_EQ(Slot(static_cast<void (VC::*)(ItemProcessor<const View::Property>&) const>(&VC::ForEach)), 2);
  EXPECT_EQ(Slot(static_cast<bool (VC::*)(const Name&, ItemProcessor<const View::Property>&) const>(&VC::Find)), 3);
  EXPECT_EQ(Slot(static_cast<View::PropertyIterator (VC::*)() const>(&VC::GetIterator)), 4);
  EXPECT_EQ(Slot(static_cast<void (MC::*)(ItemProcessor<Modification::Property>&)>(&MC::ForEach)), 5);
  EXPECT_EQ(Slot(static_cast<bool (MC::*)(const Name&, ItemProcessor<Modification::Property>&)>(&MC::Find)), 6);
  EXPECT_EQ(Slot(static_cast<void (CC::*)(ItemProcessor<Construction::Property>&)>(&CC::ForEach)), 7);
  EXPECT_EQ(Slot(static_cast<bool (CC::*)(const Name&, ItemProcessor<Construction::Property>&)>(&CC::Find)), 8);
  EXPECT_EQ(Slot(&CC::Set), 9);
  EXPECT_EQ(Slot(&CC::Remove), 10);
  EXPECT_EQ(Slot(static_cast<Construction::PropertyIterator (CC::*)()>(&CC::GetIterator)), 11);
}

}  // namespace
