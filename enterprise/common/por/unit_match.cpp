/*
 * Decides whether a source unit fits a pattern unit, where the pattern's traits name operators and
 * its value or properties supply the rest of the test. MatchUnit compares types, looks up each
 * pattern trait by name in a table, calls the handler with the source and the trait's value, and
 * then matches the pattern's properties. The Not and Or handlers and the property step call
 * MatchUnit again, so recursion follows the nesting of the pattern. A source that does not fit
 * gives false, while an unregistered operator name or an operand refused by its handler's check
 * throws.
 */
#include "enterprise/common/por/unit_match.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/common/message.h"
#include "core/common/messages.h"
#include "core/common/text.h"
#include "enterprise/common/por/array_access.h"
#include "enterprise/common/por/const_data_accessor.h"
#include "enterprise/common/por/equality_key.h"
#include "enterprise/common/por/partner_index.h"
#include "enterprise/common/por/lookup_thresholds.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_util.h"
#include "enterprise/common/por/value_type_index.h"

namespace Por {

namespace {

constexpr char kSource[] = "enterprise/common/por/unit_match";

// The pattern errors carry the plain text record, not the Por one.
[[noreturn]] void Fail(Common::MessageRef message, std::uint64_t lineTag, const char* function, std::uint32_t line,
                       const std::vector<std::u16string>& arguments = {}) {
  // A message without text stays null and is not formatted. The buffer is declared at function
  // level because text may point into it until the Error has been built.
  const char16_t* text = Common::GetMessageText(message);
  std::u16string formatted;
  if (!arguments.empty() && text != nullptr) text = Common::FormatText(formatted, text, arguments).c_str();
  throw ModuleError(Common::Error(kErrorPattern, text, Common::SourceLocation{lineTag, kSource, function, line}));
}

bool IsKind(const View::Unit& unit, std::uint32_t kind) { return Util::GetValueTypeIndex(unit) == kind; }

// Null means another kind and leaves the choice to the caller: an operand that is no string raises
// an error, a source that is none simply does not match.
const String* StringOf(const View::Unit& unit) {
  return IsKind(unit, kStringKind) ? &Util::GetStringValue(unit) : nullptr;
}

// The refused argument is the one Compare result that fails: -1 for GreaterEqual, 1 for LessEqual,
// so 5 against 5 (0) passes both. The type test comes first because Compare also orders different
// kinds, by kind index, and a nil would count as less than a number. A NaN on either side gives 1,
// which passes GreaterEqual and fails LessEqual.
bool Ordered(const View::Unit& source, const View::Unit& operand, int refused) {
  return Util::IsSameType(source, operand) && Util::Compare(source, operand) != refused;
}

// When reached through MatchUnit, the source has already been found to be of the pattern's type,
// so this accepts any value of that type, not any unit.
bool AnyValuePattern(const View::Unit&, const View::Unit&) { return true; }

// Both ends belong to the range. With From 3 and To 7, a source of 3 gives 0 against From and a
// source of 7 gives 0 against To, so both match; 8 gives 1 against To and fails.
bool BetweenPattern(const View::Unit& source, const View::Unit& operand) {
  const Util::ConstDataAccessor bounds(&operand);
  const View::Unit& to = bounds.Child("To").GetUnit();
  const View::Unit& from = bounds.Child("From").GetUnit();
  // ValidateBetweenPattern
  if (!Util::IsSameType(from, to)) {
    // Raised before the source is examined, so bounds of different types are an error whatever the
    // source is.
    Fail(Common::Msg::POR_RANGE_INCLUSION_FAILED, 0x7E2B95D04C1A3F68, "ValidateBetweenPattern", 60);
  }
  // The bounds share one type by now, so testing the source against To covers From as well.
  if (!Util::IsSameType(source, to)) return false;
  if (Util::Compare(source, from) == -1) return false;
  return Util::Compare(source, to) != 1;
}

// Traits of the two units play no part here, unlike in the ordering handlers, where Compare lets
// them break a tie.
bool EqualValuePattern(const View::Unit& source, const View::Unit& operand) {
  return Util::IsValueEqual(source, operand);
}
// Traits count when the values tie: a source 5 carrying a trait gives 1 against a plain 5 and so
// is greater.
bool GreaterPattern(const View::Unit& source, const View::Unit& operand) {
  return Util::IsSameType(source, operand) && Util::Compare(source, operand) == 1;
}
bool GreaterEqualPattern(const View::Unit& source, const View::Unit& operand) { return Ordered(source, operand, -1); }
bool LessPattern(const View::Unit& source, const View::Unit& operand) {
  return Util::IsSameType(source, operand) && Util::Compare(source, operand) == -1;
}
bool LessEqualPattern(const View::Unit& source, const View::Unit& operand) { return Ordered(source, operand, 1); }

// The source is the array searched and the operand the element sought; InPattern and
// ValueInPattern pass the two the other way round.
bool IncludedInArrayPattern(const View::Unit& source, const View::Unit& operand) {
  return ArrayIncludes(source, operand);
}
bool ValueIncludedInArrayPattern(const View::Unit& source, const View::Unit& operand) {
  return ArrayIncludesValue(source, operand);
}
bool InPattern(const View::Unit& source, const View::Unit& operand) { return ArrayIncludes(operand, source); }
bool ValueInPattern(const View::Unit& source, const View::Unit& operand) { return ArrayIncludesValue(operand, source); }

bool IsPattern(const View::Unit& source, const View::Unit& operand) {
  return Util::HasTraitWithValue(source, "Is", operand);
}
bool PrimaryKeyPattern(const View::Unit& source, const View::Unit& operand) {
  return Util::HasTraitWithValue(source, "PrimaryKey", operand);
}
bool ForeignKeyPattern(const View::Unit& source, const View::Unit& operand) {
  return Util::HasTraitWithValue(source, "ForeignKey", operand);
}
// An operand carrying an AnyValue trait asks only that the source has a Source trait; otherwise
// that trait's value must match the operand.
bool SourcePattern(const View::Unit& source, const View::Unit& operand) {
  if (Util::HasTrait(operand, "AnyValue")) return Util::HasTrait(source, "Source");
  return Util::HasTraitWithValue(source, "Source", operand);
}

bool LikePattern(const View::Unit& source, const View::Unit& operand) {
  // ValidateLikePattern
  const String* like = StringOf(operand);
  if (like == nullptr) Fail(Common::Msg::POR_STRUCTURE_MISMATCH, 0x19C4E7A3B2D05F81, "ValidateLikePattern", 144);
  // One fitting element is enough for an array. Elements that are not strings count as misses, and
  // an array without elements does not match.
  if (Util::IsSearchableArray(source)) {
    const String wildcard = *like;
    bool found = false;
    auto matcher = MakeProcessor<const View::Unit>([&wildcard, &found](const View::Unit& element) {
      const String* text = StringOf(element);
      // Returning the result stops the walk at the first hit, so a later miss cannot overwrite it.
      found = text != nullptr && Common::MatchWildcard(*text, wildcard, u'%', u'_');
      return found;
    });
    ForEachArrayElement(source, matcher);
    return found;
  }
  const String* text = StringOf(source);
  return text != nullptr && Common::MatchWildcard(*text, *like, u'%', u'_');
}

// True also when the types differ or a property is absent, since MatchUnit gives false for both. A
// nil operand without traits matches everything, so its negation matches nothing.
bool NotPattern(const View::Unit& source, const View::Unit& operand) { return !MatchUnit(source, operand); }

bool OrPattern(const View::Unit& source, const View::Unit& operand) {
  const std::uint64_t size = GetArraySize(operand);
  // An empty list of alternatives sets no condition and matches; without this line the loop would
  // fall through to false.
  if (size == 0) return true;
  for (std::uint64_t i = 0; i < size; ++i) {
    if (MatchUnit(source, *GetArrayElement(operand, i))) return true;
  }
  return false;
}

bool DirectRelativePattern(const View::Unit& source, const View::Unit& operand) {
  const String* prefix = StringOf(operand);
  if (prefix == nullptr) Fail(Common::Msg::POR_STRUCTURE_MISMATCH, 0x5A0F63D8E41B7C92, "DirectRelativePattern", 201);
  const String* text = StringOf(source);
  // A plain prefix test: equal strings pass, as does any string against an empty prefix. The
  // compared range is clipped to the text, so "ab" against "abc" is unequal and does not throw.
  return text != nullptr && text->compare(0, prefix->size(), *prefix) == 0 && text->size() >= prefix->size();
}

bool HasIntersectionPattern(const View::Unit& source, const View::Unit& operand) {
  if (!IsKind(source, kArrayKind)) {
    Fail(Common::Msg::POR_STRUCTURE_MISMATCH, 0x3D86B1F0297AE45C, "HasIntersectionPattern", 264);
  }
  if (!IsKind(operand, kArrayKind)) {
    Fail(Common::Msg::POR_STRUCTURE_MISMATCH, 0x3D86B1F0297AE45D, "HasIntersectionPattern", 267);
  }
  const std::uint64_t sourceSize = GetArraySize(source);
  const std::uint64_t operandSize = GetArraySize(operand);
  // Few pairs are cheaper to test directly than to index. An empty array on either side makes the
  // product 0 and so also takes this branch.
  if (sourceSize * operandSize <= Detail::kPairsTried) {
    bool found = false;
    auto matcher = MakeProcessor<const View::Unit>([&operand, &found](const View::Unit& element) {
      found = ArrayIncludesValue(operand, element);
      return found;
    });
    ForEachArrayElement(source, matcher);
    return found;
  }
  // Larger arrays: each source element is looked up among the operand's elements by its value's key
  // (Detail::PartnerIndex), which finds what testing all of them finds.
  std::vector<const View::Unit*> elements;
  // Holds pointers into the operand, not copies, so the operand must stay unchanged while the
  // index is in use.
  elements.reserve(operandSize);
  auto collect = MakeProcessor<const View::Unit>([&elements](const View::Unit& element) {
    elements.push_back(&element);
    return false;
  });
  ForEachArrayElement(operand, collect);
  const Detail::PartnerIndex<View::Unit> index(
      std::move(elements), Detail::ValueKey, [](const View::Unit& element) -> const void* { return &element; },
      Util::CompareValues);
  bool found = false;
  auto matcher = MakeProcessor<const View::Unit>([&index, &found](const View::Unit& element) {
    // The candidate stands on the left, as the key side of a search; swapping the two would flip
    // the sign that steers the lookup. Both lambdas look at values only, so the elements' own
    // traits are ignored, as in the small case.
    const auto order = [&element](const View::Unit& candidate) { return Util::CompareValues(candidate, element); };
    const auto equal = [&element](const View::Unit& candidate) { return Util::IsValueEqual(element, candidate); };
    found = index.Find(Detail::ValueKey(element), &element, order, equal) != nullptr;
    return found;
  });
  ForEachArrayElement(source, matcher);
  return found;
}

// The keys are the trait names a pattern may use. A new operator needs its entry here, or patterns
// naming it throw in GetPatternByName; repeating a key would silently replace the earlier handler.
PatternTable MakePatternTable() {
  PatternTable table;
  table["AnyValue"] = AnyValuePattern;
  table["Between"] = BetweenPattern;
  table["EqualValue"] = EqualValuePattern;
  table["Greater"] = GreaterPattern;
  table["GreaterEqual"] = GreaterEqualPattern;
  table["IncludedInArray"] = IncludedInArrayPattern;
  table["ValueIncludedInArray"] = ValueIncludedInArrayPattern;
  table["In"] = InPattern;
  table["ValueIn"] = ValueInPattern;
  table["Is"] = IsPattern;
  table["Less"] = LessPattern;
  table["LessEqual"] = LessEqualPattern;
  table["Like"] = LikePattern;
  table["Not"] = NotPattern;
  table["Or"] = OrPattern;
  table["Source"] = SourcePattern;
  table["PrimaryKey"] = PrimaryKeyPattern;
  table["ForeignKey"] = ForeignKeyPattern;
  table["DirectRelative"] = DirectRelativePattern;
  table["HasIntersection"] = HasIntersectionPattern;
  return table;
}

// Built while the library loads and only read afterwards.
const PatternTable kPatternTable = MakePatternTable();

// The operators of the pattern's traits in set order, until the first that the source does not satisfy.
class PatternTraitProcessor : public ItemProcessor<const View::Trait> {
 public:
  explicit PatternTraitProcessor(const View::Unit& source) : source_(&source) {}
  bool Process(const View::Trait& trait) override {
    // An unregistered name throws only if the walk gets this far; an operator that failed earlier
    // ends it first.
    result_ = GetPatternByName(trait.GetName())(*source_, trait.GetValue());
    return !result_;
  }
  bool Result() const { return result_; }

