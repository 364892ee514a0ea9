#include "core/xml/xml_tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/xml/xml_input.h"

namespace {

using namespace xml_scan;

// Bytes read per block once past the start; the first reads take 4 bytes so that nothing behind the
// binary magic leaves the input.
constexpr std::size_t kBlockSize = 32768;
constexpr std::size_t kStartBlockSize = 4;
// The consumed front of the buffer is dropped once it is this long, so the buffer holds little more than
// the current token and the last block (and stays small enough that freeing it leaves the C allocator's
// heap in place for the next parse). It is dropped at a token start where little is left behind it (mostly
// just before the next block is read), so that hardly anything is moved; a front twice as long is
// dropped in any case.
constexpr std::size_t kDiscardThreshold = kBlockSize / 2;
constexpr std::size_t kDiscardRest = 256;

inline bool IsContinuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

// Widens the leading bytes 0x20 to 0x7F of [s, s + n) in blocks of 16 into out; returns how many bytes were
// taken. The last block may reach past n: both the bytes and out have xml_buffer's slack behind them.
inline std::size_t WidenAsciiBlocks(const unsigned char* s, std::size_t n, char16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    std::size_t done = 0;
    for (; done < n; done += 16) {
        const __m128i v = LoadBlock(s + done);
        unsigned bad = AsciiCharBytes(v) ^ 0xFFFFu;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done + 8), _mm_unpackhi_epi8(v, zero));
        if (n - done < 16)
            bad |= ~0u << (n - done);
        if (bad)
            return done + static_cast<std::size_t>(__builtin_ctz(bad));
    }
    return done;
}


// The predefined entities, their names with the ";" behind them.
struct predefined_entity {
    std::string_view name;
    char16_t unit;
};
constexpr predefined_entity kPredefinedEntities[] = {
    {"lt;", u'<'}, {"gt;", u'>'}, {"amp;", u'&'}, {"quot;", u'"'}, {"apos;", u'\''},
};

// The predefined entities as words to compare the bytes behind a "&" with: a name and its ";" are the
// low bytes of word, those of mask.
struct entity_word {
    std::uint64_t word;
    std::uint64_t mask;
    std::size_t length;
    char16_t unit;
};
constexpr auto kEntityWords = [] {
    std::array<entity_word, std::size(kPredefinedEntities)> words{};
    for (std::size_t e = 0; e < words.size(); ++e) {
        const std::string_view name = kPredefinedEntities[e].name;
        for (std::size_t i = 0; i < name.size(); ++i)
            words[e].word |= std::uint64_t(static_cast<unsigned char>(name[i])) << 8 * i;
        words[e].mask = ~std::uint64_t(0) >> (64 - 8 * name.size());
        words[e].length = name.size();
        words[e].unit = kPredefinedEntities[e].unit;
    }
    return words;
}();

// The entity of kEntityWords whose word the bytes at word's begin with: each compared with constants.
template <std::size_t... I>
inline std::size_t MatchEntity(std::uint64_t word, char16_t& unit, std::index_sequence<I...>)
{
    std::size_t length = 0;
    (void)(((word & kEntityWords[I].mask) == kEntityWords[I].word &&
            (unit = kEntityWords[I].unit, length = kEntityWords[I].length, true)) ||
           ...);
    return length;
}

// The predefined entity whose name and ";" stand at r (behind the "&", in the buffer): the length of both,
// its unit in unit; 0 for none. A word is read from r: where it reaches behind the buffer's end, the 0
// there fits no name first.
inline std::size_t PredefinedEntity(const unsigned char* r, char16_t& unit)
{
    std::uint64_t word;
    std::memcpy(&word, r, sizeof word);
    return MatchEntity(word, unit, std::make_index_sequence<kEntityWords.size()>());
}

// Appends units to room made beforehand.
struct UnitWriter {
    char16_t* next;
    void push_back(char16_t unit) { *next++ = unit; }
};

