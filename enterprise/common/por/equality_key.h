#pragma once

// Keys that let a lookup find the units equal to a given one without comparing it with every candidate:
// two units that are equal have the same key, so a lookup (partner_index.h) compares only the units of its
// key's bucket, and still confirms each with the equality itself. A unit holding a NaN double anywhere (in
// its value, an element, a property unit or a trait value) equals no unit but itself; its key says so
// (unique), and a lookup then finds it only as itself. The keys rest on what every unit tree of the library
// keeps: no unit belongs to two trees, so two distinct units never share an element, a property or a trait.
//
// What a key covers: everything the equality compares, and nothing it ignores. Scalars, blobs, GUIDs and
// strings by their values (-0.0 and +0.0 alike); an error by its chain as the error order reads it: each
// record's code down to the end of the chain (a record of code 0 ends it as no record does), and each
// record's fields named before the last comma of its field-name list, with the field's UTF-16 text, else its
// 8-bit text, else its number (message texts, line tags, source locations and the last listed field take no
// part); arrays by their elements' keys in order; composites by their property names and units' keys in
// name order (not by insertion order, nor by the names' hashes); a unit's traits by the set of their names
// and values' keys, each pair once however often the set holds it. A unit's key does not depend on whether
// it is a holder of the library or a copy of it.
//
// The hashes (a seeded FNV-1a over bytes, a splitmix64 finaliser to combine) start from a value drawn once
// per process, so a key means nothing outside the process that made it and which values share a key differs
// from one process to the next. That value is a seed, not the key of a hash made to withstand someone who
// studies it: nothing relies on a peer being unable to make units whose keys collide. What bounds the cost
// of such units is the ordered search within a bucket (partner_index.h).

#include <cstddef>
#include <cstdint>

#include "enterprise/common/por/unit.h"

namespace Por {
namespace Detail {

struct EqualityKey {
  std::uint64_t hash = 0;
  // The unit can only be equal to itself (the hash means nothing then).
  bool unique = false;
};

// Agrees for units that Util::IsEqual finds equal.
EqualityKey UnitKey(const View::Unit& unit);
// Agrees for units that Util::IsValueEqual finds equal; the unit's own traits take no part.
EqualityKey ValueKey(const View::Unit& unit);
// UnitKey of the trait's value; the library's trait holders work it out once.
EqualityKey TraitValueKey(const View::Trait& trait);

// The key of a trait: its name and its value's key; unique when the value's is. Its hash is the trait's
// bucket wherever traits are indexed: equal traits share it.
EqualityKey TraitKey(const View::Trait& trait);
// The order of two traits whose keys agree: by name, then by the values' full order (Util::Compare).
int TraitOrder(const View::Trait& a, const View::Trait& b);

std::uint64_t HashBytes(const void* bytes, std::size_t count, std::uint64_t seed = 0);
std::uint64_t HashText(const char* text);
std::uint64_t Combine(std::uint64_t seed, std::uint64_t value);

}  // namespace Detail
}  // namespace Por
