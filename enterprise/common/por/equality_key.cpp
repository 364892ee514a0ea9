#include "enterprise/common/por/equality_key.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/random.h>

#include "enterprise/common/por/item_processor.h"
#include "enterprise/common/por/trait_holder.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/value_type_index.h"

namespace Por {
namespace Detail {

namespace {

using Record = Common::ErrorRecord;

// Drawn once per process. Keys are only ever compared within one process, so no result depends on it; it
// makes which values share a key differ from one process to the next (a seed, not a defence: see the
// header).
std::uint64_t ProcessSecret() {
  static const std::uint64_t secret = [] {
    std::uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
      std::random_device device;
      value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
    return value;
  }();
  return secret;
}

// One field as the error order reads it: its UTF-16 text, else its 8-bit text, else its number.
std::uint64_t FieldHash(const Record& record, const char* name) {
  if (const char16_t* wide = record.type->GetWideField(&record, name)) {
    std::size_t length = 0;
    while (wide[length] != 0) ++length;
    return HashBytes(wide, length * sizeof(char16_t), 'W');
  }
  if (const char* ansi = record.type->GetAnsiField(&record, name)) return HashBytes(ansi, std::strlen(ansi), 'A');
  return Combine('N', record.type->GetNumberField(&record, name));
}

// The fields named before the last comma of the record's list, in list order; a record without a list
// differs from every record with one.
std::uint64_t FieldsHash(const Record& record) {
  const char* list = record.type->GetFieldNames(&record);
  if (list == nullptr) return 0x6A09E667F3BCC908ULL;
  std::uint64_t hash = 0xBB67AE8584CAA73BULL;
  std::string name;
  for (const char* comma = std::strchr(list, ','); comma != nullptr; comma = std::strchr(list, ',')) {
    name.assign(list, static_cast<std::size_t>(comma - list));
    hash = Combine(Combine(hash, HashBytes(name.data(), name.size())), FieldHash(record, name.c_str()));
    list = comma + 1;
  }
  return hash;
}

// Equal errors have the same codes down their chains (an empty error, like a record of code 0, ends a
// chain) and, record by record, the same fields.
std::uint64_t ErrorHash(const Common::Error& error) {
  std::uint64_t hash = 0;
  for (const Record* record = error.GetRecord(); record != nullptr && record->code != 0; record = record->reason) {
    hash = Combine(Combine(hash, record->code), FieldsHash(*record));
  }
  return hash;
}

class KeyMaker {
 public:
  void operator()(const View::NilValue&) { Put(kNilKind, 0); }
  template <class T>
  void operator()(const View::ScalarValue<T>& value) {
    Put(KindOf<T>(), static_cast<std::uint64_t>(value.Get()));
  }
  void operator()(const View::ScalarValue<double>& value) {
    const double number = value.Get();
    if (std::isnan(number)) {
      key_.unique = true;
      return;
    }
    std::uint64_t bits = 0;
    if (number != 0) std::memcpy(&bits, &number, sizeof bits);  // -0.0 equals +0.0
    Put(kDoubleKind, bits);
  }
  void operator()(const View::BlobValue& value) {
    Put(kBlobKind, HashBytes(value.Get().data(), value.Get().size()));
  }
  void operator()(const View::GuidValue& value) { Put(kGuidKind, HashBytes(&value.Get(), sizeof(Guid))); }
  void operator()(const View::StringValue& value) {
    Put(kStringKind, HashBytes(value.Get().data(), value.Get().size() * sizeof(char16_t)));
  }
  void operator()(const View::ErrorValue& value) { Put(kErrorKind, ErrorHash(value.Get())); }
  void operator()(const View::ArrayValue& array) {
    key_.hash = Combine(kArrayKind, 0);
    auto element =
        MakeProcessor<const View::Unit>([this](const View::Unit& unit) { return Include(0, UnitKey(unit)); });
    array.ForEach(element);
  }
  void operator()(const View::CompositeValue& composite) {
    key_.hash = Combine(kCompositeKind, 0);
    auto property = MakeProcessor<const View::Property>([this](const View::Property& p) {
      return Include(HashText(p.GetName().GetText()), UnitKey(p.GetUnit()));
    });
    composite.ForEach(property);
  }