 private:
  const View::Unit* source_;
  // Starts true so that a pattern without traits passes.
  bool result_ = true;
};

// Every property of the pattern composite must be in the source composite and match its sub-pattern.
class CompositeSourceVisitor : public View::NullVisitor, public ItemProcessor<const View::Property> {
 public:
  // Only the pattern's properties are walked, so extra ones in the source are ignored: {a: nil}
  // matches {a: 5, b: 6} but not {b: 6}. An empty pattern composite matches any composite.
  explicit CompositeSourceVisitor(const View::CompositeValue& pattern) : pattern_(&pattern) {}
  void Visit(const View::CompositeValue& source) override {
    source_ = &source;
    pattern_->ForEach(*this);
  }
  using View::NullVisitor::Visit;
  // PatternPropertyMatcher: one property of the pattern.
  bool Process(const View::Property& property) override {
    const View::Unit* pattern = &property.GetUnit();
    bool matched = false;
    auto sourcePropertyMatcher = MakeProcessor<const View::Property>([pattern, &matched](const View::Property& found) {
      matched = MatchUnit(found.GetUnit(), *pattern);
      return true;
    });
    // Find must run first, as it is what sets matched; an absent property fails even if its
    // sub-pattern is a bare nil.
    result_ = source_->Find(property.GetName(), sourcePropertyMatcher) && matched;
    return !result_;
  }
  bool Result() const { return result_; }

