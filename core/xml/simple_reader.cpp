#include "core/xml/simple_reader.h"

#include "core/common/assert.h"

namespace {
// The source its assertions name.
constexpr const char kSource[] = "core/xml/simple_reader";
}  // namespace

xml_reader_interface::~xml_reader_interface() = default;

binary_reader::~binary_reader() = default;

void binary_reader::begin_document()
{
    tagStack.clear();
}

void binary_reader::end_document()
{
    if (!tagStack.empty())
        Common::SafeAssert("!tagStack.size()", kSource, __LINE__);
}

void binary_reader::begin_element(const std::string& name)
{
    xml_tag* tag;
    if (tagStack.empty()) {
        delete root;
        root = nullptr;
        root = tag = xml_tag::NewDocument(name);
    } else {
        tag = tagStack.back()->AppendNewChild(name);
    }
    tagStack.push_back(tag);
}

void binary_reader::end_element()
{
    if (!tagStack.empty())
        tagStack.pop_back();
}

void binary_reader::attribute(const std::string& name, const std::u16string& value)
{
    if (tagStack.empty()) {
        Common::SafeAssert("tagStack.size()", kSource, __LINE__);
        return;
    }
    // A repeated name keeps its first value.
    tagStack.back()->Attributes.emplace(std::string_view(name), std::u16string_view(value));
}

void binary_reader::text(const std::u16string& value)
{
    if (tagStack.empty()) {
        Common::SafeAssert("tagStack.size()", kSource, __LINE__);
        return;
    }
    tagStack.back()->Text.back().assign(value);
}
