// The Por serializer: type writers' element sequences turned into unit trees.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/common/error_wire.h"
#include "core/common/messages.h"
#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/serialize/por_serializer.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_util.h"
#include "../por_test_support.h"
#include "tests/support/por_blobs.h"

namespace {

using namespace portest;
using Por::Serialization::CreatePORSerializer;
using Serialization::Serializer;

// The two differ so that swapped properties would be noticed.
const char* kGuid1 = "6B29FC40-CA47-1067-B31D-00DD010662DA";
const char* kGuid2 = "11111111-2222-3333-4444-555555555555";

// Shortens the descriptor for the common case of a bare name; version 0 and empty trait lists
// leave no trait on the unit.
ElementDescriptor E(const char* name, uint64_t version = 0, const TypeTraitsList& types = TypeTraitsList(),
                    const TypeTraitsList& fields = TypeTraitsList()) {
  return ElementDescriptor(name, version, types, fields);
}

// One serializer run over a caller's unit pointer.
struct Writer {
  // Declared before the serializer, which keeps its address: the unit is destroyed last, and a
  // Writer must stay where it was made.
  UnitPtr unit;
  std::unique_ptr<Serializer> s;
  Writer() { CreatePORSerializer(s, Factory(), &unit); }
  Serializer& operator*() { return *s; }
  Serializer* operator->() { return s.get(); }
  void Begin(const char* name, uint64_t version = 0, const TypeTraitsList& types = TypeTraitsList()) {
    s->BeginElement(E(name, version, types));
  }
  // The descriptor is empty because a close applies to the innermost open element, whatever name
  // is passed.
  void End() { s->EndElement(ElementDescriptor()); }
};

// Most marks the serializer leaves are string traits, so this saves wrapping the text each time.
UnitPtr WithStr(UnitPtr unit, const std::string& name, const std::u16string& value) {
  return With(std::move(unit), name, Str(value));
}

// The null check ends just this function, not the calling test, but it comes before either unit is
// dereferenced. Both trees are printed on a mismatch, since IsEqual alone does not say where they
// differ.
void ExpectUnit(const UnitPtr& actual, const UnitPtr& expected) {
  ASSERT_NE(actual, nullptr);
  EXPECT_TRUE(Por::Util::IsEqual(*actual, *expected)) << "actual   " << Describe(*actual) << "\nexpected "
                                                      << Describe(*expected);
}

// The name "Root" does not appear in the result, as nothing encloses it. Its version and type name
// become the traits "Version" and "Is", added in that order.
TEST(PorSerializer, PlainStructureBecomesCompositeWithRootDecorations) {
  Writer run;
  {
    ElementScope root(*run, E("Root", 1, Serialization::MakeTypeTraits("Tol::ActivityOrigin")));
    run->WriteGuid(E("ParentProcess"), Por::Guid(kGuid1));
    run->WriteGuid(E("ParentActivity"), Por::Guid(kGuid2));
    EXPECT_EQ(run.unit, nullptr);  // nothing is delivered before Root closes
    root.CloseOrThrow();
  }
  ExpectUnit(run.unit, WithStr(With(Composite("ParentProcess", GuidOf(kGuid1), "ParentActivity", GuidOf(kGuid2)),
                                    "Version", U64(1)),
                               "Is", u"Tol::ActivityOrigin"));
}

// The field and the container inside it yield one unit: "Items" holds the array itself, not a
// composite with a "vector" property. The container's name survives as the "IsContainer" trait,
// which also tells an empty list from an empty vector. A map item is an ordinary composite of
// "first" and "second".
TEST(PorSerializer, ContainersBecomeArraysMarkedWithTheirKind) {
  Writer run;
  run.Begin("Root");
  run.Begin("Items");
  run.Begin("vector");
  run->WriteString(E("item"), u"s1");
  run->WriteString(E("item"), u"s2");
  run.End();
  run.End();
  run.Begin("Empty");
  run.Begin("list");
  run.End();
  run.End();
  run.Begin("Map");
  run.Begin("map");
  run.Begin("item");
  run->WriteString(E("first"), u"k");
  run->WriteInt32(E("second"), 7);
  run.End();
  run.End();
  run.End();
  run.End();
  ExpectUnit(run.unit,
             Composite("Items", WithStr(Array(List(Str(u"s1"), Str(u"s2"))), "IsContainer", u"vector"),  //
                       "Empty", WithStr(Array({}), "IsContainer", u"list"),                              //
                       "Map", WithStr(Array(List(Composite("first", Str(u"k"), "second", I32(7)))), "IsContainer",
                                      u"map")));
}

// Element names inside a container are dropped, so the three differently named values simply
// become elements 0, 1 and 2.
TEST(PorSerializer, ContainerTakesChildrenOfAnyNameInArrivalOrder) {
  Writer run;
  run.Begin("set");
  run->WriteInt32(E("item"), 1);
  run->WriteInt32(E("first"), 2);
  run->WriteInt32(E("anything"), 3);
  run.End();
  ExpectUnit(run.unit, WithStr(Array(List(I32(1), I32(2), I32(3))), "IsContainer", u"set"));
}

// The optional disappears as a level and the held value takes its place, marked with the form's
// name and with the flag under the name it was written by. The value's own decorations come first:
// for "F" that is "Version", then "IsOptional", then "is_null". An optional without a value
// becomes a nil unit with the same marks.
TEST(PorSerializer, OptionalsCarryTheirFormAndFlag) {
  Writer run;
  run.Begin("Root");
  run.Begin("F");  // optional_type holding a structure
  run.Begin("optional_type");
  run->WriteBool(E("is_null"), false);
  run.Begin("value", 3);
  run->WriteInt32(E("X"), 5);
  run.End();
  run.End();
  run.End();
  run.Begin("G");  // empty optional_type
  run.Begin("optional_type");
  run->WriteBool(E("is_null"), true);
  run.End();
  run.End();
  run.Begin("H");  // Core::Optional
  run.Begin("checked_type");
  run->WriteBool(E("is_init"), true);
  run->WriteUInt32(E("value"), 9);
  run.End();
  run.End();
  run.End();
  ExpectUnit(run.unit,
             Composite("F",
                       With(WithStr(With(Composite("X", I32(5)), "Version", U64(3)), "IsOptional", u"optional_type"),
                            "is_null", Bool(false)),
                       "G", With(WithStr(Nil(), "IsOptional", u"optional_type"), "is_null", Bool(true)),  //
                       "H", With(WithStr(U32(9), "IsOptional", u"checked_type"), "is_init", Bool(true))));
}

// The inner optional has already put "IsOptional" and its flag on the value. The outer one
// therefore wraps it in a composite with a "value" property, marked "IsRecursive", and puts its
// own marks there, which keeps the two sets apart.
TEST(PorSerializer, OptionalOfOptionalIsWrapped) {
  Writer run;
  run.Begin("optional");
  run->WriteBool(E("is_null"), false);
  run.Begin("value");
  run.Begin("optional");
  run->WriteBool(E("is_null"), false);
  run->WriteInt32(E("value"), 1);
  run.End();
  run.End();
  run.End();
  UnitPtr inner = With(WithStr(I32(1), "IsOptional", u"optional"), "is_null", Bool(false));
  ExpectUnit(run.unit, With(WithStr(With(Composite("value", std::move(inner)), "IsRecursive", Nil()), "IsOptional",
                                    u"optional"),
                            "is_null", Bool(false)));
}

// The earlier "is_null" leaves no trace, not even under its own name. No value was written, so the
// unit is nil.
TEST(PorSerializer, OptionalFlagKeepsTheLastOne) {
  Writer run;
  run.Begin("optional_type");
  run->WriteBool(E("is_null"), true);
  run->WriteBool(E("is_init"), false);
  run.End();
  ExpectUnit(run.unit, With(WithStr(Nil(), "IsOptional", u"optional_type"), "is_init", Bool(false)));
}

// Both pointer elements and "ptr_value" vanish as levels, leaving the pointee as the field's unit.
// A null pointer has no "ptr_value" and gives a nil unit, which still carries the marks.
TEST(PorSerializer, SharedPointersBecomeThePointeeMarkedAsReference) {
  Writer run;
  run.Begin("Root");
  run.Begin("F");
  run.Begin("shared_ptr");
  run.Begin("raw_ptr");
  run->WriteUInt8(E("ptr_mark"), 1);
  run.Begin("ptr_value");
  run->WriteString(E("Name"), u"n");
  run.End();
  run.End();
  run.End();
  run.End();
  run.Begin("Null");
  run.Begin("shared_ptr");
  run.Begin("raw_ptr");
  run->WriteUInt8(E("ptr_mark"), 0);
  run.End();
  run.End();
  run.End();
  run.End();
  // Adds the marks from the inside out: the raw pointer's, its "ptr_mark", then the shared
  // pointer's. "IsReference" therefore occurs twice on one unit, unlike nested optionals, which
  // are wrapped.
  auto marks = [](UnitPtr unit, unsigned char mark) {
    return WithStr(With(WithStr(std::move(unit), "IsReference", u"raw_ptr"), "ptr_mark", U8(mark)), "IsReference",
                   u"shared_ptr");
  };
  ExpectUnit(run.unit, Composite("F", marks(Composite("Name", Str(u"n")), 1), "Null", marks(Nil(), 0)));
}

TEST(PorSerializer, PolymorphicSharedPointerCarriesItsClassId) {
  Writer run;
  run.Begin("shared_ptr");
  run->WriteString(E("ClassID"), u"Derived");
  run.Begin("raw_ptr", 2);
  run->WriteUInt8(E("ptr_mark"), 1);
  run.Begin("ptr_value");
  run->WriteInt32(E("A"), 1);
  run.End();
  run.End();
  run.End();
  // The raw pointer's version follows its marks, and the class id comes last because it belongs to
  // the outer shared pointer, even though it was written first.
  UnitPtr expected = With(With(WithStr(Composite("A", I32(1)), "IsReference", u"raw_ptr"), "ptr_mark", U8(1)),
                          "Version", U64(2));
  expected = WithStr(WithStr(std::move(expected), "IsReference", u"shared_ptr"), "IsPolymorph", u"Derived");
  ExpectUnit(run.unit, expected);
}

// An element with exactly a "ClassID" and a composite "Object" is replaced by that object, with
// the class id as its "IsPolymorph" trait. Either child may come first. The enclosing element's
// version then lands on the object, after the class id.
TEST(PorSerializer, ClassIdAndObjectFoldIntoTheObject) {
  for (bool classIdFirst : {true, false}) {
    Writer run;
    run.Begin("Root", 4);
    if (classIdFirst) run->WriteString(E("ClassID"), u"T");
    run.Begin("Object");
    run->WriteInt32(E("A"), 1);
    run.End();
    if (!classIdFirst) run->WriteString(E("ClassID"), u"T");
    run.End();
    ExpectUnit(run.unit, With(WithStr(Composite("A", I32(1)), "IsPolymorph", u"T"), "Version", U64(4)));
  }
}

// Each block breaks one condition of the folding above and must get its children back as plain
// properties, in the order written.
TEST(PorSerializer, OtherPolymorphShapesStayOrdinaryComposites) {
  {  // a third child
    Writer run;
    run.Begin("Root");
    run->WriteString(E("ClassID"), u"T");
    run.Begin("Object");
    run->WriteInt32(E("A"), 1);
    run.End();
    run->WriteInt32(E("Extra"), 2);
    run.End();
    ExpectUnit(run.unit, Composite("ClassID", Str(u"T"), "Object", Composite("A", I32(1)), "Extra", I32(2)));
  }
  {  // an Object that is not a composite
    Writer run;
    run.Begin("Root");
    run->WriteString(E("ClassID"), u"T");
    run->WriteInt32(E("Object"), 3);
    run.End();
    ExpectUnit(run.unit, Composite("ClassID", Str(u"T"), "Object", I32(3)));
  }
  {  // the generated writers' envelope
    Writer run;
    run.Begin("Root");
    // UTF-8 and UTF-16 writers make the same kind of string unit, so the expected value uses Str.
    run->WriteUtf8String(E("polyType"), "T");
    run.Begin("impl");
    run->WriteInt32(E("A"), 1);
    run.End();
    run.End();
    ExpectUnit(run.unit, Composite("polyType", Str(u"T"), "impl", Composite("A", I32(1))));
  }
}

// With no child to decide the shape, an ordinary name gives an empty composite rather than nil.
TEST(PorSerializer, EmptyElementIsEmptyCompositeWithDecorations) {
  Writer run;
  run.Begin("Root", 5, Serialization::MakeTypeTraits("X::Y"));
  run.End();
  ExpectUnit(run.unit, WithStr(With(Composite(), "Version", U64(5)), "Is", u"X::Y"));
}

// Outside any element a value is its own root and is delivered at once, so a second one overwrites
// the first. Its version still becomes a trait.
TEST(PorSerializer, ValueWithNothingOpenReplacesTheResult) {
  Writer run;
  run->WriteInt32(E("a"), 1);
  ExpectUnit(run.unit, I32(1));
  run->WriteString(E("b", 2), u"x");
  ExpectUnit(run.unit, With(Str(u"x"), "Version", U64(2)));
  // A stray close leaves the delivered unit alone.
  run.End();
  ExpectUnit(run.unit, With(Str(u"x"), "Version", U64(2)));
}

TEST(PorSerializer, RepeatedNameKeepsTheLaterProperty) {
  Writer run;
  run.Begin("Root");
  run->WriteInt32(E("a"), 1);
  run->WriteInt32(E("a"), 2);
  run.End();
  ExpectUnit(run.unit, Composite("a", I32(2)));
}

// A value with an empty name does not become a property: it stands for the whole element, so "F"
// is the number itself. A second unnamed value replaces the first, hence 2. The traits of the
// value's field list are added before the type name of the enclosing "F".
TEST(PorSerializer, UnnamedValueMakesTheElementItsValue) {
  const TypeTraitsList fieldTraits = std::make_shared<std::vector<Serialization::MetaInfoTrait>>(
      std::vector<Serialization::MetaInfoTrait>{{"Obscured", "NilValue", nullptr}});
  Writer run;
  run.Begin("Root");
  run.Begin("F", 0, Serialization::MakeTypeTraits("T"));
  run->WriteInt32(ElementDescriptor("", 0, TypeTraitsList(), fieldTraits), 1);
  run->WriteInt32(ElementDescriptor("", 0, TypeTraitsList(), fieldTraits), 2);
  run.End();
  run.End();
  ExpectUnit(run.unit, Composite("F", WithStr(With(I32(2), "Obscured", Nil()), "Is", u"T")));
}

// A container needs no field around it: at the top, its closing delivers the array directly. Until
// then it stays the current element, even after a value was written into it.
TEST(PorSerializer, OutermostCategoryElementDeliversItsUnit) {
  Writer run;
  run.Begin("vector");
  run->WriteInt32(E("item"), 1);
  EXPECT_EQ(run->GetCurrentElement().name, "vector");
  run.End();
  ExpectUnit(run.unit, WithStr(Array(List(I32(1))), "IsContainer", u"vector"));
}

// Root is reported both right after it was begun and after it has taken a child; writing a value
// does not change the current element. The test ends with two elements open, which is allowed and
// delivers nothing.
TEST(PorSerializer, CurrentElementIsThePendingOneOrTheInnermostNode) {
  Writer run;
  EXPECT_EQ(run->GetCurrentElement().name, "");
  run.Begin("Root", 3);
  EXPECT_EQ(run->GetCurrentElement().name, "Root");
  EXPECT_EQ(run->GetCurrentElement().version, 3u);
  run->WriteInt32(E("a"), 1);
  EXPECT_EQ(run->GetCurrentElement().name, "Root");
  run.Begin("list");
  EXPECT_EQ(run->GetCurrentElement().name, "list");
}

TEST(PorSerializer, WriteUnitCopiesOrWritesAnEmptyMarker) {
  Writer run;
  // Cast is asked by id for the wider interface, so the result is checked before use.
  auto* aware = static_cast<Por::Serialization::PorAwareSerializer*>(run->Cast(Serialization::kPorAwareSerializerCast));
  ASSERT_NE(aware, nullptr);
  UnitPtr source = With(Composite("x", Array(List(I32(1), Str(u"s")))), "Is", Str(u"T"));
  run.Begin("Root");
  // The source stays with the caller and is compared after the run, so the serializer must copy it
  // with its traits. A null unit is not skipped: it becomes a nil unit marked "IsEmpty".
  aware->WriteUnit(E("Given"), source.get());
  aware->WriteUnit(E("Missing"), nullptr);
  run.End();
  ExpectUnit(run.unit, Composite("Given", Por::Util::CopyUnit(*source, Factory()), "Missing", With(Nil(), "IsEmpty", Nil())));
}

TEST(PorSerializer, ValueConversions) {
  Writer run;
  const uint8_t bytes[] = {1, 2, 3};
  Serialization::SharedBuffer shared;
  shared.data.reset(new uint8_t[3]{1, 2, 3});
  // Smaller than the allocation, to show that the stated size decides: the blob gets 1 and 2 but
  // not 3.
  shared.size = 2;
  run.Begin("Root");
  // Five bytes go in but the string ends at the NUL, leaving "ab". The invalid byte on the next
  // line does not raise an error and turns into the replacement character U+FFFD.
  run->WriteUtf8String(E("Utf8"), std::string("ab\0cd", 5));
  run->WriteUtf8String(E("Bad"), "\xff");
  run->WriteSharedBlob(E("Shared"), shared);
  run->WriteSharedBlob(E("EmptyShared"), Serialization::SharedBuffer());
  run->WriteBlob(E("Blob"), std::vector<uint8_t>(bytes, bytes + 3));
  run->WriteInt16(E("I16"), -2);
  run->WriteUInt16(E("U16"), 2);
  run->WriteInt64(E("I64"), -4);
  run->WriteUInt64(E("U64"), 4);
  run->WriteDouble(E("D"), 0.5);
  run->WriteError(E("Err"), Common::Error(0x40007, u"e", Common::SourceLocation{}));
  run.End();
  ExpectUnit(run.unit, Composite("Utf8", Str(u"ab"), "Bad", Str(u"\xfffd"), "Shared", BlobOf({1, 2}), "EmptyShared",
                                 BlobOf({}), "Blob", BlobOf({1, 2, 3}), "I16", I16(-2), "U16", U16(2), "I64", I64(-4),
                                 "U64", U64(4), "D", Dbl(0.5), "Err",
                                 Err(Common::Error(0x40007, u"e", Common::SourceLocation{}))));
}

// The 7 can be read back but reaches no unit; "Version" traits come from the element descriptors,
// here 9 and 2. GetData clears the two bytes already in the caller's vector instead of appending
// to them or leaving them.
TEST(PorSerializer, VersionIsOnlyStoredAndDataIsEmpty) {
  Writer run;
  run->SetVersion(7);
  EXPECT_EQ(run->GetVersion(), 7u);
  run.Begin("Root", 9);
  run->WriteInt32(E("a", 2), 1);
  run.End();
  ExpectUnit(run.unit, With(Composite("a", With(I32(1), "Version", U64(2))), "Version", U64(9)));
  std::vector<uint8_t> data{1, 2};
  run->GetData(data);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(run->GetSharedData().size, 0u);
  EXPECT_EQ(run->GetSharedData().data.get(), nullptr);
}

// A null value is accepted for a "StringValue" entry, and a "NilValue" entry disregards its text.
// The invalid byte in the second name becomes U+FFFD, which is EF BF BD in UTF-8.
TEST(PorSerializer, TraitListEntries) {
  const TypeTraitsList traits = std::make_shared<std::vector<Serialization::MetaInfoTrait>>(
      std::vector<Serialization::MetaInfoTrait>{{"Empty", "StringValue", nullptr}, {"N\xff", "NilValue", "ignored"}});
  Writer run;
  run->WriteInt32(ElementDescriptor("a", 0, traits), 1);
  ExpectUnit(run.unit, With(WithStr(I32(1), "Empty", u""), "N\xef\xbf\xbd", Nil()));
}

// The caller's old unit is dropped at creation, not at delivery, so a run that never finishes
// leaves null and not a stale result.
TEST(PorSerializer, CreateEmptiesTheCallersUnitAndOpenRunsDeliverNothing) {
  UnitPtr unit = I32(1);
  std::unique_ptr<Serializer> s;
  EXPECT_EQ(&CreatePORSerializer(s, Factory(), &unit), &s);
  EXPECT_EQ(unit, nullptr);
  s->BeginElement(E("Root"));
  s->WriteInt32(E("a"), 1);
  s->BeginElement(E("Inner"));
  s->WriteInt32(E("b"), 1);
  // Destroys the serializer with two elements open; neither may be delivered as a partial tree.
  s.reset();
  EXPECT_EQ(unit, nullptr);
}

TEST(PorSerializer, NodeErrors) {
  struct Case {
    const char* category;
    const char* child;
    const char16_t* text;
    uint32_t line;
  };
  // The record's file and line are fixed values that the test compares literally, so they must not
  // change when the serializer's code moves.
  for (const Case& c : {Case{"raw_ptr", "item",
                             u"POR: An error occurred while serializing pointer value 'raw_ptr'. Unrecognized node "
                             u"name encountered: 'item'.",
                             414},
                        Case{"checked_type", "other",
                             u"POR: An error occurred while serializing optional value 'checked_type'. Unrecognized "
                             u"node name encountered: 'other'.",
                             521}}) {
    // A new run per case, because the failed one still has its element open.
    Writer run;
    run.Begin(c.category);
    const Common::Error error = CaughtError([&] { run->WriteInt32(E(c.child), 1); });
    EXPECT_EQ(error.GetCode(), 0xFA0019u);
    EXPECT_EQ(error.GetText(), c.text);
    ASSERT_NE(error.GetRecord(), nullptr);
    EXPECT_STREQ(error.GetRecord()->file, "enterprise/common/por/serialize/por_serializer");
    EXPECT_EQ(error.GetRecord()->line, c.line);
  }
  {  // a pointer without its mark: the trait has no value; the failed close delivers nothing
    Writer run;
    run.Begin("raw_ptr");
    EXPECT_EQ(CaughtError([&] { run.End(); }).GetCode(), 0xFA000Bu);
    EXPECT_EQ(run.unit, nullptr);
  }
  {  // a close through ElementScope logs the failure and goes on
    Writer run;
    {
      ElementScope scope(*run, E("optional_type"));
      // An optional without a flag cannot be closed properly. Close does not throw here, so the
      // missing unit is the sign of the failure.
      scope.Close();
    }
    EXPECT_EQ(run.unit, nullptr);
  }
}

TEST(PorSerializer, NestingIsBounded) {
  Writer run;
  // Uses up the whole depth, alternating plain elements and containers so that both kinds count.
  // The next Begin is refused and opens nothing, so the same number of End calls closes
  // everything.
  for (uint32_t i = 0; i < Por::Serialization::kMaxElementDepth; ++i) run.Begin(i % 2 ? "vector" : "Level");
  const Common::Error error = CaughtError([&] { run.Begin("Level"); });
  EXPECT_EQ(error.GetCode(), 0xFA0019u);
  EXPECT_EQ(error.GetText(), u"POR: An error occurred while serializing 'Level'. The elements are nested too deeply.");
  // A refused run delivers nothing: what was open closes without building a unit, and later values go.
  run->WriteBool(E("Later"), true);
  for (uint32_t i = 0; i < Por::Serialization::kMaxElementDepth; ++i) run.End();
  EXPECT_EQ(run.unit, nullptr);
  // Nothing is open any more, and a fresh run would deliver this value at once. The refusal lasts
  // for the rest of the serializer's life.
  run->WriteBool(E("Alone"), true);
  EXPECT_EQ(run.unit, nullptr);

  // The deepest run of elements builds a unit that travels as a blob.
  Writer deepest;
  for (uint32_t i = 0; i < Por::Serialization::kMaxElementDepth; ++i) deepest.Begin(i % 2 ? "vector" : "Level");
  deepest->WriteBool(E("item", 1), true);  // a trait one level below the deepest element
  for (uint32_t i = 0; i < Por::Serialization::kMaxElementDepth; ++i) deepest.End();
  ASSERT_NE(deepest.unit, nullptr);
  EXPECT_TRUE(Por::Util::IsArray(*deepest.unit));  // the outer element bridges to its vector
  std::vector<unsigned char> blob;
  Por::Util::WriteBlob(*deepest.unit, blob);
  UnitPtr back;
  Por::Util::ReadBlob(back, blob, Factory());
  EXPECT_NE(back, nullptr);
}

// A run that was not refused delivered a unit whose blob reads back.
void ExpectDeliveredAndReadBack(const Common::Error& error, const UnitPtr& unit) {
  EXPECT_EQ(error.GetCode(), 0u);
  ASSERT_NE(unit, nullptr);
  std::vector<unsigned char> blob;
  Por::Util::WriteBlob(*unit, blob);
  UnitPtr back;
  Por::Util::ReadBlob(back, blob, Factory());
  EXPECT_NE(back, nullptr);
}

// A unit copied in adds its own levels to those of the tree around it, counted as the tree comes out (a
// wrapping element such as an optional takes no level of its own): the run is refused exactly when the
// blob of its unit would be, and then delivers nothing.
TEST(PorSerializer, CopiedUnitsStayWithinTheBlobBound) {
  // A nil unit has depth 1 and each array around it adds one, so chain(3) is an array in an array
  // with nil at the centre.
  auto chain = [](uint32_t depth) {
    UnitPtr unit = Nil();
    for (uint32_t i = 1; i < depth; ++i) unit = Array(List(std::move(unit)));
    return unit;
  };
  struct Case {
    uint32_t levels;        // composites from Root down to the one the unit becomes a property of
    bool optional;          // instead, the unit is the value of Root's optional field "F"
    uint32_t depth;         // the copied unit's own depth
    const char* refusedIn;  // null: accepted
  };
  const uint32_t kMax = Por::Util::kMaxBlobDepth;
  // The copied unit starts one level below the innermost composite, so a tree fits while levels +
  // depth is at most kMax. With 10 levels, a depth of kMax - 10 ends exactly at kMax and kMax - 9
  // goes one past it.
  const Case cases[] = {
      {1, false, kMax - 2, nullptr},
      {1, false, kMax - 1, nullptr},  // Root's property at level 2 holds it: the deepest tree a blob carries
      {1, false, kMax, "Deliver"},
      {10, false, kMax - 10, nullptr},
      {10, false, kMax - 9, "Deliver"},
      {1, true, kMax - 1, nullptr},   // "F" > "optional_type" > "value" open, and still level 2
      {1, true, kMax, "Deliver"},
      {1, false, kMax + 1, "WriteUnit"},  // too deep on its own: refused before it is copied
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.levels << " levels, optional " << c.optional << ", depth " << c.depth);
    Writer run;
    auto* aware = static_cast<Por::Serialization::PorAwareSerializer*>(run->Cast(Serialization::kPorAwareSerializerCast));
    const UnitPtr unit = chain(c.depth);
    uint32_t open = 0;
    Common::Error error;
    try {
      // The count goes up after Begin has returned, so it matches what is really open if a call
      // throws.
      for (; open < c.levels; ++open) run.Begin(open == 0 ? "Root" : "Level");
      if (c.optional) {
        run.Begin("F");
        run.Begin("optional_type");
        run->WriteBool(E("is_null"), false);
        run.Begin("value");
        open += 3;
        // The empty name makes the unit the value itself; a named one would become a property and
        // add a level.
        aware->WriteUnit(E(""), unit.get());
      } else {
        aware->WriteUnit(E("Given"), unit.get());
      }
      // Counted down after End has returned. When the closing of Root throws, open is still 1 and
      // the cleanup below calls End once more, which must neither throw nor deliver.
      for (; open > 0; --open) run.End();
    } catch (const Common::Error& e) {
      error = e;
    }
    if (c.refusedIn == nullptr) {
      ExpectDeliveredAndReadBack(error, run.unit);
      continue;
    }
    EXPECT_EQ(error.GetCode(), 0xFA0019u);
    ASSERT_NE(error.GetRecord(), nullptr) << "not refused";
    // Tells the two refusals apart: a unit too deep by itself is stopped on entry, one too deep
    // with its surroundings when the tree is delivered.
    EXPECT_STREQ(error.GetRecord()->function, c.refusedIn);
    EXPECT_NE(std::u16string(error.GetText()).find(u"The elements are nested too deeply."), std::u16string::npos);
    for (; open > 0; --open) run.End();
    EXPECT_EQ(run.unit, nullptr);
    // What the run would have delivered is exactly a tree that a blob cannot carry.
    UnitPtr whole = Composite(c.optional ? "F" : "Given", Por::Util::CopyUnit(*unit, Factory()));
    // The first composite is already one level, so levels - 1 more are added. For the optional
    // case "F" alone holds the unit, as the three elements inside Root add no level.
    for (uint32_t i = 1; i < c.levels; ++i) whole = Composite("Level", std::move(whole));
    EXPECT_FALSE(Por::Util::FitsBlobDepth(*whole));
  }
}

