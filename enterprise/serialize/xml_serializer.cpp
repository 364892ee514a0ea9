#include "enterprise/serialize/xml_serializer.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/common/assert.h"
#include "core/common/error_wire.h"
#include "core/common/messages.h"
#include "core/include/file/file.h"
#include "core/xml/xml.h"
#include "core/xml/xml_input.h"
#include "enterprise/serialize/base64.h"

namespace Serialization {

namespace {

constexpr char kHeader[] = "\xEF\xBB\xBF<XML_SERIALIZER>";
constexpr char kTrailer[] = "</XML_SERIALIZER>";
constexpr char kSource[] = "enterprise/serialize/xml_serializer";

void AppendReference(std::string& out, unsigned value) {
    char buf[16];
    out += "&#";
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
    out += ';';
}

template <typename T>
void AppendNumber(std::string& out, T value) {
    char buf[30];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// "]]>" may not stand in character data; a ">" that would complete it is written as a reference.
bool ClosesCdataMarker(const std::string& out, size_t start) {
    const size_t n = out.size();
    return n - start >= 2 && out[n - 1] == ']' && out[n - 2] == ']';
}

bool ContainsCdataEnd(const char16_t* t, size_t n) {
    for (size_t i = 0; i + 2 < n; ++i)
        if (t[i] == u']' && t[i + 1] == u']' && t[i + 2] == u'>')
            return true;
    return false;
}

bool TakesUtf16Cdata(const char16_t* t, size_t n) {
    bool lineFeed = false;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = t[i];
        if (u == '\n') {
            lineFeed = true;
        } else if (u < 0x20 && u != '\t') {
            return false;
        } else if (u == 0xFFFE || u == 0xFFFF || IsLow(u)) {
            return false;
        } else if (IsHigh(u)) {
            if (i + 1 == n || !IsLow(t[i + 1]))
                return false;
            ++i;
        }
    }
    return lineFeed && !ContainsCdataEnd(t, n);
}

bool TakesByteCdata(const char* t, size_t n) {
    bool lineFeed = false;
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(t[i]);
        if (b == '\n')
            lineFeed = true;
        else if (b < 0x20 && b != '\t')
            return false;
    }
    return lineFeed && std::string_view(t, n).find("]]>") == std::string_view::npos;
}

// Writes one character of the escaped form that is not a space kept literal: references for everything
// up to SPACE and for the characters XML cannot carry, named references for the markup characters.
void AppendEscaped(std::string& out, size_t start, uint32_t c) {
    if (c <= 0x20 || IsLow(c) || c == 0xFFFE || c == 0xFFFF)
        AppendReference(out, c);
    else if (c == '<')
        out += "&lt;";
    else if (c == '&')
        out += "&amp;";
    else if (c == '>' && ClosesCdataMarker(out, start))
        out += "&gt;";
    else
        AppendUtf8(out, c);
}

// Printable ASCII but for the markup characters: written as it is.
bool IsPlainAscii(uint32_t u) { return u > 0x20 && u <= 0x7F && u != '<' && u != '&' && u != '>'; }

// A space is literal only between two other characters and never twice in a row, so that the reader's
// whitespace folding gives back every space. `Next(i)` yields the character at i and how many units it
// takes; `pairs` tells whether a character is a whole surrogate pair.
template <typename Unit>
void AppendEscapedForm(std::string& out, const Unit* t, size_t n, bool surrogates) {
    const size_t start = out.size();
    bool afterSpace = true;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = static_cast<std::make_unsigned_t<Unit>>(t[i]);
        if (surrogates && IsHigh(u)) {
            if (i + 1 < n && IsLow(static_cast<uint32_t>(t[i + 1]))) {
                AppendUtf8(out, 0x10000 + ((u & 0x3FF) << 10) + (static_cast<uint32_t>(t[i + 1]) & 0x3FF));
                ++i;
            } else {
                AppendReference(out, u);
            }
            afterSpace = false;
        } else if (IsPlainAscii(u)) {
            // A run of characters written as they are goes in with one resize.
            size_t end = i + 1;
            while (end < n && IsPlainAscii(static_cast<std::make_unsigned_t<Unit>>(t[end])))
                ++end;
            const size_t at = out.size();
            out.resize(at + (end - i));
            for (size_t k = i; k < end; ++k)
                out[at + (k - i)] = static_cast<char>(t[k]);
            i = end - 1;
            afterSpace = false;
        } else if (u == ' ' && !afterSpace) {
            if (i + 1 == n) {
                out += "&#32;";
            } else {
                out += ' ';
                afterSpace = true;
            }
        } else {
            afterSpace = false;
            AppendEscaped(out, start, u);
        }
    }
}

