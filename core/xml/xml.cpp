#include "core/xml/xml.h"

#include "core/xml/binary.h"
#include "core/xml/simple_reader.h"
#include "core/xml/xml_input.h"
#include "core/xml/xml_tokenizer.h"

namespace {

// Builds the tree from the tokens. Children and text segments of the elements being read wait on stacks
// shared by all levels and are handed to their element once it ends, so each element's arrays are
// allocated once at their final size; the segment being read grows in one reused buffer and is copied
// out once complete.
class tree_builder {
public:
    explicit tree_builder(xml_tokenizer& tokenizer) : tokenizer_(tokenizer) {}

    // Entered with the token after the start tag's name current; leaves the token after the element's
    // final ">" or "/>" current. depth counts the element itself (the root is 1). On false the element
    // holds what was read of it.
    bool read_element(xml_tag& element, bool preserve, std::uint32_t depth);

private:
    bool read_content(xml_tag& element, bool preserve, std::uint32_t depth);
    void hand_over(xml_tag& element, std::size_t children, std::size_t segments);
    void discard(std::size_t children, std::size_t segments);

    // Scans the token after an element's final ">" or "/>". Behind the root nothing is preserved:
    // whitespace after a root with xml:space="preserve" is as harmless as after any other root.
    void scan_after_element(std::uint32_t depth)
    {
        if (depth == 1)
            tokenizer_.set_preserve(false);
        tokenizer_.next_token();
    }

    xml_tokenizer& tokenizer_;
    std::vector<xml_tag*> children_;        // owned until handed over
    std::vector<std::u16string> segments_;  // the completed segments of the open elements
    std::u16string pending_;                // the segment being read
};

bool tree_builder::read_element(xml_tag& element, bool preserve, std::uint32_t depth)
{
    for (;;) {
        std::uint32_t kind = tokenizer_.token();
        if (kind == TOKEN_EMPTY_TAG_CLOSE) {
            scan_after_element(depth);
            return true;
        }
        if (kind == TOKEN_TAG_CLOSE)
            break;
        if (kind != TOKEN_ATTRIBUTE_NAME)
            return false;
        std::string name(tokenizer_.name());
        if (element.Attributes.count(name))
            return false;
        tokenizer_.next_token();
        if (tokenizer_.token() != TOKEN_ATTRIBUTE_VALUE)
            return false;
        tokenizer_.next_token();
        std::u16string& value = element.Attributes[name];
        pending_.clear();
        while (tokenizer_.token() == TOKEN_TEXT) {
            pending_ += tokenizer_.text();
            tokenizer_.next_token();
        }
        value = pending_;
        pending_.clear();
        if (name == "xml:space" && value == u"preserve") {
            preserve = true;
            tokenizer_.set_preserve(true);
        }
    }

    std::size_t children = children_.size();
    std::size_t segments = segments_.size();
    pending_.clear();
    bool ok;
    try {
        ok = read_content(element, preserve, depth);
    } catch (...) {
        discard(children, segments);
        throw;
    }
    hand_over(element, children, segments);
    return ok;
}

bool tree_builder::read_content(xml_tag& element, bool preserve, std::uint32_t depth)
{
    tokenizer_.next_token();
    for (;;) {
        switch (tokenizer_.token()) {
        case TOKEN_END_TAG:
            if (tokenizer_.name() != element.Name)
                return false;
            tokenizer_.next_token();
            if (tokenizer_.token() != TOKEN_TAG_CLOSE)
                return false;
            scan_after_element(depth);
            return true;
        case TOKEN_START_TAG: {
            if (depth >= kMaxXmlDepth)
                return false;
            segments_.emplace_back(pending_);
            pending_.clear();
            children_.push_back(nullptr);
            auto* child = new xml_tag(std::string(tokenizer_.name()));
            children_.back() = child;
            child->Parent = &element;
            tokenizer_.next_token();
            if (!read_element(*child, preserve, depth + 1))
                return false;
            tokenizer_.set_preserve(preserve);
            continue;  // the token after the child is already current
        }
        case TOKEN_TEXT:
            pending_ += tokenizer_.text();
            break;
        default:
            return false;
        }
        tokenizer_.next_token();
    }
}

// Gives the element its children and segments from the stacks, the pending segment as its last.
void tree_builder::hand_over(xml_tag& element, std::size_t children, std::size_t segments)
{
    std::size_t count = children_.size() - children;
    if (count == 0) {
        element.Text.back() = pending_;
        pending_.clear();
        return;
    }
    try {
        std::vector<std::u16string> text;
        text.reserve(count + 1);
        for (std::size_t i = segments; i < segments_.size(); ++i)
            text.push_back(std::move(segments_[i]));
        text.emplace_back(pending_);
        element.Children.assign(children_.begin() + static_cast<std::ptrdiff_t>(children), children_.end());
        element.Text.swap(text);
    } catch (...) {
        discard(children, segments);
        throw;
    }
    children_.resize(children);
    segments_.resize(segments);
    pending_.clear();
}

void tree_builder::discard(std::size_t children, std::size_t segments)
{
    for (std::size_t i = children; i < children_.size(); ++i)
        delete children_[i];
    children_.resize(children);
    segments_.resize(segments);
}

}  // namespace

bool read_xml_document(xml_tag*& root, i_file& input, std::uint32_t& line, std::uint32_t& column)
{
    delete root;
    root = nullptr;
    xml_tokenizer tokenizer(input);
    bool ok = false;
    if (tokenizer.token() == TOKEN_START_TAG) {
        root = new xml_tag(std::string(tokenizer.name()));
        tokenizer.next_token();
        ok = tree_builder(tokenizer).read_element(*root, false, 1) && tokenizer.token() == TOKEN_END && !XmlInput::Failed(input);
    } else if (tokenizer.token() == TOKEN_BINARY) {
        binary_reader sink(root);
        ok = read_binary_xml(sink, input);
    }
    line = tokenizer.line();
    column = tokenizer.column() + 1;
    return ok;
}
