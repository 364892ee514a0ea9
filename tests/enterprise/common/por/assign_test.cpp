// Assignment: values copied in place, and every refused assignment leaving the destination unchanged.

#include <gtest/gtest.h>

#include "enterprise/common/por/array_access.h"
#include "enterprise/common/por/assign.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_util.h"
#include "tests/enterprise/common/por/por_test_support.h"

namespace {

using namespace portest;

// Both pointers are dereferenced, so neither may be null.
void Assign(const UnitPtr& destination, const UnitPtr& source) { Por::Util::Assign(*destination, *source, Factory()); }

TEST(UnitAssign, Values) {
  struct Case {
    UnitPtr destination, source;
    const char* after;
  };
  // Composites merge: a property the source lacks keeps its value, as b does here. Arrays are
  // replaced whole, so three integers can give way to one string, although a plain unit may not
  // change its kind.
  Case cases[] = {
      {I32(3), I32(7), "7"},
      {Nil(), Nil(), "nil"},
      {With(Str(u"a"), "k", Bool(true)), Str(u"b"), "'b'{k=1,}"},  // the destination keeps its traits
      {Composite("a", I32(1), "b", I32(2)), Composite("a", I32(5)), "(a:5,b:2,)"},
      {Array(List(I32(1), I32(2), I32(3))), Array(List(Str(u"x"))), "['x',]"},
      {Composite("a", Array(List(I32(1)))), Composite("a", Array(List(With(Nil(), "t", I8(1))))), "(a:[nil{t=1,},],)"},
      {BlobOf({1}), BlobOf({2, 3}), "blob2"},
      {Err(Common::Error()), Err(Common::Error(0x40002, Common::SourceLocation{})), "err262146"},
  };
  for (Case& c : cases) {
    Assign(c.destination, c.source);
    EXPECT_EQ(Describe(*c.destination), c.after);
  }
  // The destination's trait needs no partner in the source; the source's trait needs one.
  const UnitPtr withTrait = With(I32(1), "Is", Str(u"T"));
  Assign(withTrait, With(I32(2), "Is", Str(u"T")));
  EXPECT_EQ(Describe(*withTrait), "2{Is='T',}");
}

TEST(UnitAssign, RefusalsLeaveTheDestinationUnchanged) {
  struct Case {
    UnitPtr destination, source;
    std::uint32_t code;
  };
  // The codes separate three refusals: 0xFA0011 for differing kinds, even between signed and
  // unsigned of one width, 0xFA0010 for a source property the destination lacks, and 0xFA0012 for
  // a source trait without an equal one in the destination.
  Case cases[] = {
      {I32(3), I64(7), 0xFA0011},
      {I32(3), U32(7), 0xFA0011},
      {Nil(), Str(u"x"), 0xFA0011},
      {Composite("a", I32(1), "b", I32(2)), Composite("a", I32(5), "c", I32(6)), 0xFA0010},
      {I32(3), With(I32(7), "Is", Str(u"T")), 0xFA0012},
      {With(I32(3), "Is", Str(u"U")), With(I32(7), "Is", Str(u"T")), 0xFA0012},
      // A misfit deep inside: nothing changes, not even the properties before it.
      {Composite("a", I32(1), "b", Array(List(I32(1))), "z", Composite("q", Str(u"s"))),
       Composite("a", I32(9), "b", Array({}), "z", Composite("q", Bool(true))), 0xFA0011},
      {Composite("a", I32(1), "z", Composite("q", Str(u"s"))),
       Composite("a", I32(9), "z", Composite("q", With(Str(u"t"), "k", Nil()))), 0xFA0012},
      {Composite("a", I32(1), "z", Composite("q", Str(u"s"))), Composite("a", I32(9), "z", Composite("r", Nil())),
       0xFA0010},
  };
  for (Case& c : cases) {
    // The copy has to be taken before the attempt, since the destination is assigned in place. In
    // the nested cases a fits and could become 9, yet it must still be 1 after the refusal further
    // on.
    const UnitPtr before = Por::Util::CopyUnit(*c.destination, Factory());
    try {
      Assign(c.destination, c.source);
      // This records a failure without leaving the loop, so the comparison below and the remaining
      // cases still run.
      ADD_FAILURE() << Describe(*c.source);
    } catch (const Por::ModuleError& e) {
      EXPECT_EQ(e.GetCode(), c.code);
      EXPECT_EQ(e.GetNumberField("TraceLevel"), 1u);
    }
    EXPECT_TRUE(Por::Util::IsEqual(*before, *c.destination)) << Describe(*c.destination);
  }
}

TEST(UnitAssign, ErrorTextsAndLocations) {
  try {
    Assign(I32(1), I64(1));
    FAIL();
  } catch (const Common::Error& e) {
    EXPECT_EQ(e.GetText(), u"POR: Cannot assign units of different types.");
    // File, function and line are compared as fixed values carried by the error, so a change to
    // the location recorded there has to be repeated here.
    EXPECT_STREQ(e.GetRecord()->file, "enterprise/common/por/assign");
    EXPECT_STREQ(e.GetRecord()->function, "Apply");
    EXPECT_EQ(e.GetRecord()->line, 178u);
  }
}

// A source that lies inside the destination, or is the destination.
TEST(UnitAssign, SourceInsideTheDestination) {
  UnitPtr destination = Composite("a", Array(List(Composite("a", Array(List(I32(7)))))));
  const Por::View::Property* a = Por::Util::FindProperty(
      *[&]() -> const Por::View::CompositeValue* {
        const Por::View::CompositeValue* found = nullptr;
        // A unit hands out its value through a visitor. Just the composite overload is replaced,
        // so found stays null for another kind. A local class cannot use the enclosing function's
        // variables, hence the pointer to the result.
        struct Get : Por::View::NullVisitor {
          const Por::View::CompositeValue** out;
          void Visit(const Por::View::CompositeValue& c) override { *out = &c; }
          using Por::View::NullVisitor::Visit;
        } get;
        get.out = &found;
        destination->Accept(get);
        return found;
      }(),
      "a");
  const Por::View::Unit* inner = Por::GetArrayElement(a->GetUnit(), 0);
  // The source sits in the very array that this assignment replaces, so its contents must outlive
  // the old elements. The outer (a:[(a:[7,],),],) becomes (a:[7,],), and inner is not used again.
  Por::Util::Assign(*destination, *inner, Factory());
  EXPECT_EQ(Describe(*destination), "(a:[7,],)");

  const UnitPtr self = Array(List(I32(1), I32(2)));
  // Emptying the destination before reading the source would lose both elements here.
  Por::Util::Assign(*self, *self, Factory());
  EXPECT_EQ(Describe(*self), "[1,2,]");
}

}  // namespace
