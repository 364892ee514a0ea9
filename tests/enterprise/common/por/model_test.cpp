// The unit model: kinds, holders, trait sets, arrays, composites, the unit factory and the Por errors.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/common/messages.h"
#include "core/common/module_name.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/types_mismatch.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/value_type_index.h"
#include "core/common/log_sink.h"
#include "por_test_support.h"

namespace {

using namespace portest;
using Por::Util::GetValueTypeIndex;

// Runs f and returns the code of the Por::ModuleError it throws (0 when it throws none).
template <class F>
std::uint32_t ModuleErrorCode(F f) {
  // Only Por::ModuleError is caught. Any other exception, a plain Common::Error included, passes
  // through and fails the calling test, so 0 means that f returned normally.
  try {
    f();
  } catch (const Por::ModuleError& e) {
    return e.GetCode();
  }
  return 0;
}

// The position in this list has to equal the kind index, from 0 for nil to 16 for the composite,
// so a new kind belongs at its own index.
std::vector<UnitPtr> OneOfEachKind() {
  return List(Nil(), Bool(true), U8(1), I8(-1), U16(2), I16(-2), U32(3), I32(-3), U64(4), I64(-4), Dbl(0.5),
              BlobOf({1}), GuidOf("00000001-0000-0000-0000-000000000000"), Str(u"s"),
              Err(Common::Error(0x40007, Common::SourceLocation{})), Array({}), Composite());
}

TEST(PorModel, FactoryMakesEveryKindInKindOrderWithNoTraits) {
  const auto units = OneOfEachKind();
  ASSERT_EQ(units.size(), 17u);
  for (std::uint32_t kind = 0; kind < 17; ++kind) {
    EXPECT_EQ(GetValueTypeIndex(*units[kind]), kind);
    EXPECT_TRUE(TraitsOf(*units[kind]).empty());
    EXPECT_EQ(Por::Util::Detail::GetTypeName(kind).empty(), false);
  }
  EXPECT_EQ(Por::Util::Detail::GetTypeName(16), u"composite");
  EXPECT_EQ(Por::Util::Detail::GetTypeName(1), u"boolean");
  // A number past the last kind is returned as its own digits instead of raising, which lets error
  // texts name an unknown kind.
  EXPECT_EQ(Por::Util::Detail::GetTypeName(17), u"17");
}

// A visitor that reads one value of each flavour through a view of the same object.
TEST(PorModel, OneObjectServesAllThreeFlavours) {
  UnitPtr unit = Str(u"before");
  struct Writer : Por::Modification::NullVisitor {
    // Overriding one Visit hides the base's other overloads, so the using-declaration below brings
    // them back. The other visitors here need the same pair.
    void Visit(Por::Modification::StringValue& v) override { v.Set(u"after"); }
    using Por::Modification::NullVisitor::Visit;
  } writer;
  // The cast names the flavour whose Accept is wanted: this write goes through Modification, and
  // the read below goes through View on the same object.
  static_cast<Por::Modification::Unit&>(*unit).Accept(writer);
  std::u16string seen;
  struct Reader : Por::View::NullVisitor {
    std::u16string* seen;
    void Visit(const Por::View::StringValue& v) override { *seen = v.Get(); }
    using Por::View::NullVisitor::Visit;
  } reader;
  reader.seen = &seen;
  static_cast<const Por::View::Unit&>(*unit).Accept(reader);
  EXPECT_EQ(seen, u"after");

  // Setting a complex value to its own value leaves it intact.
  struct SelfSet : Por::Modification::NullVisitor {
    // The argument may refer to the very storage being overwritten, so a Set that cleared its
    // value before copying would lose the text.
    void Visit(Por::Modification::StringValue& v) override { v.Set(v.Get()); }
    void Visit(Por::Modification::BlobValue& v) override { v.Set(v.Get()); }
    using Por::Modification::NullVisitor::Visit;
  } selfSet;
  // The blob is empty, so setting a value to itself is tried at zero length too.
  UnitPtr blob = BlobOf({});
  static_cast<Por::Modification::Unit&>(*unit).Accept(selfSet);
  static_cast<Por::Modification::Unit&>(*blob).Accept(selfSet);
  static_cast<const Por::View::Unit&>(*unit).Accept(reader);
  EXPECT_EQ(seen, u"after");
  EXPECT_TRUE(Por::Util::IsValueEqual(*blob, *BlobOf({})));
}

TEST(PorModel, CreateErrorKeepsNoErrorAndCopiesAChainDeep) {
  // An empty error is still a value: the visitor has to receive an error object for which
  // IsEmpty() holds, not be skipped.
  UnitPtr none = Err(Common::GetNoError());
  struct Get : Por::View::NullVisitor {
    // Points into the visited unit, so it may be read only while that unit lives.
    const Common::Error* held = nullptr;
    void Visit(const Por::View::ErrorValue& v) override { held = &v.Get(); }
    using Por::View::NullVisitor::Visit;
  } get;
  none->Accept(get);
  ASSERT_NE(get.held, nullptr);
  EXPECT_TRUE(get.held->IsEmpty());

  Common::Error reason(0x7, u"cause", Common::SourceLocation{1, "f", "g", 2});
  Common::Error chain = reason;
  // The POSIX error becomes the reason behind the existing record: code 7 and the text "cause"
  // stay at the head, and the reason's "code" field holds 2.
  Common::AddPosixError(chain, 2);
  // Unrelated to the chain; it serves only as the value that has to compare unequal.
  Common::Error head(0xFA000F, u"head", Common::SourceLocation{3, "f", "h", 4});
  UnitPtr copy = Err(chain);
  copy->Accept(get);
  ASSERT_NE(get.held, nullptr);
  // Different record pointers with equal content show a real copy. The reason's pointer is checked
  // as well, because copying the head alone would leave the rest of the chain shared.
  EXPECT_NE(get.held->GetRecord(), chain.GetRecord());
  EXPECT_EQ(get.held->GetCode(), chain.GetCode());
  EXPECT_EQ(get.held->GetText(), u"cause");
  ASSERT_NE(get.held->GetRecord()->reason, nullptr);
  EXPECT_NE(get.held->GetRecord()->reason, chain.GetRecord()->reason);
  EXPECT_EQ(get.held->GetReason().GetNumberField("code"), 2u);
  EXPECT_TRUE(Por::Util::IsValueEqual(*copy, *Err(chain)));
  EXPECT_FALSE(Por::Util::IsValueEqual(*copy, *Err(head)));
}

TEST(PorModel, ErrorSetSharesTheChain) {
  UnitPtr unit = Err(Common::GetNoError());
  Common::Error error(0x5, u"x", Common::SourceLocation{});
  struct Setter : Por::Modification::NullVisitor {
    const Common::Error* value;
    const Common::Error* held = nullptr;
    void Visit(Por::Modification::ErrorValue& v) override {
      v.Set(*value);
      held = &v.Get();
    }
    using Por::Modification::NullVisitor::Visit;
  } setter;
  // The visitor's value pointer has no initializer, so it has to be set before Accept runs Visit,
  // which dereferences it.
  setter.value = &error;
  static_cast<Por::Modification::Unit&>(*unit).Accept(setter);
  // Set keeps the caller's record, in contrast to the creation of an error unit, which copies the
  // whole chain.
  EXPECT_EQ(setter.held->GetRecord(), error.GetRecord());
}

// --- trait sets -------------------------------------------------------------------------------------------

std::vector<std::string> TraitNames(const Por::View::Unit& unit) {
  std::vector<std::string> names;
  // Names are copied into strings, so the result does not depend on the unit afterwards.
  for (const auto* t : TraitsOf(unit)) names.emplace_back(t->GetName().GetText());
  return names;
}

TEST(PorTraits, OrderedByNameThenValueAndFreeOfDuplicates) {
  UnitPtr unit = Nil();
  auto& traits = unit->GetTraits();
  traits.Add(Factory().CreateTrait("a", Str(u"x")));
  traits.Add(Factory().CreateTrait("Is", Str(u"B")));
  traits.Add(Factory().CreateTrait("Z", Nil()));
  traits.Add(Factory().CreateTrait("Is", Str(u"A")));
  traits.Add(Factory().CreateTrait(Por::Name(std::string("Is")), Str(u"B")));  // equal: dropped
  traits.Add(Factory().CreateTrait("Is", I32(1)));  // another kind: kept, int32 sorts before string
  // Six additions leave five traits. Names sort by character code, so "Z" (0x5A) comes before "a"
  // (0x61), whatever the order of insertion.
  EXPECT_EQ(TraitNames(*unit), (std::vector<std::string>{"Is", "Is", "Is", "Z", "a"}));

  std::vector<std::u16string> values;
  std::vector<std::uint32_t> kinds;
  // The callback's result steers the walk: false goes on to the next trait, true stops it.
  auto collect = Por::MakeProcessor<const Por::View::Trait>([&](const Por::View::Trait& t) {
    kinds.push_back(GetValueTypeIndex(t.GetValue()));
    struct S : Por::View::NullVisitor {
      std::vector<std::u16string>* out;
      void Visit(const Por::View::StringValue& v) override { out->push_back(v.Get()); }
      using Por::View::NullVisitor::Visit;
    } s;
    s.out = &values;
    t.GetValue().Accept(s);
    return false;
  });
  unit->GetTraits().ForEachNamed("Is", collect);
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{Por::kInt32Kind, Por::kStringKind, Por::kStringKind}));
  EXPECT_EQ(values, (std::vector<std::u16string>{u"A", u"B"}));

  int calls = 0;
  // ++calls > 0 is true on the first call, so the walk has to stop there although three traits are
  // named "Is".
  auto first = Por::MakeProcessor<const Por::View::Trait>([&](const Por::View::Trait&) { return ++calls > 0; });
  unit->GetTraits().ForEachNamed("Is", first);
  EXPECT_EQ(calls, 1);
}