// An error's reasons nest below the unit that holds it, as in a blob: a chain that takes the tree past the
// blob bound is refused when the tree comes out, one that reaches the bound is delivered and reads back.
TEST(PorSerializer, ErrorChainsStayWithinTheBlobBound) {
  const uint32_t kMax = Por::Util::kMaxBlobDepth;
  // Root's field "E" is at level 2; its reasons nest from there.
  for (const uint32_t records : {kMax - 1, kMax}) {
    SCOPED_TRACE(records);
    const std::vector<unsigned char> wire = porblob::ErrorChainWire(records);
    const Common::Error chain = Common::DeserializeError(wire.data(), static_cast<uint32_t>(wire.size()));
    Writer run;
    Common::Error error;
    try {
      run.Begin("Root");
      run->WriteError(E("E"), chain);
      run.End();
    } catch (const Common::Error& e) {
      error = e;
    }
    if (records == kMax - 1) {
      ExpectDeliveredAndReadBack(error, run.unit);
      continue;
    }
    EXPECT_EQ(error.GetCode(), 0xFA0019u);
    ASSERT_NE(error.GetRecord(), nullptr) << "not refused";
    // The chain is accepted by WriteError and refused later, when Root closes and the depth of the
    // whole tree is known.
    EXPECT_STREQ(error.GetRecord()->function, "Deliver");
    EXPECT_EQ(run.unit, nullptr);
  }
}

}  // namespace
