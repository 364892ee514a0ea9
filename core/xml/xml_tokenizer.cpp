#include "core/xml/xml_tokenizer.h"

#include <cstring>

#include "core/xml/xml_input.h"

namespace {

// Bytes read per block once past the start; the first reads take 4 bytes so that nothing behind the
// binary magic leaves the input.
constexpr std::size_t kBlockSize = 32768;
constexpr std::size_t kStartBlockSize = 4;
// The consumed front of the buffer is dropped once it is this long, so the buffer holds little more than
// the current token and the last block.
constexpr std::size_t kDiscardThreshold = 2 * kBlockSize;

inline bool IsSpace(unsigned char c)
{
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

inline bool IsNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

inline bool IsNameChar(unsigned char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

inline bool IsContinuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

void AppendCodePoint(std::u16string& out, std::uint32_t cp)
{
    if (cp > 0xFFFF) {
        out.push_back(static_cast<char16_t>(0xD800 | ((cp - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Strict UTF-8 to UTF-16. Returns the offset of the first byte of a refused sequence, or n when all of
// [s, s + n) was taken.
std::size_t ConvertUtf8(const unsigned char* s, std::size_t n, std::u16string& out)
{
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
                return i;
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t left = n - i;
        unsigned char c1 = left > 1 ? s[i + 1] : 0;
        unsigned char c2 = left > 2 ? s[i + 2] : 0;
        unsigned char c3 = left > 3 ? s[i + 3] : 0;
        if (c >= 0xC2 && c <= 0xDF) {
            if (!IsContinuation(c1))
                return i;
            out.push_back(static_cast<char16_t>((c & 0x1F) << 6 | (c1 & 0x3F)));
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            bool ok;
            if (c == 0xE0)
                ok = c1 >= 0xA0 && c1 <= 0xBF && IsContinuation(c2);
            else if (c == 0xED)
                ok = c1 >= 0x80 && c1 <= 0x9F && IsContinuation(c2);
            else if (c == 0xEF)
                // U+FFFE and U+FFFF are not characters.
                ok = (c1 >= 0x80 && c1 <= 0xBE && IsContinuation(c2)) || (c1 == 0xBF && c2 >= 0x80 && c2 <= 0xBD);
            else
                ok = IsContinuation(c1) && IsContinuation(c2);
            if (!ok)
                return i;
            out.push_back(static_cast<char16_t>((c & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F)));
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            bool ok;
            if (c == 0xF0)
                ok = c1 >= 0x90 && c1 <= 0xBF;
            else if (c == 0xF4)
                ok = c1 >= 0x80 && c1 <= 0x8F;
            else
                ok = IsContinuation(c1);
            if (!ok || !IsContinuation(c2) || !IsContinuation(c3))
                return i;
            AppendCodePoint(out, static_cast<std::uint32_t>(c & 0x07) << 18 | (c1 & 0x3F) << 12 | (c2 & 0x3F) << 6 |
                                     (c3 & 0x3F));
            i += 4;
        } else {
            return i;
        }
    }
    return n;
}

}  // namespace

xml_tokenizer::xml_tokenizer(i_file& input) : input_(&input)
{
    next_token();
}

void xml_tokenizer::fill()
{
    std::size_t want = state_ == LEX_START ? kStartBlockSize - buffer_.size() : kBlockSize;
    std::size_t old = buffer_.size();
    buffer_.resize(old + want);
    std::uint64_t got = XmlInput::ReadSome(*input_, &buffer_[old], want);
    if (got > want)
        got = want;
    buffer_.resize(old + static_cast<std::size_t>(got));
    if (got == 0) {
        // The sentinel: a NUL that no state accepts, told from a NUL in the input by its place.
        eof_ = true;
        buffer_.push_back('\0');
    }
}

std::uint32_t xml_tokenizer::fail(std::size_t pos) const
{
    return eof_ && pos + 1 >= buffer_.size() ? TOKEN_END : TOKEN_ERROR;
}

void xml_tokenizer::advance_position()
{
    const char* p = buffer_.data();
    for (std::size_t i = tokenStart_; i < cursor_; ++i) {
        char c = p[i];
        if (c == '\n') {
            ++line_;
            column_ = 0;
        } else if (c == '\t') {
            column_ = (column_ | 7) + 1;
        } else {
            ++column_;
        }
    }
    tokenStart_ = cursor_;
    if (!eof_ && tokenStart_ >= kDiscardThreshold) {
        buffer_.erase(0, tokenStart_);
        cursor_ = tokenStart_ = 0;
    }
}

void xml_tokenizer::next_token()
{
    if (kind_ == TOKEN_END)
        return;
    for (;;) {
        advance_position();
        std::uint32_t kind = scan();
        if (kind != kNoToken) {
            kind_ = kind;
            return;
        }
    }
}

std::uint32_t xml_tokenizer::scan()
{
    switch (state_) {
    case LEX_START:
        return scan_start();
    case LEX_CONTENT:
        return scan_content();
    case LEX_TAG:
        return scan_tag();
    case LEX_VALUE_DOUBLE:
        return scan_value('"');
    case LEX_VALUE_SINGLE:
        return scan_value('\'');
    case LEX_CDATA:
        return scan_cdata();
    default:
        return scan_skipped(static_cast<xml_lex_state>(state_));
    }
}

void xml_tokenizer::begin_text()
{
    text_.clear();
    if (spaceMode_ == 1)
        text_.push_back(u' ');
    spaceMode_ = 0;
}

std::size_t xml_tokenizer::scan_name(std::size_t pos)
{
    std::size_t end = pos;
    while (IsNameChar(peek(end)))
        ++end;
    name_.assign(buffer_, pos, end - pos);
    return end;
}

std::size_t xml_tokenizer::mismatch(std::size_t pos, const char* literal)
{
    for (std::size_t i = 0; literal[i]; ++i)
        if (peek(pos + i) != static_cast<unsigned char>(literal[i]))
            return pos + i;
    return std::string::npos;
}

std::uint32_t xml_tokenizer::scan_text_run(std::size_t end)
{
    begin_text();
    std::size_t bad = ConvertUtf8(reinterpret_cast<const unsigned char*>(buffer_.data()) + cursor_, end - cursor_, text_);
    if (bad != end - cursor_) {
        // Name the refused byte, not the start of the run.
        column_ += static_cast<std::uint32_t>(bad);
        return TOKEN_ERROR;
    }
    cursor_ = end;
    return TOKEN_TEXT;
}

std::uint32_t xml_tokenizer::scan_start()
{
    // Reads stay at 4 bytes until the state changes, so nothing behind the magic is taken.
    std::uint32_t kind = kNoToken;
    if (peek(0) == 0xEF && peek(1) == 0xBB && peek(2) == 0xBF) {
        cursor_ = 3;
    } else if (peek(0) == 'B' && peek(1) == 'X' && peek(2) == 'M' && peek(3) == 'L') {
        cursor_ = 4;
        kind = TOKEN_BINARY;
    }
    state_ = LEX_CONTENT;
    return kind;
}

std::uint32_t xml_tokenizer::scan_content()
{
    unsigned char c = peek(cursor_);
    if (IsSpace(c)) {
        std::size_t end = cursor_ + 1;
        while (IsSpace(peek(end)))
            ++end;
        if (preserve_) {
            begin_text();
            for (std::size_t i = cursor_; i < end; ++i)
                text_.push_back(static_cast<char16_t>(buffer_[i]));
            cursor_ = end;
            return TOKEN_TEXT;
        }
        cursor_ = end;
        if (spaceMode_ == 0)
            spaceMode_ = 1;
        return kNoToken;
    }
    if (c == '<') {
        unsigned char d = peek(cursor_ + 1);
        if (IsNameStart(d)) {
            if (spaceMode_ == 1) {
                begin_text();
                return TOKEN_TEXT;
            }
            cursor_ = scan_name(cursor_ + 1);
            spaceMode_ = 2;
            state_ = LEX_TAG;
            return TOKEN_START_TAG;
        }
        if (d == '/') {
            if (!IsNameStart(peek(cursor_ + 2)))
                return fail(cursor_ + 2);
            cursor_ = scan_name(cursor_ + 2);
            spaceMode_ = 0;
            state_ = LEX_TAG;
            return TOKEN_END_TAG;
        }
        if (d == '?') {
            cursor_ += 2;
            state_ = LEX_PI;
            return kNoToken;
        }
        if (d != '!')
            return fail(cursor_ + 1);
        unsigned char e = peek(cursor_ + 2);
        if (e == '-') {
            std::size_t bad = mismatch(cursor_ + 3, "-");
            if (bad != std::string::npos)
                return fail(bad);
            cursor_ += 4;
            state_ = LEX_COMMENT;
            return kNoToken;
        }
        if (e == '[') {
            std::size_t bad = mismatch(cursor_ + 3, "CDATA[");
            if (bad != std::string::npos)
                return fail(bad);
            if (spaceMode_ == 1) {
                begin_text();
                return TOKEN_TEXT;
            }
            spaceMode_ = 0;
            cursor_ += 9;
            state_ = LEX_CDATA;
            return kNoToken;
        }
        std::size_t bad = mismatch(cursor_ + 2, "DOCTYPE");
        if (bad != std::string::npos)
            return fail(bad);
        if (!IsSpace(peek(cursor_ + 9)))
            return fail(cursor_ + 9);
        cursor_ += 10;
        state_ = LEX_DOCTYPE;
        return kNoToken;
    }
    if (c == '&')
        return scan_reference();
    if (c > 0x20) {
        std::size_t end = cursor_ + 1;
        for (;;) {
            unsigned char b = peek(end);
            if (b <= 0x20 || b == '<' || b == '&')
                break;
            ++end;
        }
        return scan_text_run(end);
    }
    return fail(cursor_);
}

std::uint32_t xml_tokenizer::scan_tag()
{
    unsigned char c = peek(cursor_);
    if (IsSpace(c)) {
        do
            ++cursor_;
        while (IsSpace(peek(cursor_)));
        return kNoToken;
    }
    if (IsNameStart(c)) {
        cursor_ = scan_name(cursor_);
        return TOKEN_ATTRIBUTE_NAME;
    }
    if (c == '=') {
        std::size_t pos = cursor_ + 1;
        while (IsSpace(peek(pos)))
            ++pos;
        unsigned char q = peek(pos);
        if (q != '"' && q != '\'')
            return fail(pos);
        cursor_ = pos + 1;
        state_ = q == '"' ? LEX_VALUE_DOUBLE : LEX_VALUE_SINGLE;
        spaceMode_ = 2;
        return TOKEN_ATTRIBUTE_VALUE;
    }
    if (c == '/') {
        if (peek(cursor_ + 1) != '>')
            return fail(cursor_ + 1);
        cursor_ += 2;
        spaceMode_ = 0;
        state_ = LEX_CONTENT;
        return TOKEN_EMPTY_TAG_CLOSE;
    }
    if (c == '>') {
        ++cursor_;
        state_ = LEX_CONTENT;
        return TOKEN_TAG_CLOSE;
    }
    return fail(cursor_);
}

std::uint32_t xml_tokenizer::scan_value(unsigned char quote)
{
    unsigned char c = peek(cursor_);
    if (c == quote) {
        ++cursor_;
        state_ = LEX_TAG;
        spaceMode_ = 2;
        return kNoToken;
    }
    if (IsSpace(c)) {
        do
            ++cursor_;
        while (IsSpace(peek(cursor_)));
        if (spaceMode_ == 0)
            spaceMode_ = 1;
        return kNoToken;
    }
    if (c == '&')
        return scan_reference();
    if (c == '<' || c < 0x20)
        return fail(cursor_);
    std::size_t end = cursor_ + 1;
    for (;;) {
        unsigned char b = peek(end);
        if (b == quote || b == '<' || b == '&' || b <= 0x20)
            break;
        ++end;
    }
    return scan_text_run(end);
}

std::uint32_t xml_tokenizer::scan_cdata()
{
    unsigned char c = peek(cursor_);
    if (c == ']') {
        if (peek(cursor_ + 1) == ']' && peek(cursor_ + 2) == '>') {
            cursor_ += 3;
            state_ = LEX_CONTENT;
            begin_text();
            return TOKEN_TEXT;
        }
        ++cursor_;
        begin_text();
        text_.push_back(u']');
        return TOKEN_TEXT;
    }
    if (c == '\t' || c == '\n') {
        ++cursor_;
        begin_text();
        text_.push_back(static_cast<char16_t>(c));
        return TOKEN_TEXT;
    }
    if (c == '\r') {
        ++cursor_;
        return kNoToken;
    }
    if (c < 0x20)
        return fail(cursor_);
    std::size_t end = cursor_ + 1;
    for (;;) {
        unsigned char b = peek(end);
        if (b < 0x20 || b == ']')
            break;
        ++end;
    }
    return scan_text_run(end);
}

std::uint32_t xml_tokenizer::scan_skipped(xml_lex_state state)
{
    // Comments, processing instructions and DOCTYPEs are skipped unchecked up to their terminator.
    std::size_t pos = cursor_;
    for (;;) {
        unsigned char c = peek(pos);
        if (c < 0x20 && !IsSpace(c))
            return fail(pos);
        if (state == LEX_COMMENT) {
            if (c == '-' && peek(pos + 1) == '-' && peek(pos + 2) == '>') {
                pos += 3;
                break;
            }
        } else if (state == LEX_PI) {
            if (c == '?' && peek(pos + 1) == '>') {
                pos += 2;
                break;
            }
        } else {
            if (c == '[')
                return TOKEN_ERROR;
            if (c == '>') {
                pos += 1;
                break;
            }
        }
        ++pos;
    }
    cursor_ = pos;
    state_ = LEX_CONTENT;
    return kNoToken;
}

std::uint32_t xml_tokenizer::scan_reference()
{
    std::size_t pos = cursor_ + 1;
    std::uint32_t cp;
    if (peek(pos) == '#') {
        ++pos;
        std::uint32_t base = 10;
        if (peek(pos) == 'x') {
            base = 16;
            ++pos;
        }
        std::size_t digits = 0;
        cp = 0;
        for (;; ++pos, ++digits) {
            unsigned char d = peek(pos);
            std::uint32_t v;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (base == 16 && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (base == 16 && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            else
                break;
            // Saturate: anything past the last code point is refused below.
            cp = cp > 0x10FFFF ? cp : cp * base + v;
        }
        if (digits == 0 || peek(pos) != ';')
            return fail(pos);
        if (cp > 0x10FFFF)
            return TOKEN_ERROR;
    } else {
        static const struct {
            const char* name;
            char16_t ch;
        } kEntities[] = {{"lt", u'<'}, {"gt", u'>'}, {"amp", u'&'}, {"quot", u'"'}, {"apos", u'\''}};
        std::size_t end = pos;
        while (end - pos < 5 && IsNameChar(peek(end)))
            ++end;
        cp = 0x110000;
        for (const auto& entity : kEntities)
            if (std::strlen(entity.name) == end - pos && buffer_.compare(pos, end - pos, entity.name) == 0)
                cp = entity.ch;
        if (cp == 0x110000 || peek(end) != ';')
            return fail(end);
        pos = end;
    }
    cursor_ = pos + 1;
    begin_text();
    AppendCodePoint(text_, cp);
    return TOKEN_TEXT;
}
