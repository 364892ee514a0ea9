#include "enterprise/serialize/base64.h"

namespace Serialization {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int kSkip = -1;
constexpr int kPad = -2;
constexpr int kInvalid = -3;

int Classify(uint32_t c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<int>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<int>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0' + 52);
    switch (c) {
    case '+': return 62;
    case '/': return 63;
    case '=': return kPad;
    case '\t': case '\n': case '\r': case ' ': return kSkip;
    default: return kInvalid;
    }
}

template <typename Char>
bool Decode(std::basic_string_view<Char> text, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t group = 0;
    int count = 0;  // characters gathered in the current group
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const int v = Classify(static_cast<uint32_t>(text[i]));
        if (v == kSkip)
            continue;
        if (v == kInvalid)
            return false;
        if (v == kPad)
            break;
        group = group << 6 | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    if (i == text.size())
        return count == 0;  // a partial group needs its padding

    // At the first "=".
    if (count == 2) {
        for (++i; i < text.size() && Classify(static_cast<uint32_t>(text[i])) == kSkip; ++i) {
        }
        if (i == text.size() || text[i] != '=')
            return false;
        out.push_back(static_cast<uint8_t>(group >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<uint8_t>(group >> 10));
        out.push_back(static_cast<uint8_t>(group >> 2));
    } else {
        return false;
    }
    for (++i; i < text.size(); ++i) {
        if (Classify(static_cast<uint32_t>(text[i])) != kSkip)
            return false;
    }
    return true;
}

}  // namespace

void AppendBase64(std::string& out, const uint8_t* data, size_t size) {
    const size_t start = out.size();
    out.resize(start + Base64EncodedSize(size));
    char* p = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t g = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        *p++ = kAlphabet[g >> 18];
        *p++ = kAlphabet[(g >> 12) & 63];
        *p++ = kAlphabet[(g >> 6) & 63];
        *p++ = kAlphabet[g & 63];
    }
    if (size - i == 1) {
        const uint32_t g = uint32_t(data[i]) << 16;
        *p++ = kAlphabet[g >> 18];
        *p++ = kAlphabet[(g >> 12) & 63];
        *p++ = '=';
        *p++ = '=';
    } else if (size - i == 2) {
        const uint32_t g = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
        *p++ = kAlphabet[g >> 18];
        *p++ = kAlphabet[(g >> 12) & 63];
        *p++ = kAlphabet[(g >> 6) & 63];
        *p++ = '=';
    }
}

std::string EncodeBase64(const uint8_t* data, size_t size) {
    std::string out;
    AppendBase64(out, data, size);
    return out;
}

bool DecodeBase64(std::string_view text, std::vector<uint8_t>& out) { return Decode(text, out); }
bool DecodeBase64(std::u16string_view text, std::vector<uint8_t>& out) { return Decode(text, out); }

}  // namespace Serialization