bool IsNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Attribute values written from trait names and kinds: literal but for what would end or break the value.
void AppendAttributeText(std::string& out, const char* text) {
    for (const char* p = text ? text : ""; *p; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b == '"')
            out += "&quot;";
        else if (b == '<')
            out += "&lt;";
        else if (b == '&')
            out += "&amp;";
        else if (b < 0x20)
            AppendReference(out, b);
        else
            AppendUtf8(out, b);
    }
}

void AppendTraits(std::string& out, const TypeTraitsList& traits) {
    if (!traits)
        return;
    for (const MetaInfoTrait& trait : *traits) {
        out += "<trait  name=\"";
        AppendAttributeText(out, trait.name);
        out += "\" type=\"";
        AppendAttributeText(out, trait.kind);
        out += "\">";
        const char* value = trait.value ? trait.value : "";
        AppendByteText(out, value, std::strlen(value));
        out += "</trait>";
    }
}

// Every raising site of this file carries this tag with its line in the low bits.
constexpr uint64_t kLineTagBase = 0x7A5C3E9100000000ULL;

Common::Error MakeError(uint32_t code, const char* function, uint32_t line) {
    const Common::SourceLocation where{kLineTagBase | line, kSource, function, line};
    switch (code) {
    case kErrorNoMetaInfo:
        return Common::Error(code, Common::GetMessageText(Common::Msg::SERIALIZER_NO_META_INFO), where);
    case kErrorNoData:
        return Common::Error(code, Common::GetMessageText(Common::Msg::SERIALIZER_ERROR_NO_DATA), where);
    default:
        return Common::Error(code, Common::GetMessageText(Common::Msg::SERIALIZER_INCONSISTENT_META), where);
    }
}

[[noreturn]] void Raise(uint32_t code, const char* function, uint32_t line) {
    throw MakeError(code, function, line);
}

