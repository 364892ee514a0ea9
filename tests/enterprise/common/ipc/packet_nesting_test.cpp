// The probe a request is checked with before it is sent refuses exactly what the packet writer refuses,
// with the same error, for elements, trait blocks and Por units.
#include <gtest/gtest.h>

#include <functional>

#include "core/xml/xml.h"
#include "enterprise/common/ipc/request_impl.h"
#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/serialize/unit_serialization.h"
#include "enterprise/serialize/packet_nesting.h"
#include "enterprise/serialize/xml_serializer.h"
#include "tests/enterprise/common/por/por_test_support.h"

namespace {

using Script = std::function<void(Serialization::Serializer&)>;

// What the script raises (code 0: nothing), written after the request's own element was opened.
Common::Error Outcome(Serialization::Serializer& writer, const Script& script) {
  // Only Common::Error is turned into a value; another exception type would escape and fail the
  // test.
  try {
    script(writer);
  } catch (const Common::Error& error) {
    return error;
  }
  return {};
}

// Opens the given number of elements by recursion and runs the callback in the innermost one; with
// 0 it runs in the current element. If the callback throws, the Close calls are skipped and the
// scopes are left by unwinding.
void Nest(Serialization::Serializer& s, uint32_t open, const std::function<void()>& inside) {
  if (open == 0) return inside();
  ElementScope scope(s, ElementDescriptor("e"));
  Nest(s, open - 1, inside);
  scope.Close();
}

// Builds a unit of the given depth: Nil alone counts as 1, and each further step wraps the unit in
// a one-item array. Chain(3) is an array holding an array holding Nil.
Por::Construction::UnitPtr Chain(uint32_t depth) {
  Por::Construction::UnitPtr unit = portest::Nil();
  for (uint32_t i = 1; i < depth; ++i) unit = portest::Array(portest::List(std::move(unit)));
  return unit;
}

TEST(PacketNestingProbe, RefusesWhatThePacketWriterRefuses) {
  // Inside the root and the request's element, `open` more elements put a value at level open + 3.
  const uint32_t top = kMaxXmlDepth - 3;
  // A trait block needs two levels below its element. With the element at level open + 3, open =
  // top - 2 puts it at kMaxXmlDepth - 2 and the block just fits, while top - 1 goes one level
  // over.
  const TypeTraitsList traits = Serialization::MakeTypeTraits("T");
  // These own the units while the scripts below hold raw pointers to them, so they must outlive
  // the case table.
  const Por::Construction::UnitPtr fits = Chain(Por::Util::kMaxBlobDepth);
  const Por::Construction::UnitPtr tooDeep = Chain(Por::Util::kMaxBlobDepth + 1);
  struct Case {
    const char* what;
    Script script;
    uint32_t code;
  };
  // The returned script copies its captures because the factory's parameters are gone when it
  // runs. The inner lambda may capture by reference, since Nest calls it before returning.
  auto value = [](uint32_t open, TypeTraitsList t) {
    return [=](Serialization::Serializer& s) { Nest(s, open, [&] { s.WriteUInt32(ElementDescriptor("v", 0, t), 1); }); };
  };
  auto unit = [](uint32_t open, const Por::View::Unit* u) {
    return [=](Serialization::Serializer& s) { Nest(s, open, [&] { Por::Serialization::WriteUnit(s, u); }); };
  };
  auto ended = [&](uint32_t open) {  // an end that brings trait lists its begin lacked
    return [=](Serialization::Serializer& s) {
      Nest(s, open, [&] {
        s.BeginElement(ElementDescriptor("x"));
        s.EndElement(ElementDescriptor("x", 0, traits));
      });
    };
  };
  // The cases come in pairs around each limit. The unit that is too deep is written with open = 0,
  // so its refusal comes from the unit's own depth and has a different code from the element
  // nesting errors.
  const Case cases[] = {
      {"value at the deepest level", value(top, nullptr), 0},
      {"value one deeper", value(top + 1, nullptr), 0x9C0002},
      {"trait block at the deepest level", value(top - 2, traits), 0},
      {"trait block one deeper", value(top - 1, traits), 0x9C0002},
      {"no unit at the deepest level", unit(top, nullptr), 0},
      {"no unit one deeper", unit(top + 1, nullptr), 0x9C0002},
      {"deepest unit at the deepest level", unit(top, fits.get()), 0},
      {"unit one too deep", unit(0, tooDeep.get()), 0xFA0021},
      {"trait block added at the end", ended(top - 1), 0x9C0002},
      {"trait block added at the end, fitting", ended(top - 2), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writer and probe are fresh for each case, so nesting left by a refused script cannot affect
    // the next one.
    Serialization::XMLPacketSerializer writer(2, 0xFFFFFFFF);
    ElementScope request(writer, ElementDescriptor("request_DemoManager_Touch"));
    const Common::Error written = Outcome(writer, c.script);
    request.Close();
    // No request element is opened on the probe; its starting level has to account for the root
    // and the request element that the real writer has open.
    Serialization::PacketNestingProbe probe(Binding::Detail::kArgumentLevel);
    const Common::Error probed = Outcome(probe, c.script);
    EXPECT_EQ(written.GetCode(), c.code);
    EXPECT_EQ(probed.GetCode(), c.code);
    if (c.code == 0) continue;
    // Equal codes are not enough: text, function and line must match too, so a caller cannot tell
    // which of the two refused.
    EXPECT_EQ(std::u16string(probed.GetText()), std::u16string(written.GetText()));
    EXPECT_STREQ(probed.GetRecord()->function, written.GetRecord()->function);
    EXPECT_EQ(probed.GetRecord()->line, written.GetRecord()->line);
  }
}

}  // namespace