TEST(PorTraits, DuplicatesOfNestedValuesAndMixedKinds) {
  // Equal values that carry traits of their own, and equal composites built in another order.
  UnitPtr unit = Nil();
  auto& traits = unit->GetTraits();
  traits.Add(Factory().CreateTrait("T", With(I32(1), "k", Str(u"v"))));
  traits.Add(Factory().CreateTrait("T", With(I32(1), "k", Str(u"v"))));  // dropped
  traits.Add(Factory().CreateTrait("T", I32(1)));                        // no nested trait: kept
  traits.Add(Factory().CreateTrait("T", Composite("x", I32(1), "y", I32(2))));
  traits.Add(Factory().CreateTrait("T", Composite("y", I32(2), "x", I32(1))));  // equal: dropped
  traits.Add(Factory().CreateTrait("T", Dbl(-0.0)));
  traits.Add(Factory().CreateTrait("T", Dbl(0.0)));  // -0.0 and +0.0 are equal: dropped
  // Seven additions leave four: the int32 with a nested trait, the bare int32, one composite and
  // one double.
  EXPECT_EQ(TraitsOf(*unit).size(), 4u);
  const auto held = TraitsOf(*unit);
  for (std::size_t i = 1; i < held.size(); ++i) {
    // Less is strict, so this shows the order and also that no two neighbours are equal.
    EXPECT_TRUE(Por::Util::Less(held[i - 1]->GetValue(), held[i]->GetValue())) << i;
  }
}