  EqualityKey Get() const { return key_; }

 private:
  template <class T>
  static constexpr std::uint32_t KindOf() {
    if constexpr (std::is_same_v<T, bool>) return kBoolKind;
    else if constexpr (std::is_same_v<T, unsigned char>) return kUInt8Kind;
    else if constexpr (std::is_same_v<T, signed char>) return kInt8Kind;
    else if constexpr (std::is_same_v<T, unsigned short>) return kUInt16Kind;
    else if constexpr (std::is_same_v<T, short>) return kInt16Kind;
    else if constexpr (std::is_same_v<T, unsigned int>) return kUInt32Kind;
    else if constexpr (std::is_same_v<T, int>) return kInt32Kind;
    else if constexpr (std::is_same_v<T, unsigned long long>) return kUInt64Kind;
    else return kInt64Kind;
  }
  void Put(std::uint32_t kind, std::uint64_t value) { key_.hash = Combine(kind, value); }
  // One item of a container; a unique item makes the container unique and ends the walk.
  bool Include(std::uint64_t name, const EqualityKey& item) {
    if (item.unique) {
      key_.unique = true;
      return true;
    }
    key_.hash = Combine(Combine(key_.hash, name), item.hash);
    return false;
  }

  EqualityKey key_;
};

}  // namespace

std::uint64_t HashBytes(const void* bytes, std::size_t count, std::uint64_t seed) {
  // FNV-1a over the bytes from the process's own basis, then mixed with the seed.
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ ProcessSecret();
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ p[i]) * 0x100000001b3ULL;
  return Combine(seed, hash);
}

std::uint64_t HashText(const char* text) { return text == nullptr ? 0 : HashBytes(text, std::strlen(text)); }

std::uint64_t Combine(std::uint64_t seed, std::uint64_t value) {
  // The finaliser of splitmix64 over the pair, the seed first mixed with the process's secret.
  std::uint64_t x = (seed ^ ProcessSecret()) * 0x9E3779B97F4A7C15ULL + value + 0x632BE59BD9B4E019ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

EqualityKey ValueKey(const View::Unit& unit) {
  KeyMaker maker;
  View::Detail::UnitVisitorAdaptor<KeyMaker> adaptor(maker);
  unit.Accept(adaptor);
  return maker.Get();
}

// Equal trait sets hold the same (name, value) pairs, each trait having a partner of its name and an equal
// value both ways, though one set may hold a pair more than once: the pairs go into the hash without repeats,
// in an order of their own. A trait whose value is unique has no partner in another unit.
EqualityKey UnitKey(const View::Unit& unit) {
  EqualityKey key = ValueKey(unit);
  if (key.unique) return key;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  auto trait = MakeProcessor<const View::Trait>([&](const View::Trait& t) {
    const EqualityKey value = TraitValueKey(t);
    if (value.unique) return key.unique = true;
    pairs.emplace_back(HashText(t.GetName().GetText()), value.hash);
    return false;
  });
  unit.GetTraits().ForEach(trait);
  if (key.unique || pairs.empty()) return key;
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  for (const auto& [name, value] : pairs) key.hash = Combine(Combine(key.hash, name), value);
  return key;
}

EqualityKey TraitValueKey(const View::Trait& trait) {
  if (const auto* holder = dynamic_cast<const TraitHolder*>(&trait)) return holder->GetValueKey();
  return UnitKey(trait.GetValue());
}

EqualityKey TraitKey(const View::Trait& trait) {
  const EqualityKey value = TraitValueKey(trait);
  return {Combine(HashText(trait.GetName().GetText()), value.hash), value.unique};
}

int TraitOrder(const View::Trait& a, const View::Trait& b) {
  if (const int byName = CompareNames(a.GetName(), b.GetName())) return byName < 0 ? -1 : 1;
  return Util::Compare(a.GetValue(), b.GetValue());
}

}  // namespace Detail
}  // namespace Por
