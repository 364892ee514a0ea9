#include "core/xml/binary.h"

#include <algorithm>
#include <cstring>

#include "core/common/assert.h"
#include "core/common/text.h"
#include "core/xml/simple_reader.h"
#include "core/xml/xml.h"
#include "core/xml/xml_input.h"

namespace {

// The source its assertions name.
constexpr const char kSource[] = "core/xml/binary";

// Byte counts come from the input. Where its size is unknown they are read in steps, so that a count
// larger than what the input holds fails at its end instead of being allocated up front.
constexpr std::uint32_t kReadStep = 65536;

// The least an old-format child element and the text segment behind it can take: a known name id, the
// attribute count, a text count and two empty strings.
constexpr std::uint64_t kOldChildBytes = 5;
// The least an old-format attribute can take: a known name id and an empty string.
constexpr std::uint64_t kOldAttributeBytes = 2;

}  // namespace

xml_reader_core::xml_reader_core(i_file& input, xml_reader_interface& sink)
    : input(&input), memory(dynamic_cast<XmlInput::InMemory*>(&input)), sink(&sink),
      failed(XmlInput::Failed(input)), left(XmlInput::BytesLeft(input))
{
    sized = left != XmlInput::kUnknownSize;
}

xml_reader_core::~xml_reader_core() = default;

bool xml_reader_core::ok() const
{
    return !failed;
}

bool xml_reader_core::fits(std::uint64_t n)
{
    if (n > left)
        refuse();
    return ok();
}

void xml_reader_core::skip_in_place(std::uint32_t n)
{
    memory->next += n;
    left = n < left ? left - n : 0;
}

void xml_reader_core::take(void* buffer, std::uint32_t n)
{
    if (in_place(n)) {
        std::memcpy(buffer, memory->next, n);
        skip_in_place(n);
        return;
    }
    XmlInput::ReadExact(*input, buffer, n);
    if (XmlInput::Failed(*input))
        failed = true;
    left = n < left ? left - n : 0;
}

bool xml_reader_core::read()
{
    sink->begin_document();
    parse_element();
    sink->end_document();
    return ok();
}

std::uint32_t xml_reader_core::read_varint()
{
    // Most of a document is varints: in memory, one of up to five bytes is decoded where it lies, with
    // one look at what is left. Longer ones, and any near the end of the input, are read byte by byte,
    // which fails where the input ends.
    if (ok() && in_place(5)) {
        const unsigned char* at = memory->next;
        std::uint32_t value = 0;
        for (unsigned i = 0; i < 5; ++i) {
            value |= static_cast<std::uint32_t>(at[i] & 0x7F) << (7 * i);
            if (!(at[i] & 0x80)) {
                skip_in_place(i + 1);
                return value;
            }
        }
        skip_in_place(5);
        return read_varint_by_byte(value, 35);
    }
    return read_varint_by_byte(0, 0);
}