TEST(PorTraits, ANaNValueIsNotLostBesideOtherDoubles) {
  UnitPtr unit = Nil();
  unit->GetTraits().Add(Factory().CreateTrait("X", Dbl(1.0)));
  // A NaN is neither less nor greater than 1.0. If "neither is less" were taken to mean equal, the
  // set would drop the NaN as a duplicate.
  unit->GetTraits().Add(Factory().CreateTrait("X", Dbl(std::numeric_limits<double>::quiet_NaN())));
  unit->GetTraits().Add(Factory().CreateTrait("X", Dbl(1.0)));  // still recognised as held
  EXPECT_EQ(TraitsOf(*unit).size(), 2u);
}

TEST(PorTraits, DoublesUnorderedAgainstANaNKeepTheOrderTheyCameIn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both orders are tried, because a rule that puts a NaN at a fixed end would pass one of them by
  // chance.
  for (const bool nanFirst : {false, true}) {
    UnitPtr unit = Nil();
    unit->GetTraits().Add(Factory().CreateTrait("X", Dbl(nanFirst ? nan : 4.5)));
    unit->GetTraits().Add(Factory().CreateTrait("X", Dbl(nanFirst ? 4.5 : nan)));
    const auto held = TraitsOf(*unit);
    ASSERT_EQ(held.size(), 2u);
    // A NaN equals nothing, so the plain double's place tells the order.
    const std::size_t plain = nanFirst ? 1 : 0;
    EXPECT_TRUE(Por::Util::IsEqual(held[plain]->GetValue(), *Dbl(4.5))) << nanFirst;
    // The other place must not hold 4.5 either, which rules out a set that kept the plain double
    // twice and lost the NaN.
    EXPECT_FALSE(Por::Util::IsEqual(held[1 - plain]->GetValue(), *Dbl(4.5))) << nanFirst;
  }
}