// Element names are written as they are, so one that is not an XML name would break the packet.
bool IsXmlElementName(const std::string& name) {
    if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!IsNameChar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

uint32_t PacketElementLevels(const ElementDescriptor& element) {
    if (!element.typeTraits && !element.fieldTraits)
        return 1;
    const bool entries = (element.typeTraits && !element.typeTraits->empty()) ||
                         (element.fieldTraits && !element.fieldTraits->empty());
    return entries ? 3 : 2;
}

namespace {

// The root takes the first level; the element's own level comes after the open ones.
bool NestsTooDeeply(size_t open, const ElementDescriptor& element) {
    return open + 1 + PacketElementLevels(element) > kMaxXmlDepth;
}

// One raising site for every nesting refusal, so a check made ahead of writing raises what the writer would.
Common::Error NestingError(const char* function) { return MakeError(kErrorInconsistentMeta, function, __LINE__); }

}  // namespace

void CheckPacketNesting(size_t open, const ElementDescriptor& element, const char* function) {
    if (NestsTooDeeply(open, element))
        throw NestingError(function);
}

void AppendUtf16Text(std::string& out, const char16_t* t, size_t n) {
    if (n != 0 && TakesUtf16Cdata(t, n)) {
        out += "<![CDATA[";
        for (size_t i = 0; i < n; ++i) {
            const uint32_t u = t[i];
            if (u == '\n') {
                out += "\r\n";
            } else if (IsHigh(u)) {
                AppendUtf8(out, 0x10000 + ((u & 0x3FF) << 10) + (static_cast<uint32_t>(t[i + 1]) & 0x3FF));
                ++i;
            } else {
                AppendUtf8(out, u);
            }
        }
        out += "]]>";
        return;
    }
    AppendEscapedForm(out, t, n, true);
}

void AppendByteText(std::string& out, const char* t, size_t n) {
    if (TakesByteCdata(t, n)) {
        out += "<![CDATA[";
        for (size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(t[i]);
            if (b == '\n')
                out += "\r\n";
            else
                AppendUtf8(out, b);
        }
        out += "]]>";
        return;
    }
    AppendEscapedForm(out, t, n, false);
}

XMLPacketSerializer::XMLPacketSerializer(uint32_t format, uint32_t selector)
    : packet_(kHeader), format_(format), selector_(selector) {}

XMLPacketSerializer::~XMLPacketSerializer() = default;

std::unique_ptr<Serializer> CreateXMLPacketSerializer(uint32_t format, uint32_t selector) {
    return std::make_unique<XMLPacketSerializer>(format, selector);
}

bool XMLPacketSerializer::LeftOut(const ElementDescriptor& element) const {
    return selector_ != 0 && element.selector != 0 && element.selector != selector_;
}

void XMLPacketSerializer::BeginElement(const ElementDescriptor& element) {
    if (element.name.empty())
        return;
    // Everything inside a left-out element is left out with it, so its end tags never go astray.
    if (skipDepth_ != 0 || LeftOut(element)) {
        ++skipDepth_;
        return;
    }
    if (!IsXmlElementName(element.name))
        Raise(kErrorInconsistentMeta, "BeginElement", __LINE__);
    CheckNesting(openElements_.size(), element, "BeginElement");
    const uint64_t written =
        selector_ != 0 && element.selector != 0 ? element.selectedVersion : element.version;
    openElements_.push_back(element.name);
    packet_ += '<';
    packet_ += element.name;
    if (element.version != 0) {
        packet_ += " version=\"";
        AppendNumber(packet_, written);
        packet_ += '"';
    }
    packet_ += '>';
}

void XMLPacketSerializer::EndElement(const ElementDescriptor& element) {
    if (element.name.empty())
        return;
    if (skipDepth_ != 0) {
        --skipDepth_;
        return;
    }
    // Nothing open, or a name whose begin was refused: there is nothing this end could close.
    if (openElements_.empty() || !IsXmlElementName(element.name))
        return;
    if (element.typeTraits || element.fieldTraits) {
        // An end whose descriptor has trait lists its begin lacked: the block must still fit.
        CheckNesting(openElements_.size() - 1, element, "EndElement");
        packet_ += "<traits>";
        AppendTraits(packet_, element.typeTraits);
        AppendTraits(packet_, element.fieldTraits);
        packet_ += "</traits>";
    }
    // The innermost open element is closed under its own name, so a mismatched end cannot unbalance tags.
    packet_ += "</";
    packet_ += openElements_.back();
    packet_ += '>';
    openElements_.pop_back();
}

template <typename Append>
Serializer& XMLPacketSerializer::WriteValue(const ElementDescriptor& element, Append&& append) {
    if (skipDepth_ != 0 || LeftOut(element))
        return *this;
    BeginElement(element);
    append(packet_);
    EndElement(element);
    return *this;
}

Serializer& XMLPacketSerializer::WriteBool(const ElementDescriptor& element, bool value) {
    return WriteValue(element, [&](std::string& out) { out += value ? '1' : '0'; });
}

Serializer& XMLPacketSerializer::WriteUInt8(const ElementDescriptor& element, uint8_t value) {
    return WriteValue(element, [&](std::string& out) { AppendNumber(out, static_cast<long long>(value)); });
}

Serializer& XMLPacketSerializer::WriteGuid(const ElementDescriptor& element,
                                           const Common::Guid& value) {
    return WriteValue(element, [&](std::string& out) { out += Common::GuidToString(value); });
}

Serializer& XMLPacketSerializer::WriteError(const ElementDescriptor& element, const Common::Error& value) {
    return WriteValue(element, [&](std::string& out) {
        uint32_t size = 0;
        const std::unique_ptr<uint8_t[]> bytes(Common::SerializeError(value, &size));
        AppendBase64(out, bytes.get(), size);
    });
}

Serializer& XMLPacketSerializer::WriteString(const ElementDescriptor& element, const std::u16string& value) {
    return WriteValue(element, [&](std::string& out) { AppendUtf16Text(out, value.data(), value.size()); });
}

Serializer& XMLPacketSerializer::WriteUInt32(const ElementDescriptor& element, uint32_t value) {
    return WriteValue(element, [&](std::string& out) { AppendNumber(out, static_cast<unsigned long long>(value)); });
}

Serializer& XMLPacketSerializer::WriteDouble(const ElementDescriptor& element, double value) {
    // 16 significant digits in the general form, independent of the host's locale.
    return WriteValue(element, [&](std::string& out) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 16);
        out.append(buf, r.ptr);
    });
}

Serializer& XMLPacketSerializer::WriteUInt64(const ElementDescriptor& element, uint64_t value) {
    return WriteValue(element, [&](std::string& out) { AppendNumber(out, static_cast<unsigned long long>(value)); });
}

Serializer& XMLPacketSerializer::WriteInt32(const ElementDescriptor& element, int32_t value) {
    return WriteValue(element, [&](std::string& out) { AppendNumber(out, static_cast<long long>(value)); });
}

Serializer& XMLPacketSerializer::WriteInt64(const ElementDescriptor& element, int64_t value) {
    return WriteValue(element, [&](std::string& out) { AppendNumber(out, static_cast<long long>(value)); });
}

