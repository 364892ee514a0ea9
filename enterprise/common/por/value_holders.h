#pragma once

// The unit implementation: one Por::Object<Holder> per kind, a holder of the kind's value followed by the
// unit's trait set, in a single allocation.

#include <utility>

#include "enterprise/common/por/array_value_holder.h"
#include "enterprise/common/por/composite_value_holder.h"
#include "enterprise/common/por/traits_holder.h"
#include "enterprise/common/por/unit.h"

namespace Por {

class NilValueHolder final : public Construction::NilValue {};

template <class T>
class ScalarValueHolder final : public Construction::ScalarValue<T> {
 public:
  explicit ScalarValueHolder(T value) : value_(value) {}
  T Get() const override { return value_; }
  void Set(T value) override { value_ = value; }

 private:
  T value_;
};

// Blob, GUID and string values are copied in; an error value shares the argument's record chain (Set never
// copies a chain: the deep copy of CreateError is the factory's business).
template <class T>
class ComplexValueHolder final : public Construction::ComplexValue<T> {
 public:
  explicit ComplexValueHolder(const T& value) : value_(value) {}
  explicit ComplexValueHolder(T&& value) : value_(std::move(value)) {}
  const T& Get() const override { return value_; }
  void Set(const T& value) override {
    if (&value != &value_) value_ = value;
  }

 private:
  T value_;
};

template <class Holder>
class Object final : public Construction::Unit {
 public:
  template <class... Args>
  explicit Object(Args&&... args) : holder_(std::forward<Args>(args)...) {}
  // The members go in reverse order: the trait set (with every trait and its value) first, then the value.
  ~Object() override = default;

  void Accept(View::UnitReader& visitor) const override { visitor.Visit(holder_); }
  void Accept(Modification::UnitWriter& visitor) override { visitor.Visit(holder_); }
  void Accept(Construction::UnitBuilder& visitor) override { visitor.Visit(holder_); }
  const View::Traits& GetTraits() const override { return traits_; }
  Construction::Traits& GetTraits() override { return traits_; }

  const Holder& GetHolder() const { return holder_; }
  Holder& GetHolder() { return holder_; }

 private:
  Holder holder_;
  TraitsHolder traits_;
};

}  // namespace Por