template <class Out>
void AppendCodePoint(Out& out, std::uint32_t cp)
{
    if (cp > 0xFFFF) {
        out.push_back(static_cast<char16_t>(0xD800 | ((cp - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// The UTF-8 sequence at s (its first byte 0x80 or above), strictly: its length with its code point in cp,
// or 0 when it is refused. Its bytes are read up to the first wrong one, so a sequence cut short by a byte
// that is no continuation (the 0 behind the buffer's end among them) reads nothing behind that byte.
inline std::size_t DecodeSequence(const unsigned char* s, std::uint32_t& cp)
{
    const unsigned char c = s[0];
    if (c >= 0xC2 && c <= 0xDF) {
        if (!IsContinuation(s[1]))
            return 0;
        cp = static_cast<std::uint32_t>(c & 0x1F) << 6 | (s[1] & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char c1 = s[1];
        bool ok;
        if (c == 0xE0)
            ok = c1 >= 0xA0 && c1 <= 0xBF && IsContinuation(s[2]);
        else if (c == 0xED)
            ok = c1 >= 0x80 && c1 <= 0x9F && IsContinuation(s[2]);
        else if (c == 0xEF)
            // U+FFFE and U+FFFF are not characters.
            ok = (c1 >= 0x80 && c1 <= 0xBE && IsContinuation(s[2])) || (c1 == 0xBF && s[2] >= 0x80 && s[2] <= 0xBD);
        else
            ok = IsContinuation(c1) && IsContinuation(s[2]);
        if (!ok)
            return 0;
        cp = static_cast<std::uint32_t>(c & 0x0F) << 12 | (c1 & 0x3F) << 6 | (s[2] & 0x3F);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char c1 = s[1];
        bool ok;
        if (c == 0xF0)
            ok = c1 >= 0x90 && c1 <= 0xBF;
        else if (c == 0xF4)
            ok = c1 >= 0x80 && c1 <= 0x8F;
        else
            ok = IsContinuation(c1);
        if (!ok || !IsContinuation(s[2]) || !IsContinuation(s[3]))
            return 0;
        cp = static_cast<std::uint32_t>(c & 0x07) << 18 | (c1 & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F);
        return 4;
    }
    return 0;
}

// Strict UTF-8 to UTF-16 into room for n units. Returns the offset of the first byte of a refused sequence,
// or n when all of [s, s + n) was taken.
std::size_t ConvertUtf8Into(const unsigned char* s, std::size_t n, UnitWriter& out)
{
    std::size_t i = 0;
    while (i < n) {
        std::size_t ascii = WidenAsciiBlocks(s + i, n - i, out.next);
        out.next += ascii;
        i += ascii;
        // What is left of an ASCII stretch, a byte at a time.
        while (i < n && (kClasses[s[i]] & kAsciiChar))
            out.push_back(s[i++]);
        if (i == n)
            break;
        unsigned char c = s[i];
        if (c < 0x80) {
            if (c < 0x20 && !IsSpace(c))
                return i;
            out.push_back(c);
            ++i;
            continue;
        }
        std::uint32_t cp;
        const std::size_t length = DecodeSequence(s + i, cp);
        if (length == 0 || length > n - i)
            return i;
        AppendCodePoint(out, cp);
        i += length;
    }
    return n;
}

// Appends the conversion of [s, s + n) to text; never more units than bytes, so room is made once and
// cut to what was written. The room may be written past its end by a whole block: the slack is there for it.
__attribute__((noinline)) std::size_t ConvertUtf8Rest(const unsigned char* s, std::size_t n, xml_units& text,
                                                      char16_t* room)
{
    UnitWriter out{room};
    std::size_t taken = ConvertUtf8Into(s, n, out);
    text.shrink(static_cast<std::size_t>(out.next - text.data()));
    return taken;
}

// Most texts are printable ASCII throughout: widened in place, without a call.
inline std::size_t ConvertUtf8(const unsigned char* s, std::size_t n, xml_units& text)
{
    char16_t* room = text.grow(n);
    std::size_t ascii = WidenAsciiBlocks(s, n, room);
    if (ascii == n) {
        text.shrink(text.size());
        return n;
    }
    return ascii + ConvertUtf8Rest(s + ascii, n - ascii, text, room + ascii);
}

}  // namespace

// Out of line: most runs are ASCII throughout.
__attribute__((noinline)) std::size_t xml_scan::WidenUtf8Stretch(const unsigned char* bytes, std::size_t pos,
                                                                 xml_units& text, unsigned char stop)
{
    // Back to the blocks after this many ASCII bytes in a row.
    constexpr unsigned kAsciiStretch = 8;
    unsigned ascii = 0;
    // Units are written from at, against the capacity; the units, at and the capacity are kept here (the
    // units' stores might alias the text's members), and the size is set at the end.
    char16_t* units = text.data();
    std::size_t capacity = text.capacity();
    std::size_t at = text.size();
    for (;;) {
        // Room for the most a step writes: two units.
        MakeRoom(text, at, 2, units, capacity);
        const unsigned char c = bytes[pos];
        if (c < 0x80) {
            if (!(kClasses[c] & kTextByte) || c == stop || ascii == kAsciiStretch)
                break;
            ++ascii;
            units[at++] = c;
            ++pos;
        } else if (c >= 0xC2 && c <= 0xDF && IsContinuation(bytes[pos + 1])) {
            // Two bytes, the most common sequence in most texts.
            ascii = 0;
            units[at++] = static_cast<char16_t>((c & 0x1F) << 6 | (bytes[pos + 1] & 0x3F));
            pos += 2;
        } else {
            ascii = 0;
            std::uint32_t cp;
            const std::size_t length = DecodeSequence(bytes + pos, cp);
            if (length == 0)
                return std::string::npos;
            UnitWriter writer{units + at};
            AppendCodePoint(writer, cp);
            at = static_cast<std::size_t>(writer.next - units);
            pos += length;
        }
    }
    text.shrink(at);
    return pos;
}

xml_tokenizer::xml_tokenizer(i_file& input) : input_(&input), memory_(dynamic_cast<XmlInput::InMemory*>(&input))
{
    // A document in memory that fits in the first blocks gets its room, the end's 0 included, at once.
    if (memory_)
        buffer_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(memory_->Unread(), kStartBlockSize + kBlockSize)) + 1);
    next_token();
}

// Once per block: kept out of the scanning loops.
__attribute__((noinline)) void xml_tokenizer::fill()
{
    std::size_t want = state_ == LEX_START ? kStartBlockSize - buffer_.size() : kBlockSize;
    std::size_t old = buffer_.size();
    if (memory_ && memory_->Unread() < want) {
        // No room for bytes that are not there, only for the end's 0 behind the last of them; at the end
        // there is nothing to read.
        want = static_cast<std::size_t>(memory_->Unread());
        buffer_.reserve(old + want + 1);
    }
    std::uint64_t got = memory_ && want == 0 ? 0 : XmlInput::ReadSome(*input_, buffer_.grow(want), want);
    if (got > want)
        got = want;
    buffer_.shrink(old + static_cast<std::size_t>(got));
    if (got == 0) {
        // The sentinel: a NUL that no state accepts, told from a NUL in the input by its place.
        eof_ = true;
        buffer_.push_back('\0');
    }
    place_drop();
}

void xml_tokenizer::place_drop()
{
    // A token start at or past here drops the front: past the threshold when little of the buffer is left
    // behind it, at twice the threshold in any case; never once the input has ended.
    std::size_t size = buffer_.size();
    std::size_t nearEnd = size > kDiscardRest ? size - kDiscardRest : 0;
    dropFrom_ = eof_ ? ~std::size_t(0) : std::max(kDiscardThreshold, std::min(nearEnd, 2 * kDiscardThreshold));
    bound_ = std::min(size, dropFrom_);
}

xml_token_kind xml_tokenizer::fail(std::size_t pos) const
{
    return eof_ && pos + 1 >= buffer_.size() ? TOKEN_END : TOKEN_ERROR;
}

void xml_tokenizer::count_position() const
{
    if (counted_ == tokenStart_)
        return;
    const char* p = buffer_.data() + counted_;
    const char* end = buffer_.data() + tokenStart_;
    // Lines first; within the last line a TAB is rare, so the column mostly grows by the byte count.
    while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        ++line_;
        column_ = 0;
        p = static_cast<const char*>(lf) + 1;
    }
    if (!std::memchr(p, '\t', static_cast<std::size_t>(end - p))) {
        column_ += static_cast<std::uint32_t>(end - p);
    } else {
        for (; p < end; ++p)
            column_ = *p == '\t' ? (column_ | 7) + 1 : column_ + 1;
    }
    counted_ = tokenStart_;
}

void xml_tokenizer::next_token()
{
    if (!scan_common())
        scan_general();
}

// The shortcuts that are calls: what they take is longer, or rarer.

xml_tokenizer::leaf_taken xml_tokenizer::take_leaf_run(xml_detail::padded_name element)
{
    // The run stops at the first byte up to 0x20, "<" or "&": whitespace, references and everything but the
    // end tag are left to the tokens.
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
    std::size_t end = TextEnd(bytes, cursor_);
    std::size_t name = end + 2;
    if (name + element.size() < bound_) {
        // All of it in the buffer already, as it mostly is.
        if (!is_end_tag(bytes, end, element))
            return LEAF_NOT_TAKEN;
    } else {
        end = span(cursor_, kTextByte);
        if (peek(end) != '<' || peek(end + 1) != '/')
            return LEAF_NOT_TAKEN;
        name = end + 2;
        for (std::size_t i = 0; i < element.size(); ++i)
            if (peek(name + i) != static_cast<unsigned char>(element.data()[i]))
                return LEAF_NOT_TAKEN;
        if (peek(name + element.size()) != '>')
            return LEAF_NOT_TAKEN;
    }
    std::size_t before = text_.size();
    std::size_t n = end - cursor_;
    if (ConvertUtf8(reinterpret_cast<const unsigned char*>(buffer_.data()) + cursor_, n, text_) != n) {
        text_.shrink(before);
        return LEAF_NOT_TAKEN;
    }
    commit(name + element.size() + 1, {.space = space_mode::none});
    return LEAF_TAKEN;
}

void xml_tokenizer::take_text_pieces()
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
    const std::size_t bound = bound_;
    for (;;) {
        const std::size_t pos = cursor_;
        const unsigned char c = bytes[pos];
        if (kClasses[c] & kTextByte) {
            const space_mode spaceMode = spaceMode_;
            const std::size_t before = text_.size();
            begin_text();
            // A refused sequence (npos) is left to the general scan, which places the error.
            const std::size_t end = WidenRun(bytes, pos, text_);
            if (end >= bound) {
                text_.shrink(before);
                spaceMode_ = spaceMode;
                return;
            }
            commit(end);
        } else if (c == '&') {
            char16_t unit;
            if (const std::size_t length = PredefinedEntity(bytes + pos + 1, unit)) {
                if (pos + length >= bound)
                    return;
                begin_text();
                text_.push_back(unit);
                commit(pos + length + 1);
                continue;
            }
            // A character reference whose ";" stands before the bound: its scan reads nothing behind that,
            // commits it as a text piece would be, and changes nothing when it fails.
            if (bytes[pos + 1] != '#' || pos + 1 >= bound ||
                !std::memchr(bytes + pos + 1, ';', std::min<std::size_t>(bound - pos - 1, 16)) ||
                scan_reference() != TOKEN_TEXT)
                return;
        } else if (IsSpace(c)) {
            std::size_t end = pos + 1;
            while (IsSpace(bytes[end]))
                ++end;
            if (end >= bound)
                return;
            if (take_spaces(pos, end))
                commit(end);
            else
                cursor_ = end;
        } else {
            return;
        }
    }
}

// The general state machine.

// Every scanning step is inlined here: one call per token instead of one per step.
__attribute__((flatten, noinline)) void xml_tokenizer::scan_general()
{
    if (kind_ == TOKEN_END)
        return;
    for (;;) {
        tokenStart_ = cursor_;
        if (tokenStart_ >= dropFrom_) {
            count_position();
            buffer_.erase_front(tokenStart_);
            place_drop();
            cursor_ = counted_ = tokenStart_ = 0;
        }
        xml_token_kind kind = scan();
        if (kind != kNoToken) {
            kind_ = kind;
            if (kind == TOKEN_END)
                dropFrom_ = bound_ = 0;
            return;
        }
    }
}

xml_token_kind xml_tokenizer::scan()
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
        return scan_skipped(state_);
    }
}

