// The hierarchy walker's event order and the unit accumulator's building and merging.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/unit_builder.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_walker.h"
#include "tests/enterprise/common/por/por_test_support.h"

namespace {

using namespace portest;
using Por::Util::UnitAccumulator;

// Records every walk event as a short text.
class Recorder : public Por::Util::UnitWalker {
 public:
  std::vector<std::string> events;
  void BeginUnit() override { events.push_back("U"); }
  void EndUnit() override { events.push_back("E"); }
  void BeginProperty(const Por::Name& n) override { events.push_back(std::string("P:") + n.GetText()); }
  void BeginTrait(const Por::Name& n) override { events.push_back(std::string("T:") + n.GetText()); }
  void Nil() override { events.push_back("nil"); }
  void Bool(bool v) override { events.push_back(v ? "true" : "false"); }
  void UInt8(unsigned char v) override { events.push_back("u8:" + std::to_string(v)); }
  void Int8(signed char v) override { events.push_back("i8:" + std::to_string(v)); }
  void UInt16(unsigned short v) override { events.push_back("u16:" + std::to_string(v)); }
  void Int16(short v) override { events.push_back("i16:" + std::to_string(v)); }
  void UInt32(unsigned int v) override { events.push_back("u32:" + std::to_string(v)); }
  void Int32(int v) override { events.push_back("i32:" + std::to_string(v)); }
  void UInt64(unsigned long long v) override { events.push_back("u64:" + std::to_string(v)); }
  void Int64(long long v) override { events.push_back("i64:" + std::to_string(v)); }
  void Double(double v) override { events.push_back("d:" + std::to_string(v)); }
  void Blob(const Por::Blob& v) override { events.push_back("blob:" + std::to_string(v.size())); }
  void Guid(const Por::Guid&) override { events.push_back("guid"); }
  void String(const Por::String& v) override { events.push_back("s:" + std::string(v.begin(), v.end())); }
  void Error(const Common::Error& v) override { events.push_back("err:" + std::to_string(v.GetCode())); }
  void BeginArray(const Por::View::ArrayValue&) override { events.push_back("A"); }
  void BeginComposite(const Por::View::CompositeValue&) override { events.push_back("C"); }
};

class ShallowGuide : public Por::Util::TraitValueGuide {
 public:
  void Route(Por::Util::TraitValueCrossroad& crossroad) override {
    crossroad.WalkValue(false);
    crossroad.WalkTraits();
  }
};

std::vector<std::string> Walk(const Por::View::Unit& unit) {
  Recorder recorder;
  Por::Util::WalkValueFirstGuide guide;
  Por::Util::WalkUnit(unit, guide, recorder);
  return recorder.events;
}

using Events = std::vector<std::string>;

TEST(UnitWalker, EventOrder) {
  EXPECT_EQ(Walk(*Nil()), (Events{"U", "nil", "E"}));
  EXPECT_EQ(Walk(*Array({})), (Events{"U", "A", "E"}));
  EXPECT_EQ(Walk(*Composite()), (Events{"U", "C", "E"}));
  // The worked example: value first, then the trait.
  EXPECT_EQ(Walk(*With(Composite("Name", Str(u"x")), "Is", Str(u"T"))),
            (Events{"U", "C", "P:Name", "U", "s:x", "E", "T:Is", "U", "s:T", "E", "E"}));
  // Elements in index order, properties by name, a trait value's own traits inside its unit.
  EXPECT_EQ(Walk(*Array(List(I32(2), I32(1)))), (Events{"U", "A", "U", "i32:2", "E", "U", "i32:1", "E", "E"}));
  EXPECT_EQ(Walk(*Composite("b", U8(1), "a", U8(2))), (Events{"U", "C", "P:a", "U", "u8:2", "E", "P:b", "U", "u8:1", "E", "E"}));
  EXPECT_EQ(Walk(*With(Nil(), "t", With(I16(3), "inner", Bool(true)))),
            (Events{"U", "nil", "T:t", "U", "i16:3", "T:inner", "U", "true", "E", "E", "E"}));
  // Traits in set order: by name, then value.
  EXPECT_EQ(Walk(*With(With(With(Nil(), "b", I32(1)), "a", I32(9)), "a", I32(2))),
            (Events{"U", "nil", "T:a", "U", "i32:2", "E", "T:a", "U", "i32:9", "E", "T:b", "U", "i32:1", "E", "E"}));
}

TEST(UnitWalker, NonRecursiveGuideReportsContainersByTheirBeginEventAlone) {
  Recorder recorder;
  ShallowGuide guide;
  Por::Util::WalkUnit(*With(Array(List(I32(1))), "t", Composite("x", Nil())), guide, recorder);
  EXPECT_EQ(recorder.events, (Events{"U", "A", "T:t", "U", "C", "E", "E"}));
}

TEST(UnitWalker, ExceptionOfTheWalkerEndsTheWalk) {
  struct Throwing : Recorder {
    void Int32(int) override { throw Common::Error(0xFA0001, Common::SourceLocation{}); }
  } walker;
  Por::Util::WalkValueFirstGuide guide;
  EXPECT_THROW(Por::Util::WalkUnit(*Array(List(U8(1), I32(2), U8(3))), guide, walker), Common::Error);
  EXPECT_EQ(walker.events, (Events{"U", "A", "U", "u8:1", "E", "U"}));
}

// Walking any tree into the building walker rebuilds an equal tree.
TEST(UnitWalker, BuildingWalkerRebuildsTheTree) {
  const UnitPtr tree = With(Composite("a", Array(List(I32(1), With(Str(u"s"), "k", Nil()))), "b",
                                      Composite("c", Dbl(0.5), "d", BlobOf({1, 2})), "e", Err(Common::Error())),
                            "Is", Str(u"T"));
  UnitAccumulator accumulator(Factory());
  Por::Util::UnitBuildingWalker walker(accumulator);
  Por::Util::WalkValueFirstGuide guide;
  Por::Util::WalkUnit(*tree, guide, walker);
  const UnitPtr rebuilt = accumulator.TakeUnit();
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(Por::Util::IsEqual(*tree, *rebuilt)) << Describe(*rebuilt);
}

// ---------------------------------------------------------------------------------------------------------
// Accumulator.

std::string Take(UnitAccumulator& accumulator) {
  const UnitPtr unit = accumulator.TakeUnit();
  return unit ? Describe(*unit) : "none";
}

TEST(UnitAccumulator, RootsAndResults) {
  UnitAccumulator a(Factory());
  EXPECT_EQ(Take(a), "none");  // before any EndUnit
  a.Nil();
  a.EndUnit();
  EXPECT_EQ(Take(a), "nil");
  EXPECT_EQ(Take(a), "none");  // taken already

  a.String(u"a");
  a.String(u"b");  // a second value for a finished root is ignored
  a.EndUnit();
  EXPECT_EQ(Take(a), "'a'");

  a.Nil();
  a.String(u"x");  // the root's nil is replaced
  a.EndUnit();
  EXPECT_EQ(Take(a), "'x'");

  a.Int32(1);
  a.EndUnit();
  a.EndUnit();  // an EndUnit on a fresh root drops the result not yet taken
  EXPECT_EQ(Take(a), "none");

  a.Int32(1);
  a.EndUnit();
  a.Int32(2);
  a.EndUnit();
  EXPECT_EQ(Take(a), "2");  // only the last root is held
}

TEST(UnitAccumulator, ArraysCompositesAndTraits) {
  UnitAccumulator a(Factory());
  a.BeginArray();
  a.String(u"a");
  a.EndUnit();
  a.String(u"b");
  a.EndUnit();
  a.EndUnit();
  EXPECT_EQ(Take(a), "['a','b',]");

  // The worked example, with the same trait sent twice: held once.
  a.BeginComposite();
  a.BeginProperty("a");
  a.Int32(5);
  a.EndUnit();
  a.BeginTrait("Is");
  a.String(u"X");
  a.EndUnit();
  a.BeginTrait("Is");
  a.String(u"X");
  a.EndUnit();
  a.EndUnit();
  EXPECT_EQ(Take(a), "(a:5,){Is='X',}");
}

// Builds a composite whose property p goes through the given value events twice.
template <class First, class Second>
std::string PropertyTwice(First first, Second second) {
  UnitAccumulator a(Factory());
  a.BeginComposite();
  a.BeginProperty("p");
  first(a);
  a.BeginTrait("k");
  a.Bool(true);
  a.EndUnit();
  a.EndUnit();
  a.BeginProperty("p");
  second(a);
  a.EndUnit();
  a.EndUnit();
  return Take(a);
}

TEST(UnitAccumulator, AnExistingPropertyIsUpdatedInPlace) {
  // A scalar keeps its traits and takes the new value.
  EXPECT_EQ(PropertyTwice([](UnitAccumulator& a) { a.Int32(1); }, [](UnitAccumulator& a) { a.Int32(2); }),
            "(p:2{k=1,},)");
  // A nil is replaced by a new property (its traits go with it).
  EXPECT_EQ(PropertyTwice([](UnitAccumulator& a) { a.Nil(); }, [](UnitAccumulator& a) { a.Int32(2); }), "(p:2,)");
  // Another kind of scalar is refused by the assignment.
  try {
    PropertyTwice([](UnitAccumulator& a) { a.String(u"s"); }, [](UnitAccumulator& a) { a.Bool(true); });
    FAIL();
  } catch (const Common::Error& e) {
    EXPECT_EQ(e.GetCode(), 0xFA0011u);
  }
  // An existing composite keeps its properties and takes the new ones.
  EXPECT_EQ(PropertyTwice(
                [](UnitAccumulator& a) {
                  a.BeginComposite();
                  a.BeginProperty("x");
                  a.Int32(1);
                  a.EndUnit();
                },
                [](UnitAccumulator& a) {
                  a.BeginComposite();
                  a.BeginProperty("y");
                  a.Int32(2);
                  a.EndUnit();
                }),
            "(p:(x:1,y:2,){k=1,},)");
}

void Elements(UnitAccumulator& a, std::vector<int> values) {
  a.BeginArray();
  for (int v : values) {
    a.Int32(v);
    a.EndUnit();
  }
}

TEST(UnitAccumulator, AnExistingArrayIsUpdatedElementByElement) {
  auto first = [](UnitAccumulator& a) { Elements(a, {1, 2}); };
  EXPECT_EQ(PropertyTwice(first, [](UnitAccumulator& a) { Elements(a, {7}); }), "(p:[7,2,]{k=1,},)");
  EXPECT_EQ(PropertyTwice(first, [](UnitAccumulator& a) { Elements(a, {7, 8, 9}); }), "(p:[7,8,9,]{k=1,},)");
  // An existing property that is not an array keeps its unit; the elements are dropped.
  EXPECT_EQ(PropertyTwice([](UnitAccumulator& a) { a.Int32(4); }, [](UnitAccumulator& a) { Elements(a, {7}); }),
            "(p:4{k=1,},)");
  // Only the first level is updated element by element: inside an existing element, elements are appended.
  EXPECT_EQ(PropertyTwice(
                [](UnitAccumulator& a) {
                  a.BeginArray();
                  Elements(a, {1});
                  a.EndUnit();
                },
                [](UnitAccumulator& a) {
                  a.BeginArray();
                  Elements(a, {5});
                  a.EndUnit();
                }),
            "(p:[[1,5,],]{k=1,},)");
}

TEST(UnitAccumulator, RefusedStreams) {
  auto code = [](auto events) {
    UnitAccumulator a(Factory());
    try {
      events(a);
    } catch (const Common::Error& e) {
      return e.GetCode();
    }
    return 0u;
  };
  // A property without a value.
  EXPECT_EQ(code([](UnitAccumulator& a) {
              a.BeginComposite();
              a.BeginProperty("p");
              a.EndUnit();
            }),
            0xFA000Bu);
  // A property of a unit that is not a composite, or of no unit yet.
  EXPECT_EQ(code([](UnitAccumulator& a) {
              a.Int32(1);
              a.BeginProperty("p");
            }),
            0xFA000Au);
  EXPECT_EQ(code([](UnitAccumulator& a) { a.BeginProperty("p"); }), 0xFA000Au);
  EXPECT_EQ(code([](UnitAccumulator& a) {
              a.BeginTrait("t");
              a.Nil();
              a.EndUnit();
            }),
            0xFA000Au);
}

}  // namespace