Serializer& XMLPacketSerializer::WriteUtf8String(const ElementDescriptor& element, const std::string& value) {
    return WriteValue(element, [&](std::string& out) { AppendByteText(out, value.data(), value.size()); });
}

Serializer& XMLPacketSerializer::WriteInt16(const ElementDescriptor& element, int16_t value) {
    return WriteValue(element, [&](std::string& out) { AppendNumber(out, static_cast<long long>(value)); });
}

Serializer& XMLPacketSerializer::WriteUInt16(const ElementDescriptor& element, uint16_t value) {
    return WriteValue(element, [&](std::string& out) { AppendNumber(out, static_cast<unsigned long long>(value)); });
}

Serializer& XMLPacketSerializer::WriteBlob(const ElementDescriptor& element, const std::vector<uint8_t>& value) {
    return WriteValue(element, [&](std::string& out) { AppendBase64(out, value.data(), value.size()); });
}

Serializer& XMLPacketSerializer::WriteSharedBlob(const ElementDescriptor& element, const SharedBuffer& value) {
    return WriteValue(element, [&](std::string& out) {
        if (value.data)
            AppendBase64(out, value.data.get(), value.size);
    });
}

void XMLPacketSerializer::CheckNesting(size_t open, const ElementDescriptor& element, const char* function) {
    if (!NestsTooDeeply(open, element))
        return;
    refusal_ = NestingError(function);
    refused_ = true;
    throw refusal_;
}

// After a refusal the packet lacks what was refused: it is dropped and the refusal raised in its place.
void XMLPacketSerializer::TakeRefusal() {
    if (!refused_)
        return;
    refused_ = false;
    openElements_.clear();
    skipDepth_ = 0;
    std::string().swap(packet_);
    throw refusal_;
}

// Closes what is still open, so a packet taken early is still one well-formed document.
void XMLPacketSerializer::Finish() {
    while (!openElements_.empty()) {
        packet_ += "</";
        packet_ += openElements_.back();
        packet_ += '>';
        openElements_.pop_back();
    }
    skipDepth_ = 0;
    packet_ += kTrailer;
}

void XMLPacketSerializer::GetData(std::vector<uint8_t>& out) {
    TakeRefusal();
    Finish();
    out.assign(packet_.begin(), packet_.end());
    std::string().swap(packet_);
}

SharedBuffer XMLPacketSerializer::GetSharedData() {
    TakeRefusal();
    Finish();
    SharedBuffer buffer;
    buffer.data.reset(new uint8_t[packet_.size()]);
    std::memcpy(buffer.data.get(), packet_.data(), packet_.size());
    buffer.size = packet_.size();
    std::string().swap(packet_);
    return buffer;
}

ElementDescriptor XMLPacketSerializer::GetCurrentElement() const {
    ElementDescriptor current;
    if (!openElements_.empty())
        current.name = openElements_.back();
    return current;
}

void XMLPacketSerializer::SetVersion(uint64_t version) { version_ = version; }
uint64_t XMLPacketSerializer::GetVersion() const { return version_; }

// ---- Reader ----

