#pragma once

// Equality of units. Values of different kinds are never equal (an int32 5 is not an int64 5); doubles
// compare as IEEE 754 (a NaN equals nothing, -0.0 equals +0.0); errors are equal when their order gives 0.
// None of these raises an error.

#include "enterprise/common/por/unit.h"

namespace Por {
namespace Util {

// The full equality: true for the same object (nothing is read then); otherwise equal traits and then
// equal values. Recursive over elements, property units and trait values.
bool IsEqual(const View::Unit& a, const View::Unit& b);

// The values alone; the traits of a and b are not looked at.
bool IsValueEqual(const View::Unit& a, const View::Unit& b);

// Every trait of a is matched by a trait of b with the same name and an equal value (IsEqual).
bool AreTraitsIncluded(const View::Unit& a, const View::Unit& b);
// Inclusion both ways.
bool AreTraitsEqual(const View::Unit& a, const View::Unit& b);

// Same length and, position by position, equal elements.
bool AreArraysEqual(const View::ArrayValue& a, const View::ArrayValue& b);
// The same property names and, name by name, equal units.
bool AreCompositesEqual(const View::CompositeValue& a, const View::CompositeValue& b);

}  // namespace Util
}  // namespace Por