 private:
  const View::CompositeValue* pattern_;
  // Set by Visit before the walk starts; Process dereferences it and must not be called earlier.
  const View::CompositeValue* source_ = nullptr;
  bool result_ = true;
};

// Reaches both composites by two Accept calls: the pattern hands over its composite here, then the
// source hands over its own to CompositeSourceVisitor, which walks the properties.
class PatternVisitor : public View::NullVisitor {
 public:
  explicit PatternVisitor(const View::Unit& source) : source_(&source) {}
  void Visit(const View::CompositeValue& pattern) override {
    CompositeSourceVisitor visitor(pattern);
    source_->Accept(visitor);
    result_ = visitor.Result();
  }
  using View::NullVisitor::Visit;
  bool Result() const { return result_; }

 private:
  const View::Unit* source_;
  bool result_ = true;
};

}  // namespace

const PatternTable& GetPatternTable() { return kPatternTable; }

PatternHandler GetPatternByName(const Name& name) {
  const auto found = kPatternTable.find(name);
  if (found == kPatternTable.end()) {
    Fail(Common::Msg::POR_PATTERN_NOT_REGISTERED, 0x62F9A04D83C5E17B, "GetPatternByName", 312,
         {Common::ToUtf16(name.GetText())});
  }
  return found->second;
}

bool MatchUnit(const View::Unit& source, const View::Unit& pattern) {
  const bool hasTraits = Util::HasAnyTrait(pattern);
  // A bare nil is the wildcard and must be handled before the type test, which would otherwise
  // limit it to sources of its own type.
  if (!hasTraits && IsKind(pattern, kNilKind)) return true;
  if (!Util::IsSameType(source, pattern)) return false;
  const bool composite = Util::IsComposite(pattern);
  // Without operators a plain value means equality. With them, a value that is no composite only
  // fixes the type: 5 with a Greater trait of 3 accepts 4, and the 5 is never compared.
  if (!hasTraits && !composite) return Util::IsValueEqual(source, pattern);
  PatternTraitProcessor traits(source);
  pattern.GetTraits().ForEach(traits);
  // Operators and properties must both hold; a failed operator spares the property walk.
  if (!traits.Result()) return false;
  if (!composite) return true;
  PatternVisitor properties(source);
  pattern.Accept(properties);
  return properties.Result();
}

}  // namespace Por