std::uint32_t xml_reader_core::read_varint_by_byte(std::uint32_t value, unsigned shift)
{
    if (!ok())
        return value;
    for (;; shift += 7) {
        unsigned char byte = 0;
        take(&byte, 1);
        if (!ok())
            return value;
        // Bits beyond the 32nd are dropped.
        if (shift < 32)
            value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

const std::string* xml_reader_core::read_name(bool zeroEnds)
{
    std::uint32_t id = read_varint();
    // A failed input reads as the end of the element in both formats: nothing more can be taken from it.
    if (!ok() || (zeroEnds && id == 0))
        return nullptr;
    auto found = names.find(id);
    if (found != names.end())
        return &found->second;
    std::uint32_t n = read_varint();
    std::string name;
    read_bytes(n, name);
    if (!ok())
        return nullptr;
    return &names.emplace(id, std::move(name)).first->second;
}

void xml_reader_core::read_bytes(std::uint32_t n, std::string& out)
{
    out.clear();
    if (!fits(n))
        return;
    if (in_place(n)) {
        out.assign(reinterpret_cast<const char*>(memory->next), n);
        skip_in_place(n);
        return;
    }
    while (n > 0 && ok()) {
        std::uint32_t step = sized ? n : std::min(n, kReadStep);
        std::size_t old = out.size();
        out.resize(old + step);
        take(&out[old], step);
        n -= step;
    }
}

void xml_reader_core::read_utf8(std::uint32_t n, std::u16string& out)
{
    // Bad sequences become U+FFFD and a NUL ends the text; neither refuses the document.
    if (fits(n) && in_place(n)) {
        Common::Utf8ToUtf16(out, reinterpret_cast<const char*>(memory->next), n);
        skip_in_place(n);
        return;
    }
    read_bytes(n, scratch);
    Common::Utf8ToUtf16(out, scratch.data(), scratch.size());
}

void xml_reader_core::read_string(std::u16string& out)
{
    std::uint32_t n = read_varint();
    if (n == 0) {
        out.clear();
        return;
    }
    read_utf8(n, out);
}

void xml_reader_core::read_content()
{
    std::uint32_t v = read_varint();
    if (v & 1) {
        read_bytes(v >> 1, scratch);
        if (ok())
            sink->text8(scratch);
    } else {
        read_utf8(v >> 1, value);
        if (ok())
            sink->text(value);
    }
}

bool xml_reader_core::open_element(bool zeroEnds)
{
    const std::string* name = read_name(zeroEnds);
    if (!name)
        return false;
    if (depth >= kMaxXmlDepth) {
        refuse();
        return false;
    }
    sink->begin_element(*name);
    ++depth;
    return true;
}

void xml_reader_core::close_element()
{
    --depth;
    sink->end_element();
}

bool xml_reader_binary_old::parse_element()
{
    if (!open_element(false))
        return false;
    bool result = parse_body();
    close_element();
    return result;
}

bool xml_reader_binary_old::parse_body()
{
    unsigned char count = 0;
    take(&count, 1);
    if (!ok() || !fits(count * kOldAttributeBytes))
        return false;
    for (unsigned i = 0; i < count; ++i) {
        const std::string* name = read_name(false);
        if (!name)
            return false;
        read_string(value);
        if (!ok())
            return false;
        sink->attribute(*name, value);
    }
    std::uint32_t textCount = read_varint();
    if (!ok())
        return false;
    if (textCount == 0) {
        // No text means no valid element layout; going on would read the rest of the input as garbage.
        Common::SafeAssert("textCount", kSource, __LINE__);
        refuse();
        return false;
    }
    if (!fits(1 + (textCount - 1) * kOldChildBytes))
        return false;
    read_string(value);
    if (!ok())
        return false;
    sink->text(value);
    for (std::uint32_t i = 1; i < textCount; ++i) {
        if (!parse_element())
            return false;
        read_string(value);
        if (!ok())
            return false;
        sink->text(value);
    }
    return true;
}

bool xml_reader_binary_new::parse_element()
{
    if (!open_element(true))
        return false;
    while (const std::string* name = read_name(true)) {
        std::uint32_t v = read_varint();
        if (v & 1)
            Common::SafeAssert("(textLength & 1) == 0", kSource, __LINE__);
        read_utf8(v >> 1, value);
        if (!ok())
            break;
        sink->attribute(*name, value);
    }
    do
        read_content();
    while (ok() && parse_element());
    close_element();
    return ok();
}

bool read_binary_xml(xml_reader_interface& sink, i_file& input)
{
    unsigned char format = 0;
    XmlInput::ReadExact(input, &format, 1);
    if (XmlInput::Failed(input) || (format != 1 && format != 2))
        return false;
    unsigned char reserved = 0;
    XmlInput::ReadExact(input, &reserved, 1);
    if (XmlInput::Failed(input))
        return false;
    if (format == 1)
        return xml_reader_binary_old(input, sink).read();
    return xml_reader_binary_new(input, sink).read();
}