namespace {

// The parser's input: a byte range the file does not own, which the readers may also take in place.
class ByteRangeFile final : public i_file, public XmlInput::InMemory {
public:
    ByteRangeFile(const uint8_t* data, uint64_t size) : InMemory{data, data + size} {}
    using i_file::Read;
    uint64_t Read(void* buffer, uint64_t size, uint64_t* transferred) override {
        const uint64_t n = std::min(size, Unread());
        if (n != 0)
            std::memcpy(buffer, next, n);
        next += n;
        if (transferred)
            *transferred = n;
        return n;
    }
};

// Each unit cut to its low 8 bits, up to the first 0 unit.
std::string Narrow(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text) {
        if (u == 0)
            break;
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

// The value of each ASCII hex digit, -1 for every other ASCII character.
struct HexDigits {
    int8_t values[128];
};
constexpr HexDigits kHexDigits = [] {
    HexDigits table{};
    for (int c = 0; c < 128; ++c)
        table.values[c] = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
    return table;
}();

int HexUnit(char16_t u) { return u < 128 ? kHexDigits.values[u] : -1; }

// Where the 16 bytes of a GUID's written form begin: two hex digits each, hyphens at 8, 13, 18 and 23.
constexpr uint8_t kGuidBytes[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

// The written form of a GUID read from the units themselves: 8-4-4-4-12 hex digits of either case in the
// first 36 units, anything after them. Narrowing such a text changes none of those units, and ParseGuid
// reads that form to these values; every other text goes through the narrowing and ParseGuid.
bool ReadWrittenGuid(std::u16string_view text, Common::Guid& value) {
    if (text.size() < 36 || text[8] != u'-' || text[13] != u'-' || text[18] != u'-' || text[23] != u'-')
        return false;
    uint8_t bytes[16];
    int invalid = 0;
    for (size_t i = 0; i < 16; ++i) {
        const int high = HexUnit(text[kGuidBytes[i]]);
        const int low = HexUnit(text[kGuidBytes[i] + 1]);
        invalid |= high | low;
        bytes[i] = static_cast<uint8_t>(static_cast<unsigned>(high) << 4 | static_cast<unsigned>(low));
    }
    if (invalid < 0)
        return false;
    value.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                  static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    value.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    value.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        value.Data4[i] = bytes[8 + i];
    return true;
}

// Element names are compared at every read. Most are short: two overlapping loads from each cover 4 to 16
// bytes without a call.
template <typename Word>
[[gnu::always_inline]] inline bool SameEnds(const char* a, const char* b, size_t n) {
    Word a0, a1, b0, b1;
    std::memcpy(&a0, a, sizeof(Word));
    std::memcpy(&b0, b, sizeof(Word));
    std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, size_t n) {
    if (n >= 8 && n <= 16)
        return SameEnds<uint64_t>(a, b, n);
    if (n >= 4 && n < 8)
        return SameEnds<uint32_t>(a, b, n);
    if (n < 4) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    return std::memcmp(a, b, n) == 0;
}

[[gnu::always_inline]] inline bool SameName(std::string_view a, const std::string& b) {
    return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

// SameName for names of up to 16 bytes, false for longer ones: it calls nothing.
[[gnu::always_inline]] inline bool SameShortName(std::string_view a, const std::string& b) {
    const size_t n = b.size();
    if (a.size() != n || n > 16)
        return false;
    if (n >= 8)
        return SameEnds<uint64_t>(a.data(), b.data(), n);
    if (n >= 4)
        return SameEnds<uint32_t>(a.data(), b.data(), n);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The "version" attribute. Names are unique among an element's attributes, so in the usual one or two
// a comparison in place finds what the search would, without its call.
xml_attributes::const_iterator VersionAttribute(const xml_attributes& attributes) {
    constexpr std::string_view kVersion = "version";
    if (attributes.size() > 4)
        return attributes.find(kVersion);
    for (auto attribute = attributes.begin(); attribute != attributes.end(); ++attribute) {
        const std::string_view name = attribute->first;
        if (name.size() == kVersion.size() && SameBytes(name.data(), kVersion.data(), kVersion.size()))
            return attribute;
    }
    return attributes.end();
}

// Narrow's result in the caller's buffer, NUL-terminated, when it fits; a GUID's text always does.
template <size_t N>
bool NarrowInto(std::u16string_view text, char (&buffer)[N]) {
    if (text.size() >= N)
        return false;
    size_t n = 0;
    for (char16_t u : text) {
        if (u == 0)
            break;
        buffer[n++] = static_cast<char>(u & 0xFF);
    }
    buffer[n] = '\0';
    return true;
}

// The common packet number: 1 to 18 plain digits, whose value no conversion rule can change. Four units
// at a time while there are as many: each a digit when it is 0x30 to 0x39, then the four taken as pairs.
[[gnu::always_inline]] inline bool PlainDigits(std::u16string_view text, uint64_t& value) {
    const size_t n = text.size();
    if (n - 1 >= 18)
        return false;
    const char16_t* units = text.data();
    constexpr uint64_t kZeros = 0x0030003000300030ULL;
    constexpr uint64_t kHigh = 0xFFF0FFF0FFF0FFF0ULL;
    uint64_t v = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t word;
        std::memcpy(&word, units + i, sizeof word);
        // A unit 0x3A to 0x3F reaches 0x40 with 6 added; no lane carries into the next once its high bits are 0x003.
        if ((word & kHigh) != kZeros || ((word + 0x0006000600060006ULL) & kHigh) != kZeros)
            return false;
        const uint64_t digits = word - kZeros;  // the first digit in the lowest lane
        const uint64_t pairs = (digits * 10 + (digits >> 16)) & 0x0000FFFF0000FFFFULL;
        v = v * 10000 + (pairs & 0xFFFF) * 100 + (pairs >> 32);
    }
    for (; i < n; ++i) {
        const uint32_t digit = static_cast<uint32_t>(units[i]) - u'0';
        if (digit > 9)
            return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

[[gnu::noinline]] uint64_t ConvertUnsigned(std::u16string_view text) {
    return std::strtoull(Narrow(text).c_str(), nullptr, 10);
}

[[gnu::noinline]] int64_t ConvertSigned(std::u16string_view text) {
    return std::strtoll(Narrow(text).c_str(), nullptr, 10);
}

[[gnu::always_inline]] inline uint64_t ReadUnsigned(std::u16string_view text) {
    uint64_t value;
    if (PlainDigits(text, value)) [[likely]]
        return value;
    return ConvertUnsigned(text);
}

[[gnu::always_inline]] inline int64_t ReadSigned(std::u16string_view text) {
    uint64_t value;
    if (PlainDigits(text, value)) [[likely]]
        return static_cast<int64_t>(value);
    return ConvertSigned(text);
}

// Numbers in packets never follow the host's locale.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

[[gnu::always_inline]] inline std::u16string_view FirstText(const xml_tag& element) {
    return element.Text.empty() ? std::u16string_view() : std::u16string_view(element.Text.front());
}

}  // namespace

XMLPacketDeserializer::XMLPacketDeserializer(const uint8_t* data, uint64_t size, uint64_t initialVersion) {
    ByteRangeFile input(data, size);
    xml_tag* tree = nullptr;
    uint32_t line = 0;
    uint32_t column = 0;
    bool result = false;
    try {
        result = read_xml_document(tree, input, line, column);
    } catch (...) {
        // The parser has handed over the document it had begun (a failed allocation while building it).
        delete tree;
        throw;
    }
    document_.reset(tree);
    if (!result) {
        Common::SafeAssert("result && \"Cannot read xml document from string.\"", kSource, 826);
        return;
    }
    if (!tree) {
        Common::SafeAssert("RootTag", kSource, 832);
        return;
    }
    root_ = tree;
    current_ = tree;
    level_ = Level{std::as_const(tree->Children).data(), 0, tree->Children.size(), initialVersion};
    versioned_ = true;
    // Room for the usual nesting of a reply, so entering an element rarely allocates.
    outer_.resize(16);
}

XMLPacketDeserializer::~XMLPacketDeserializer() = default;

std::unique_ptr<Deserializer> CreateXMLPacketDeserializer(const uint8_t* data, uint64_t size,
                                                          uint64_t initialVersion) {
    return std::make_unique<XMLPacketDeserializer>(data, size, initialVersion);
}

// In-order reads take the child at the cursor. Otherwise the children are searched by name, also once the
// cursor has reached the end: a missing element must not hide the ones written after it. Without a current
// element the level has no children, so only the search looks at current_.
[[gnu::always_inline]] inline xml_tag* XMLPacketDeserializer::Child(const ElementDescriptor& element) {
    if (level_.next != level_.end) [[likely]] {
        xml_tag* candidate = level_.children[level_.next++];
        if (SameName(candidate->Name, element.name)) [[likely]]
            return candidate;
        return SearchChild(element, false);
    }
    return SearchChild(element, true);
}

// Kept out of line so that the in-order read stays small.
xml_tag* XMLPacketDeserializer::SearchChild(const ElementDescriptor& element, bool atEnd) {
    if (!current_) {
        Common::SafeAssert("!\"XMLPacketDeserializer: No meta.\"", kSource, 716);
        Raise(kErrorNoMetaInfo, "Child", 717);
    }
    if (element.inOrder)
        Raise(kErrorInconsistentMeta, "Child", atEnd ? 724 : 742);
    xml_tag* const* children = level_.children;
    // The first match among these children depends only on the name, so the one SkipIfAbsent found stands.
    if (found_.parent == current_ && found_.index < level_.end && SameName(children[found_.index]->Name, element.name))
        return children[found_.index];
    for (size_t i = 0; i != level_.end; ++i)
        if (SameName(children[i]->Name, element.name))
            return children[i];
    Raise(kErrorInconsistentMeta, "Child", 742);
}

void* XMLPacketDeserializer::Cast(const char* name) {
    if (name == kFieldLookupCast || (name != nullptr && std::strcmp(name, kFieldLookupCast) == 0))
        return static_cast<FieldLookup*>(this);
    return Deserializer::Cast(name);
}

// What Child does when it finds nothing, without raising: the candidate at the cursor, when there is one,
// is passed. Whatever Child would not quietly fail on is left to the read.
bool XMLPacketDeserializer::SkipIfAbsent(const ElementDescriptor& element) {
    if (element.inOrder || element.name.empty())
        return false;
    // The field written in order: one comparison, as for the read. A longer name is left to the search,
    // which finds it as well, so that this needs no frame of its own.
    if (level_.next != level_.end && SameShortName(level_.children[level_.next]->Name, element.name)) [[likely]]
        return false;
    return SkipUnlessFound(element);
}

bool XMLPacketDeserializer::SkipUnlessFound(const ElementDescriptor& element) {
    if (!current_)
        return false;
    for (size_t i = 0; i != level_.end; ++i)
        if (SameName(level_.children[i]->Name, element.name)) {
            found_ = Found{current_, i};
            return false;
        }
    if (level_.next != level_.end)
        ++level_.next;
    return true;
}

namespace {

// An element's "version", or inherited when it has none of its own (or 0).
[[gnu::noinline]] uint64_t VersionOf(const xml_tag& element, uint64_t inherited) {
    const auto attribute = VersionAttribute(element.Attributes);
    if (attribute == element.Attributes.end())
        return inherited;
    const uint64_t own = ReadUnsigned(attribute->second);
    return own != 0 ? own : inherited;
}

}  // namespace

// Inlined into each read, which then needs no frame of its own for it.
[[gnu::always_inline]] inline void XMLPacketDeserializer::Enter(const ElementDescriptor& element) {
    xml_tag* child = Child(element);
    readAhead_.from(child);
    // Most elements of a reply are values, without attributes: no search for them.
    const uint64_t version =
        child->Attributes.empty() ? level_.version : VersionOf(*child, level_.version);
    if (depth_ == outer_.size()) [[unlikely]]
        Deepen();
    outer_[depth_++] = level_;
    level_ = Level{std::as_const(child->Children).data(), 0, child->Children.size(), version};
    current_ = child;
}

void XMLPacketDeserializer::BeginElement(const ElementDescriptor& element) {
    if (element.name.empty())
        return;
    Enter(element);
}

// The element entered is a child of the one around it, and Enter saved the level around it.
void XMLPacketDeserializer::Leave() {
    current_ = current_->Parent;
    level_ = outer_[--depth_];
}

void XMLPacketDeserializer::Deepen() { outer_.resize(std::max<size_t>(16, outer_.size() * 2)); }

void XMLPacketDeserializer::EndElement(const ElementDescriptor& element) {
    if (element.name.empty())
        return;
    if (!current_) {
        Common::SafeAssert("!\"XMLPacketDeserializer: No tags.\"", kSource, 777);
        Raise(kErrorNoMetaInfo, "FinishReadMetaInfo", 778);
    }
    if (!SameName(current_->Name, element.name) || element.typeTraits || element.fieldTraits) {
        Common::SafeAssert("!\"XMLPacketDeserializer: Inconsistent meta.\"", kSource, 782);
        Raise(kErrorInconsistentMeta, "FinishReadMetaInfo", 783);
    }
    current_ = current_->Parent;
    if (!current_) {
        // The root was left: nothing more to read, the version outside it stays.
        level_.children = nullptr;
        level_.next = level_.end = 0;
        Common::SafeAssert("CurrentTag", kSource, 793);
        Raise(kErrorInconsistentMeta, "FinishReadMetaInfo", 795);
    }
    level_ = outer_[--depth_];
}

uint64_t XMLPacketDeserializer::GetVersion() const {
    if (!versioned_)
        Raise(kErrorInconsistentMeta, "GetSubjectVersion", 845);
    return level_.version;
}

ElementDescriptor XMLPacketDeserializer::PeekElement() const {
    ElementDescriptor next;
    if (level_.next != level_.end)
        next.name.assign(level_.children[level_.next]->Name);
    return next;
}

template <typename Convert>
Deserializer& XMLPacketDeserializer::ReadValue(const ElementDescriptor& element, uint32_t line, Convert&& convert) {
    if (!current_)
        Raise(kErrorNoData, "Read", line);
    if (element.name.empty() || element.typeTraits || element.fieldTraits) [[unlikely]]
        return ReadValueAside(element, convert);
    // The common read: one element in and out again without copying the descriptor.
    Enter(element);
    try {
        convert(FirstText(*current_));
    } catch (...) {
        Leave();
        throw;
    }
    Leave();
    return *this;
}

template <typename Convert>
Deserializer& XMLPacketDeserializer::ReadValueAside(const ElementDescriptor& element, Convert& convert) {
    if (element.name.empty()) {
        convert(FirstText(*current_));
        return *this;
    }
    // EndElement refuses a descriptor with trait lists; the scope reports that and stays inside, as it
    // always has.
    ReadElementScope scope(*this, element);
    convert(FirstText(*current_));
    scope.Close();
    return *this;
}

std::vector<uint8_t> XMLPacketDeserializer::DecodeBlob(std::u16string_view text, uint32_t line) const {
    std::vector<uint8_t> bytes;
    if (!DecodeBase64(text, bytes))
        Raise(kErrorNoData, "Read", line);
    return bytes;
}

Deserializer& XMLPacketDeserializer::ReadBool(const ElementDescriptor& element, bool& value) {
    return ReadValue(element, 499, [&](std::u16string_view text) { value = ReadUnsigned(text) != 0; });
}

Deserializer& XMLPacketDeserializer::ReadUInt8(const ElementDescriptor& element, uint8_t& value) {
    return ReadValue(element, 509, [&](std::u16string_view text) { value = static_cast<uint8_t>(ReadUnsigned(text)); });
}

Deserializer& XMLPacketDeserializer::ReadGuid(const ElementDescriptor& element,
                                              Common::Guid& value) {
    return ReadValue(element, 519, [&](std::u16string_view text) {
        if (ReadWrittenGuid(text, value))
            return;
        char narrowed[64];
        if (NarrowInto(text, narrowed))
            Common::ParseGuid(value, narrowed);
        else
            Common::ParseGuid(value, Narrow(text).c_str());
    });
}

Deserializer& XMLPacketDeserializer::ReadError(const ElementDescriptor& element, Common::Error& value) {
    return ReadValue(element, 529, [&](std::u16string_view text) {
        const std::vector<uint8_t> bytes = DecodeBlob(text, 534);
        value = Common::DeserializeError(bytes.data(), static_cast<uint32_t>(bytes.size()));
    });
}

Deserializer& XMLPacketDeserializer::ReadString(const ElementDescriptor& element, std::u16string& value) {
    return ReadValue(element, 547, [&](std::u16string_view text) {
        // A string without room for the text is made afresh, which costs less than growing it.
        if (text.size() > value.capacity())
            value = std::u16string(text);
        else
            value.assign(text);
    });
}

Deserializer& XMLPacketDeserializer::ReadUInt32(const ElementDescriptor& element, uint32_t& value) {
    return ReadValue(element, 557, [&](std::u16string_view text) { value = static_cast<uint32_t>(ReadUnsigned(text)); });
}

Deserializer& XMLPacketDeserializer::ReadDouble(const ElementDescriptor& element, double& value) {
    return ReadValue(element, 567, [&](std::u16string_view text) {
        const std::string narrowed = Narrow(text);
        char* end = nullptr;
        const double parsed = strtod_l(narrowed.c_str(), &end, CLocale());
        if (end != narrowed.c_str())
            value = parsed;
    });
}

Deserializer& XMLPacketDeserializer::ReadUInt64(const ElementDescriptor& element, uint64_t& value) {
    return ReadValue(element, 577, [&](std::u16string_view text) { value = ReadUnsigned(text); });
}

Deserializer& XMLPacketDeserializer::ReadInt32(const ElementDescriptor& element, int32_t& value) {
    return ReadValue(element, 587, [&](std::u16string_view text) { value = static_cast<int32_t>(ReadSigned(text)); });
}

Deserializer& XMLPacketDeserializer::ReadInt64(const ElementDescriptor& element, int64_t& value) {
    return ReadValue(element, 597, [&](std::u16string_view text) { value = ReadSigned(text); });
}

Deserializer& XMLPacketDeserializer::ReadUtf8String(const ElementDescriptor& element, std::string& value) {
    return ReadValue(element, 607, [&](std::u16string_view text) { value = Narrow(text); });
}

Deserializer& XMLPacketDeserializer::ReadInt16(const ElementDescriptor& element, int16_t& value) {
    return ReadValue(element, 617, [&](std::u16string_view text) { value = static_cast<int16_t>(ReadSigned(text)); });
}

Deserializer& XMLPacketDeserializer::ReadUInt16(const ElementDescriptor& element, uint16_t& value) {
    return ReadValue(element, 627, [&](std::u16string_view text) { value = static_cast<uint16_t>(ReadUnsigned(text)); });
}

Deserializer& XMLPacketDeserializer::ReadBlob(const ElementDescriptor& element, std::vector<uint8_t>& value) {
    return ReadValue(element, 637, [&](std::u16string_view text) { value = DecodeBlob(text, 642); });
}

Deserializer& XMLPacketDeserializer::ReadSharedBlob(const ElementDescriptor& element, SharedBuffer& value) {
    return ReadValue(element, 661, [&](std::u16string_view text) {
        const std::vector<uint8_t> bytes = DecodeBlob(text, 666);
        SharedBuffer buffer;
        if (!bytes.empty()) {
            buffer.data.reset(new uint8_t[bytes.size()]);
            std::memcpy(buffer.data.get(), bytes.data(), bytes.size());
            buffer.size = bytes.size();
        }
        value = buffer;
    });
}

}  // namespace Serialization