TEST(PorTraits, RemoveCountsAndNullIsRefused) {
  UnitPtr unit = Nil();
  // Removing a name that is not held is no error and counts 0.
  EXPECT_EQ(unit->GetTraits().Remove("Is"), 0u);
  // The values 0, 1 and 2 have to differ: equal traits would be dropped on Add, and the count of
  // three below would not come out.
  for (int i = 0; i < 3; ++i) unit->GetTraits().Add(Factory().CreateTrait("Is", I32(i)));
  unit->GetTraits().Add(Factory().CreateTrait("Other", I32(0)));
  EXPECT_EQ(unit->GetTraits().Remove("Is"), 3u);
  EXPECT_EQ(TraitNames(*unit), (std::vector<std::string>{"Other"}));
  EXPECT_EQ(ModuleErrorCode([&] { unit->GetTraits().Add(nullptr); }), Por::kErrorNullUnit);
  // The factory refuses a null value when the trait or property is made, before it could reach a
  // set or a composite.
  EXPECT_EQ(ModuleErrorCode([&] { Factory().CreateTrait("Is", nullptr); }), Por::kErrorNullUnit);
  EXPECT_EQ(ModuleErrorCode([&] { Factory().CreateProperty("p", nullptr); }), Por::kErrorNullUnit);
}

TEST(PorTraits, NameThatOwnsItsTextOutlivesTheName) {
  UnitPtr unit = Nil();
  {
    // This name owns its text and is destroyed at the end of the block, so a trait that kept only
    // a pointer to that text would read freed memory below.
    Por::Name temporary(std::string("transient"));
    unit->GetTraits().Add(Factory().CreateTrait(temporary, Nil()));
  }
  EXPECT_EQ(TraitNames(*unit), (std::vector<std::string>{"transient"}));
}

// --- arrays -----------------------------------------------------------------------------------------------

struct ArrayAccess : Por::Construction::ArrayVisitor {
  Por::Construction::ArrayValue* array = nullptr;
  void Visit(Por::Construction::ArrayValue& value) override { array = &value; }
  using Por::Construction::ArrayVisitor::Visit;
};

// The reference points into the unit, which has to outlive it. A unit of another kind does not
// reach the dereference: the visitor base throws a type mismatch first.
Por::Construction::ArrayValue& ArrayOf(Por::Construction::Unit& unit) {
  ArrayAccess access;
  unit.Accept(access);
  return *access.array;
}

std::vector<int> Ints(const Por::View::ArrayValue& array) {
  std::vector<int> out;
  auto collect = Por::MakeProcessor<const Por::View::Unit>([&](const Por::View::Unit& u) {
    struct G : Por::View::NullVisitor {
      // Stays in place when the element is not an int32, so such an element shows up in the list
      // as -1000 and is not silently left out.
      int value = -1000;
      void Visit(const Por::View::ScalarValue<int>& v) override { value = v.Get(); }
      using Por::View::NullVisitor::Visit;
    } g;
    u.Accept(g);
    out.push_back(g.value);
    return false;
  });
  array.ForEach(collect);
  return out;
}

