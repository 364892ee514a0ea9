#pragma once
// A polymorphic value as packets carry it: the family's envelope element, in it the tag element that names
// the kind, the fields the family's base writes beside the tag, and the kind's own fields in "impl". The
// element names come from the generated table of envelopes; what stands inside them is the test's own text,
// written out by hand. Every part may be left out or written otherwise, for the odd envelopes a peer sends.
#include <gtest/gtest.h>

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

#include "xidl/sample_read_back.h"

namespace xidltest {

class EnvelopeText {
 public:
  // A kind as its tag holds it: a number, or the name of a constant of the tag's enumeration.
  struct Kind {
    template <std::integral Number>
    Kind(Number number) : text(std::to_string(number)) {}
    Kind(const char* name) : text(name) {}
    Kind(std::string name) : text(std::move(name)) {}
    std::string text;
  };

  // The family whose envelope element is `element`.
  explicit EnvelopeText(std::string element) : element_(std::move(element)) {}

  // The envelope element around `parts`.
  std::string Around(const std::string& parts) const { return Element(Family().element, parts); }
  // The tag element around `content` as it stands.
  std::string TagHolding(const std::string& content) const { return Element(Family().tag, content); }
  // The tag naming `kind`; an enumeration's tag holds the constant inside the enumeration's own element.
  std::string Tag(const Kind& kind) const {
    const std::string enumeration = EnumerationElement();
    return TagHolding(enumeration.empty() ? kind.text : Element(enumeration, kind.text));
  }
  static std::string Impl(const std::string& fields) { return Element("impl", fields); }
  // An "impl" without fields, written as an empty-element tag.
  static std::string EmptyImpl() { return "<impl/>"; }

  // The envelope of a kind whose fields are `impl`, with `baseFields` between tag and "impl".
  std::string Of(const Kind& kind, const std::string& impl) const { return Around(Tag(kind) + Impl(impl)); }
  std::string Of(const Kind& kind, const std::string& baseFields, const std::string& impl) const {
    return Around(Tag(kind) + baseFields + Impl(impl));
  }

 private:
  static std::string Element(std::string_view name, const std::string& content) {
    return "<" + std::string(name) + ">" + content + "</" + std::string(name) + ">";
  }

  const Xidl::Sample::PolymorphicEnvelope& Family() const {
    for (const Xidl::Sample::PolymorphicEnvelope& family : Xidl::Sample::PolymorphicEnvelopes()) {
      if (element_ == family.element) return family;
    }
    ADD_FAILURE() << "no polymorphic family travels in <" << element_ << ">";
    static const Xidl::Sample::PolymorphicEnvelope none{"", "", ""};
    return none;
  }

  // The table's tag that names no kind holds, for an enumeration's tag, the enumeration's element.
  std::string EnumerationElement() const {
    const std::string_view unknown = Family().unknownTag;
    if (unknown.empty() || unknown.front() != '<') return {};
    return std::string(unknown.substr(1, unknown.find('>') - 1));
  }

  std::string element_;
};

}  // namespace xidltest