bool xml_tokenizer::take_spaces(std::size_t pos, std::size_t end)
{
    if (!preserve_) {
        pend_space();
        return false;
    }
    begin_text();
    for (std::size_t i = pos; i < end; ++i)
        text_.push_back(static_cast<char16_t>(buffer_[i]));
    return true;
}

void xml_tokenizer::begin_text()
{
    if (spaceMode_ == space_mode::pending)
        text_.push_back(u' ');
    spaceMode_ = space_mode::none;
}

std::size_t xml_tokenizer::scan_name(std::size_t pos)
{
    std::size_t end = span(pos, kNameChar);
    nameStart_ = pos;
    nameSize_ = end - pos;
    return end;
}

std::size_t xml_tokenizer::span(std::size_t pos, std::uint8_t classes, unsigned char stop)
{
    for (;;) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
        std::size_t size = buffer_.size();
        // The 0 behind the buffer's end stops every loop there.
        if (classes == kTextByte)
            pos = TextEnd(bytes, pos, stop);
        else if (classes == kNameChar)
            pos = NameEnd(bytes, pos);
        else
            while ((kClasses[bytes[pos]] & classes) && bytes[pos] != stop)
                ++pos;
        if (pos < size || eof_)
            return pos;
        fill();
    }
}

std::size_t xml_tokenizer::mismatch(std::size_t pos, const char* literal)
{
    for (std::size_t i = 0; literal[i]; ++i)
        if (peek(pos + i) != static_cast<unsigned char>(literal[i]))
            return pos + i;
    return std::string::npos;
}