TEST(PorArray, PositionsIndexesAndRangeErrors) {
  UnitPtr unit = Array(List(I32(1), I32(2), I32(3)));
  auto& array = ArrayOf(*unit);
  auto ignore = Por::MakeProcessor<const Por::View::Unit>([](const Por::View::Unit&) { return false; });
  const Por::View::ArrayValue& view = array;
  // Reading allows indexes 0 to size - 1, so 3 is already too far for three elements, while Insert
  // below accepts it.
  EXPECT_EQ(ModuleErrorCode([&] { view.At(3, ignore); }), Por::kErrorOutOfRange);
  array.Insert(3, I32(4));  // index == size appends
  // The array now holds four elements, so 4 would still append and 5 is refused.
  EXPECT_EQ(ModuleErrorCode([&] { array.Insert(5, I32(9)); }), Por::kErrorOutOfRange);
  array.PushFront(I32(0));
  EXPECT_EQ(Ints(array), (std::vector<int>{0, 1, 2, 3, 4}));
  // Takes the 2 out of 0, 1, 2, 3, 4. Four elements remain, so removing at index 4 is refused
  // below, and the two pops then leave 1, 3.
  array.RemoveAt(2);
  EXPECT_EQ(ModuleErrorCode([&] { array.RemoveAt(4); }), Por::kErrorOutOfRange);
  array.PopFront();
  array.PopBack();
  EXPECT_EQ(Ints(array), (std::vector<int>{1, 3}));
  EXPECT_EQ(array.GetSize(), 2u);

  int calls = 0;
  // Returns true on the second element, so the third must not be visited.
  auto stopAtSecond = Por::MakeProcessor<const Por::View::Unit>([&](const Por::View::Unit&) { return ++calls == 2; });
  UnitPtr three = Array(List(I32(1), I32(2), I32(3)));
  ArrayOf(*three).ForEach(stopAtSecond);
  EXPECT_EQ(calls, 2);

  array.Clear();
  EXPECT_TRUE(array.IsEmpty());
  array.PopBack();  // nothing on an empty array
  array.PopFront();
  EXPECT_TRUE(array.IsEmpty());
}

TEST(PorArray, EmptyFrontBackAndNullUnitsRaiseInsteadOfCrashing) {
  UnitPtr unit = Array({});
  auto& array = ArrayOf(*unit);
  auto ignore = Por::MakeProcessor<Por::Construction::Unit>([](Por::Construction::Unit&) { return false; });
  // Front and Back raise on an empty array, unlike PopFront and PopBack, which do nothing there.
  EXPECT_EQ(ModuleErrorCode([&] { array.Front(ignore); }), Por::kErrorOutOfRange);
  EXPECT_EQ(ModuleErrorCode([&] { array.Back(ignore); }), Por::kErrorOutOfRange);
  EXPECT_EQ(ModuleErrorCode([&] { array.PushBack(nullptr); }), Por::kErrorNullUnit);
  EXPECT_EQ(ModuleErrorCode([&] { array.PushFront(nullptr); }), Por::kErrorNullUnit);
  EXPECT_EQ(ModuleErrorCode([&] { array.Insert(0, nullptr); }), Por::kErrorNullUnit);
  const UnitPtr none;
  EXPECT_EQ(ModuleErrorCode([&] { array.PushBackCopy(none); }), Por::kErrorNullUnit);
  // A refused insertion has to leave the array as it was.
  EXPECT_TRUE(array.IsEmpty());
}

