#include "enterprise/serialize/serializer.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "core/common/assert.h"
#include "core/common/log.h"

namespace {

constexpr int32_t kDroppedErrorLevel = 4;

bool SameTraits(const TypeTraitsList& a, const TypeTraitsList& b) {
    if (!a || !b)
        return !a && !b;
    if (a->size() != b->size())
        return false;
    auto same = [](const char* x, const char* y) { return std::strcmp(x ? x : "", y ? y : "") == 0; };
    for (size_t i = 0; i < a->size(); ++i) {
        const auto& x = (*a)[i];
        const auto& y = (*b)[i];
        if (!same(x.name, y.name) || !same(x.kind, y.kind) || !same(x.value, y.value))
            return false;
    }
    return true;
}

}  // namespace

bool operator==(const ElementDescriptor& a, const ElementDescriptor& b) {
    return a.name == b.name && SameTraits(a.typeTraits, b.typeTraits) && SameTraits(a.fieldTraits, b.fieldTraits);
}

namespace Serialization {

TypeTraitsList MakeTypeTraits(const char* qualifiedName) {
    return std::make_shared<std::vector<MetaInfoTrait>>(
        std::vector<MetaInfoTrait>{MetaInfoTrait{"Is", "StringValue", qualifiedName}});
}

Serializer::~Serializer() = default;
void* Serializer::Cast(const char* name) { return Common::DynamicCasterImpl::Cast(name); }

Deserializer::~Deserializer() = default;
// Field readers ask every reader for its field lookup once per structure; those that have none say so
// without a search of their cast table.
void* Deserializer::Cast(const char* name) {
    if (name == kFieldLookupCast)
        return nullptr;
    return Common::DynamicCasterImpl::Cast(name);
}

}  // namespace Serialization

namespace {

// Ends the element; a Common::Error is logged at level 4 and dropped, anything else leaves.
template <class Stream>
void EndLoggingErrors(Stream& stream, const ElementDescriptor& element) {
    try {
        stream.EndElement(element);
    } catch (const Common::Error& error) {
        Common::LogError(kDroppedErrorLevel, error);
    }
}

// Ends an element that an exception left open. Whatever the end raises, its logging included, stays here:
// the exception under way is the failure the caller sees.
template <class Stream>
void EndUnwinding(Stream& stream, const ElementDescriptor& element) noexcept {
    try {
        EndLoggingErrors(stream, element);
    } catch (...) {
    }
}

// What the report of a scope that ended with its element open calls the scope.
template <class Stream>
constexpr const char* kScopeName = "ElementScope";
template <>
constexpr const char* kScopeName<Serialization::Deserializer> = "ReadElementScope";

// Tells, through the assertion report, that a scope ended on a normal way out with its element still open:
// its writer (reader) forgot Close(), so a failure of the end would go unseen. The report allocates nothing
// of its own; whatever the report itself raises stays here, as the scope lets nothing leave.
template <class Stream>
void ReportNotClosed(const ElementDescriptor& element) noexcept {
    char expression[256];
    std::snprintf(expression, sizeof expression, "%s of element \"%.160s\" ended without Close()",
                  kScopeName<Stream>, element.name.c_str());
    try {
        Common::SafeAssert(expression, "enterprise/serialize/serializer", __LINE__);
    } catch (...) {
    }
}

}  // namespace

namespace Serialization {
namespace Detail {

template <class Stream>
ElementScopeOver<Stream>::ElementScopeOver(Stream& stream, const ElementDescriptor& element)
    : stream_(&stream), element_(element) {
    stream_->BeginElement(element_);
}

// An element still open here was left by an exception, or its writer (reader) forgot Close(). Which of the
// two is told by no exception being under way, which needs no member: a scope that ends without Close()
// inside a destructor run by an exception goes untold, never the other way round.
template <class Stream>
ElementScopeOver<Stream>::~ElementScopeOver() {
    if (!stream_)
        return;
    if (std::uncaught_exceptions() == 0)
        ReportNotClosed<Stream>(element_);
    EndUnwinding(*stream_, element_);
}

template <class Stream>
void ElementScopeOver<Stream>::Close() {
    if (Stream* stream = TakeStream())
        EndLoggingErrors(*stream, element_);
}

template class ElementScopeOver<Serializer>;
template class ElementScopeOver<Deserializer>;

}  // namespace Detail
}  // namespace Serialization

void ElementScope::CloseOrThrow() {
    if (Serialization::Serializer* stream = TakeStream())
        stream->EndElement(element_);
}

VersionScope::VersionScope(Serialization::Serializer& serializer, uint64_t version)
    : serializer_(&serializer), requested_(version), saved_(serializer.GetVersion()), switched_(false) {
    if (requested_ != 0 && requested_ != saved_) {
        serializer_->SetVersion(requested_);
        switched_ = true;
    }
}

VersionScope::~VersionScope() {
    if (switched_)
        serializer_->SetVersion(saved_);
}