xml_token_kind xml_tokenizer::scan_text_run(std::size_t end)
{
    begin_text();
    std::size_t bad = ConvertUtf8(reinterpret_cast<const unsigned char*>(buffer_.data()) + cursor_, end - cursor_, text_);
    if (bad != end - cursor_) {
        // Name the refused byte, not the start of the run.
        count_position();
        column_ += static_cast<std::uint32_t>(bad);
        return TOKEN_ERROR;
    }
    cursor_ = end;
    return TOKEN_TEXT;
}

xml_token_kind xml_tokenizer::scan_start()
{
    // Reads stay at 4 bytes until the state changes, so nothing behind the magic is taken.
    xml_token_kind kind = kNoToken;
    if (peek(0) == 0xEF && peek(1) == 0xBB && peek(2) == 0xBF) {
        cursor_ = 3;
    } else if (peek(0) == 'B' && peek(1) == 'X' && peek(2) == 'M' && peek(3) == 'L') {
        cursor_ = 4;
        kind = TOKEN_BINARY;
    }
    state_ = LEX_CONTENT;
    return kind;
}

xml_token_kind xml_tokenizer::scan_content()
{
    unsigned char c = peek(cursor_);
    if (IsSpace(c)) {
        const std::size_t end = span(cursor_ + 1, kSpace);
        const bool text = take_spaces(cursor_, end);
        cursor_ = end;
        return text ? TOKEN_TEXT : kNoToken;
    }
    if (c == '<') {
        unsigned char d = peek(cursor_ + 1);
        if (IsNameStart(d)) {
            if (spaceMode_ == space_mode::pending) {
                begin_text();
                return TOKEN_TEXT;
            }
            cursor_ = scan_name(cursor_ + 1);
            spaceMode_ = space_mode::suppressed;
            // "<name>" without attributes in one token, as for end tags.
            if (buffer_[cursor_] == '>') {
                ++cursor_;
                return TOKEN_START_TAG_CLOSED;
            }
            state_ = LEX_TAG;
            return TOKEN_START_TAG;
        }
        if (d == '/') {
            if (!IsNameStart(peek(cursor_ + 2)))
                return fail(cursor_ + 2);
            cursor_ = scan_name(cursor_ + 2);
            spaceMode_ = space_mode::none;
            // The usual "</name>" in one token; anything else between the name and ">" takes the tag's
            // own tokens. The byte behind the name is in the buffer already: the name's scan stopped there.
            if (buffer_[cursor_] == '>') {
                ++cursor_;
                return TOKEN_END_TAG_CLOSED;
            }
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
            if (spaceMode_ == space_mode::pending) {
                begin_text();
                return TOKEN_TEXT;
            }
            spaceMode_ = space_mode::none;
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
    if (c > 0x20)
        return scan_text_run(span(cursor_ + 1, kTextByte));
    return fail(cursor_);
}

xml_token_kind xml_tokenizer::scan_tag()
{
    unsigned char c = peek(cursor_);
    if (IsSpace(c)) {
        cursor_ = span(cursor_ + 1, kSpace);
        return kNoToken;
    }
    if (IsNameStart(c)) {
        cursor_ = scan_name(cursor_);
        return TOKEN_ATTRIBUTE_NAME;
    }
    if (c == '=') {
        std::size_t pos = span(cursor_ + 1, kSpace);
        unsigned char q = peek(pos);
        if (q != '"' && q != '\'')
            return fail(pos);
        // The usual value, one run up to its closing quote, in this token with text() holding just it;
        // anything else (whitespace, references, a refused byte) is scanned by the value's own tokens,
        // which also place any error.
        std::size_t end = span(pos + 1, kTextByte, q);
        if (static_cast<unsigned char>(buffer_[end]) == q) {
            text_.shrink(0);
            std::size_t n = end - pos - 1;
            if (ConvertUtf8(reinterpret_cast<const unsigned char*>(buffer_.data()) + pos + 1, n, text_) == n) {
                cursor_ = end + 1;
                spaceMode_ = space_mode::suppressed;
                return TOKEN_ATTRIBUTE_VALUE_READ;
            }
            text_.shrink(0);
        }
        cursor_ = pos + 1;
        state_ = q == '"' ? LEX_VALUE_DOUBLE : LEX_VALUE_SINGLE;
        spaceMode_ = space_mode::suppressed;
        return TOKEN_ATTRIBUTE_VALUE;
    }
    if (c == '/') {
        if (peek(cursor_ + 1) != '>')
            return fail(cursor_ + 1);
        cursor_ += 2;
        spaceMode_ = space_mode::none;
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

xml_token_kind xml_tokenizer::scan_value(unsigned char quote)
{
    unsigned char c = peek(cursor_);
    if (c == quote) {
        ++cursor_;
        state_ = LEX_TAG;
        spaceMode_ = space_mode::suppressed;
        return kNoToken;
    }
    if (IsSpace(c)) {
        cursor_ = span(cursor_ + 1, kSpace);
        pend_space();
        return kNoToken;
    }
    if (c == '&')
        return scan_reference();
    if (c == '<' || c < 0x20)
        return fail(cursor_);
    return scan_text_run(span(cursor_ + 1, kTextByte, quote));
}

xml_token_kind xml_tokenizer::scan_cdata()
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
    return scan_text_run(span(cursor_ + 1, kCdataByte));
}

xml_token_kind xml_tokenizer::scan_skipped(xml_lex_state state)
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

xml_token_kind xml_tokenizer::scan_reference()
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
        // Where the name ends before five bytes, it and the byte behind it are in the buffer, and an
        // entity's name with its ";" is told in one word; a name of five bytes is none of theirs.
        std::size_t end = pos;
        while (end - pos < 5 && IsNameChar(peek(end)))
            ++end;
        char16_t unit;
        if (!PredefinedEntity(reinterpret_cast<const unsigned char*>(buffer_.data()) + pos, unit))
            return fail(end);
        cp = unit;
        pos = end;
    }
    cursor_ = pos + 1;
    begin_text();
    AppendCodePoint(text_, cp);
    return TOKEN_TEXT;
}