TEST(PorArray, CopyInsertsLeaveTheCallersUnitAlone) {
  UnitPtr unit = Array({});
  auto& array = ArrayOf(*unit);
  UnitPtr mine = With(I32(7), "t", Nil());
  array.PushBackCopy(mine);
  array.PushFrontCopy(mine);
  array.InsertCopy(1, mine);
  // Three copies are held by now, so index 3 would append and 4 is out of range.
  EXPECT_EQ(ModuleErrorCode([&] { array.InsertCopy(4, mine); }), Por::kErrorOutOfRange);
  ASSERT_NE(mine, nullptr);
  struct Set : Por::Modification::NullVisitor {
    void Visit(Por::Modification::ScalarValue<int>& v) override { v.Set(8); }
    using Por::Modification::NullVisitor::Visit;
  } set;
  // The caller's unit becomes 8 after the copies were made; the array still reading 7, 7, 7 shows
  // that they are independent of it.
  static_cast<Por::Modification::Unit&>(*mine).Accept(set);
  EXPECT_EQ(Ints(array), (std::vector<int>{7, 7, 7}));
  auto front = Por::MakeProcessor<const Por::View::Unit>([&](const Por::View::Unit& u) {
    EXPECT_EQ(TraitsOf(u).size(), 1u);  // copies carry the traits
    EXPECT_NE(&u, mine.get());
    return false;
  });
  // The cast selects the read-only Front, which takes a processor over const View units like the
  // one above.
  static_cast<const Por::View::ArrayValue&>(array).Front(front);
}

// --- composites -------------------------------------------------------------------------------------------

struct CompositeAccess : Por::Construction::CompositeVisitor {
  Por::Construction::CompositeValue* composite = nullptr;
  void Visit(Por::Construction::CompositeValue& value) override { composite = &value; }
  using Por::Construction::CompositeVisitor::Visit;
};

// As with ArrayOf, the unit has to outlive the returned reference, and a unit of another kind
// throws before the dereference.
Por::Construction::CompositeValue& CompositeOf(Por::Construction::Unit& unit) {
  CompositeAccess access;
  unit.Accept(access);
  return *access.composite;
}

std::vector<std::string> PropertyNames(const Por::View::CompositeValue& composite) {
  std::vector<std::string> names;
  // HasMore has to be asked before each Current, which raises once the position is past the end.
  for (auto it = composite.GetIterator(); it.HasMore(); it.Advance()) names.emplace_back(it.Current().GetName().GetText());
  return names;
}

TEST(PorComposite, NameOrderReplacementFindAndRemove) {
  UnitPtr unit = Composite();
  auto& composite = CompositeOf(*unit);
  composite.Set(Factory().CreateProperty("b", I32(1)));
  composite.Set(Factory().CreateProperty("A", I32(2)));
  composite.Set(Factory().CreateProperty("a", I32(3)));
  EXPECT_EQ(PropertyNames(composite), (std::vector<std::string>{"A", "a", "b"}));

  // A composite holds one property for a name, unlike a trait set, so this replaces the int32 3
  // with a string and leaves the list of names as it was. The owned name has to be recognised as
  // the literal "a".
  composite.Set(Factory().CreateProperty(Por::Name(std::string("a")), Str(u"new")));
  EXPECT_EQ(PropertyNames(composite), (std::vector<std::string>{"A", "a", "b"}));
  int calls = 0;
  auto found = Por::MakeProcessor<const Por::View::Property>([&](const Por::View::Property& p) {
    ++calls;
    EXPECT_EQ(GetValueTypeIndex(p.GetUnit()), Por::kStringKind);
    return false;
  });
  const Por::View::CompositeValue& view = composite;
  // Find reports whether the name is held, not what the processor returned: the processor gives
  // false and the result is still true. For the absent "c" the processor is not called, so the
  // count stays at 1.
  EXPECT_TRUE(view.Find("a", found));
  EXPECT_FALSE(view.Find("c", found));
  EXPECT_EQ(calls, 1);

  // Removing an absent name is accepted and changes nothing.
  composite.Remove("c");
  composite.Remove("A");
  EXPECT_EQ(PropertyNames(composite), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ModuleErrorCode([&] { composite.Set(nullptr); }), Por::kErrorNullUnit);

  auto it = composite.GetIterator();
  auto shared = it;
  // Two properties are left, so two steps bring the position to the end.
  shared.Advance();
  shared.Advance();
  EXPECT_FALSE(it.HasMore());  // copies share one position
  EXPECT_EQ(ModuleErrorCode([&] { it.Current(); }), Por::kErrorOutOfRange);
}

