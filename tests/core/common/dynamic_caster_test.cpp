#include "core/common/dynamic_caster.h"

#include <gtest/gtest.h>

namespace {

struct Probe : virtual Common::DynamicCaster {
  ~Probe() override = default;
  virtual int Answer() = 0;
};

struct Answering : Probe, virtual Common::DynamicCasterImpl {
  Answering() { RegisterCast(Common::CastName<Probe>(), static_cast<Probe*>(this)); }
  int Answer() override { return 42; }
};

TEST(DynamicCaster, AnswersRegisteredNamesOnly) {
  Answering object;
  Common::DynamicCaster& caster = object;
  EXPECT_STREQ(Common::CastName<Probe>(), "PN12_GLOBAL__N_15ProbeE");
  auto* probe = static_cast<Probe*>(caster.Cast(Common::CastName<Probe>()));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->Answer(), 42);
  EXPECT_EQ(caster.Cast("PN3Por13Serialization18PorAwareSerializerE"), nullptr);
  EXPECT_EQ(caster.Cast(nullptr), nullptr);
}

TEST(DynamicCaster, SecondRegistrationWinsAndNullsAreIgnored) {
  Answering object;
  int first = 0, second = 0;
  object.RegisterCast("PN1X1IE", &first);
  object.RegisterCast("PN1X1IE", &second);
  object.RegisterCast("PN1X1IE", nullptr);
  object.RegisterCast(nullptr, &first);
  EXPECT_EQ(object.Cast("PN1X1IE"), &second);
}

// Hosts call through slot positions: the two destructors first, then Cast.
TEST(DynamicCaster, CastIsTheThirdSlot) {
  Answering object;
  Common::DynamicCaster* caster = &object;
  auto table = *reinterpret_cast<void* const* const*>(caster);
  using CastSlot = void* (*)(Common::DynamicCaster*, const char*);
  auto cast = reinterpret_cast<CastSlot>(table[2]);
  EXPECT_EQ(cast(caster, Common::CastName<Probe>()), static_cast<Probe*>(&object));
}

}  // namespace
