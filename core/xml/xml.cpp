#include "core/xml/xml.h"

#include "core/xml/binary.h"
#include "core/xml/simple_reader.h"
#include "core/xml/xml_input.h"
#include "core/xml/xml_tokenizer.h"

namespace {

void AppendText(std::u16string& segment, std::u16string& text)
{
    if (segment.empty())
        segment.swap(text);
    else
        segment += text;
}

// Scans the token after an element's final ">" or "/>". Behind the root nothing is preserved: whitespace
// after a root with xml:space="preserve" is as harmless as after any other root.
void scan_after_element(xml_tokenizer& tokenizer, std::uint32_t depth)
{
    if (depth == 1)
        tokenizer.set_preserve(false);
    tokenizer.next_token();
}

// Entered with the token after the start tag's name current; leaves the token after the element's final
// ">" or "/>" current. depth counts the element itself (the root is 1).
bool read_element(xml_tag& element, xml_tokenizer& tokenizer, bool preserve, std::uint32_t depth)
{
    for (;;) {
        std::uint32_t kind = tokenizer.token();
        if (kind == TOKEN_EMPTY_TAG_CLOSE) {
            scan_after_element(tokenizer, depth);
            return true;
        }
        if (kind == TOKEN_TAG_CLOSE)
            break;
        if (kind != TOKEN_ATTRIBUTE_NAME)
            return false;
        std::string name(tokenizer.name());
        if (element.Attributes.count(name))
            return false;
        tokenizer.next_token();
        if (tokenizer.token() != TOKEN_ATTRIBUTE_VALUE)
            return false;
        tokenizer.next_token();
        std::u16string& value = element.Attributes[name];
        while (tokenizer.token() == TOKEN_TEXT) {
            AppendText(value, tokenizer.text());
            tokenizer.next_token();
        }
        if (name == "xml:space" && value == u"preserve") {
            preserve = true;
            tokenizer.set_preserve(true);
        }
    }

    tokenizer.next_token();
    for (;;) {
        switch (tokenizer.token()) {
        case TOKEN_END_TAG:
            if (tokenizer.name() != element.Name)
                return false;
            tokenizer.next_token();
            if (tokenizer.token() != TOKEN_TAG_CLOSE)
                return false;
            scan_after_element(tokenizer, depth);
            return true;
        case TOKEN_START_TAG: {
            if (depth >= kMaxXmlDepth)
                return false;
            auto* child = new xml_tag(std::string(tokenizer.name()));
            element.AppendChild(child);
            tokenizer.next_token();
            if (!read_element(*child, tokenizer, preserve, depth + 1))
                return false;
            tokenizer.set_preserve(preserve);
            continue;  // the token after the child is already current
        }
        case TOKEN_TEXT:
            AppendText(element.Text.back(), tokenizer.text());
            break;
        default:
            return false;
        }
        tokenizer.next_token();
    }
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
        ok = read_element(*root, tokenizer, false, 1) && tokenizer.token() == TOKEN_END && !XmlInput::Failed(input);
    } else if (tokenizer.token() == TOKEN_BINARY) {
        binary_reader sink(root);
        ok = read_binary_xml(sink, input);
    }
    line = tokenizer.line();
    column = tokenizer.column() + 1;
    return ok;
}