// --- errors of the model ----------------------------------------------------------------------------------

TEST(PorErrors, ModuleErrorRecordCarriesTraceLevel) {
  Common::Error error;
  try {
    // An index equal to the size is already out of range.
    Por::CheckOutOfRange(3, 3);
  } catch (const Common::Error& e) {  // a Common::Error handler catches it as well
    // Copied out so that the record can be examined after the handler has ended.
    error = e;
  }
  ASSERT_EQ(error.GetCode(), 0xFA000Fu);
  EXPECT_EQ(error.GetNumberField("TraceLevel"), 1u);
  // The fields are compared as one string, so their order matters too.
  EXPECT_STREQ(error.GetFieldNames(), "TraceLevel,$module");
  EXPECT_STREQ(error.GetAnsiField("$module"), Common::kModuleBuildName);
  EXPECT_EQ(error.GetText(), Common::GetMessageText(Common::Msg::POR_OUT_OF_RANGE));
  EXPECT_STREQ(error.GetRecord()->function, "CheckOutOfRange");
  EXPECT_STREQ(error.GetRecord()->file, "enterprise/common/por/array_value_holder");
  EXPECT_EQ(error.GetRecord()->line, 53u);
  // A clone keeps the field.
  Common::Error shared = error;
  Common::AddPosixError(shared, 1);
  EXPECT_EQ(shared.GetNumberField("TraceLevel"), 1u);
}

TEST(PorErrors, TypeMismatchNamesBothKinds) {
  test::RecordingSink sink;
  Common::Error error;
  {
    // The registry lives only in this block, so the entries are read after it is gone; the error
    // is declared outside to remain available.
    test::ScopedLogRegistry registry(sink);
    // The expected kind comes first and the actual one second: 16 is "composite" and 13 is
    // "string" in the text checked below.
    error = Por::Util::Detail::MakeTypeMismatchError(16, 13);
  }
  // The stack log comes first, at the type-check level.
  ASSERT_GE(sink.entries.size(), 2u);
  EXPECT_EQ(sink.entries[0].text, u"Stack logging from 'Por::Util::Detail::MakeTypeMismatchError'");
  EXPECT_EQ(sink.entries[0].level, 2);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the frame's text open.
  EXPECT_EQ(sink.entries[1].text.rfind(u"Stack frame 0: '", 0), 0u);
  EXPECT_EQ(error.GetCode(), 0xFA000Au);
  EXPECT_EQ(error.GetText(), u"POR: There is a mismatch in object internal structure. Expected object type is "
                             u"'composite', actual object type is 'string'.");
  EXPECT_EQ(error.GetNumberField("TraceLevel"), 1u);
  EXPECT_EQ(error.GetRecord()->line, 62u);

  // 8 is shown as "qword", while 99 is no known kind and appears as its number.
  const Common::Error property = Por::Util::Detail::MakePropertyTypeMismatchError("Size", 8, 99);
  EXPECT_EQ(property.GetText(), u"POR: There is a mismatch in object property 'Size'. Expected property type is "
                                u"'qword', actual property type is '99'.");
  EXPECT_EQ(property.GetRecord()->line, 69u);

  // The visitor bases throw it as a plain Common::Error for every kind but their own.
  UnitPtr text = Str(u"x");
  ArrayAccess access;
  // Needed because neither handler runs if Accept does not throw, and the test would then pass
  // without checking anything.
  bool caughtPlain = false;
  // The derived type has to be caught first: a handler for Common::Error placed before it would
  // take a Por::ModuleError as well, and the two could not be told apart.
  try {
    text->Accept(access);
  } catch (const Por::ModuleError&) {
    FAIL() << "thrown as Por::ModuleError";
  } catch (const Common::Error& e) {
    caughtPlain = true;
    EXPECT_EQ(e.GetText(), u"POR: There is a mismatch in object internal structure. Expected object type is "
                           u"'array', actual object type is 'string'.");
  }
  EXPECT_TRUE(caughtPlain);
}

}  // namespace
