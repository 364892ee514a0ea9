#pragma once

// The streaming tokenizer of the text XML reader. Internal to core/xml; read_xml_document is the entry.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/xml/xml_bytes.h"
#include "core/xml/xml_chars.h"

class i_file;
namespace XmlInput {
struct InMemory;
}

// The scans that the tokenizer and the tree builder share, beside the byte classes (xml_chars.h).
namespace xml_scan {

// The two bytes at s as one word, to be compared with another's.
inline std::uint16_t TwoBytes(const void* s)
{
    std::uint16_t word;
    std::memcpy(&word, s, sizeof word);
    return word;
}


}  // namespace xml_scan

enum xml_token_kind : std::uint32_t {
    TOKEN_END = 0,
    TOKEN_ERROR = 1,
    TOKEN_START_TAG = 2,
    TOKEN_TAG_CLOSE = 3,
    TOKEN_EMPTY_TAG_CLOSE = 4,
    TOKEN_END_TAG = 5,
    TOKEN_ATTRIBUTE_NAME = 6,
    TOKEN_ATTRIBUTE_VALUE = 7,
    TOKEN_TEXT = 8,
    TOKEN_BINARY = 9,
    TOKEN_END_TAG_CLOSED = 10,    // an end tag and its ">": TOKEN_END_TAG and TOKEN_TAG_CLOSE in one
    TOKEN_START_TAG_CLOSED = 11,  // a start tag without attributes and its ">"
    TOKEN_ATTRIBUTE_VALUE_READ = 12,  // "=", a quoted value of one plain run and its closing quote; text() is it
};

enum xml_lex_state : std::uint32_t {
    LEX_START,
    LEX_CONTENT,
    LEX_TAG,
    LEX_VALUE_DOUBLE,
    LEX_VALUE_SINGLE,
    LEX_CDATA,
    LEX_COMMENT,
    LEX_PI,
    LEX_DOCTYPE,
};

// The tokenizer's bytes and the units of its text: a growable array whose new room is not zero-filled,
// since it is written at once.
//
// The bytes (Terminated), once they have memory, keep a 0 at their size, and kSlack bytes behind it that
// may be read: whatever they hold (uninitialised, mostly), read only by whole blocks and words. So a scan
// reads from anywhere up to the size without a bounds check: the 0 there ends every name, run and
// comparison, and a block or word read from there stays in the slack. Every member keeps the 0, but grow,
// whose room the caller writes and commits with shrink or push_back. The units (not Terminated) are only
// read up to their size, and kSlack units behind the capacity may be written by whole blocks.
template <class Unit, bool Terminated = true>
class xml_buffer {
public:
    static constexpr std::size_t kSlack = 16;

    const Unit* data() const { return data_.get(); }
    Unit* data() { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    Unit operator[](std::size_t pos) const { return data_[pos]; }

    // Room for n more units behind the end; commit what was written with shrink or by push_back.
    Unit* grow(std::size_t n)
    {
        if (capacity_ - size_ < n) {
            std::size_t capacity = std::max(size_ + n, capacity_ + capacity_ / 2);
            auto bigger = std::make_unique_for_overwrite<Unit[]>(capacity + 1 + kSlack);
            if (size_)
                std::memcpy(bigger.get(), data_.get(), size_ * sizeof(Unit));
            data_ = std::move(bigger);
            capacity_ = capacity;
        }
        Unit* room = data_.get() + size_;
        size_ += n;
        return room;
    }
    // Room for at least n units in all, so that growing up to there moves nothing.
    void reserve(std::size_t n)
    {
        if (n > capacity_) {
            const std::size_t size = size_;
            grow(n - size);
            shrink(size);
        }
    }
    // Sets the size, up to the capacity: units written behind the end are committed so, too.
    void shrink(std::size_t size)
    {
        size_ = size;
        if constexpr (Terminated) {
            if (data_)
                data_[size_] = 0;
        }
    }
    void push_back(Unit c)
    {
        *grow(1) = c;
        if constexpr (Terminated)
            data_[size_] = 0;
    }
    void erase_front(std::size_t n)
    {
        static_assert(Terminated);
        std::memmove(data_.get(), data_.get() + n, (size_ - n) * sizeof(Unit));
        size_ -= n;
        data_[size_] = 0;
    }

private:
    std::unique_ptr<Unit[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The units of a text being read.
using xml_units = xml_buffer<char16_t, false>;

namespace xml_scan {

// The non-ASCII stretch of a text run from pos (its byte there 0x80 or above), decoded strictly into text
// with the ASCII bytes among it, up to the run's end or a stretch of ASCII long enough for blocks again;
// returns where it stopped, or npos at a refused sequence (one cut by the buffer's end is refused too, its
// next byte being the 0 there).
std::size_t WidenUtf8Stretch(const unsigned char* bytes, std::size_t pos, xml_units& text, unsigned char stop);

// For a loop that writes text's units from at, keeping its units and capacity in registers (its stores might
// alias the text's members): room for n <= 16 more, both refreshed when the text grows.
inline void MakeRoom(xml_units& text, std::size_t at, std::size_t n, char16_t*& units, std::size_t& capacity)
{
    if (at + n > capacity) {
        text.shrink(at);
        text.reserve(at + 16);
        units = text.data();
        capacity = text.capacity();
    }
}

// Widens the text run from pos (up to the first byte up to 0x20, "<", "&" or stop) into text, ASCII in
// blocks of 16 while it is looked for, and returns where it ends; npos with text as it was when a sequence
// in it is refused. It stops at the buffer's end at the latest.
inline std::size_t WidenRun(const unsigned char* bytes, std::size_t pos, xml_units& text, unsigned char stop = 0)
{
    const std::size_t before = text.size();
    const __m128i zero = _mm_setzero_si128();
    // Units are written from at, with room for a block checked against the capacity; the units, at and
    // the capacity are kept here (the block stores might alias the text's members), and the size is set
    // once the run ends.
    char16_t* units = text.data();
    std::size_t capacity = text.capacity();
    std::size_t at = before;
    for (;;) {
        MakeRoom(text, at, 16, units, capacity);
        const __m128i v = LoadBlock(bytes + pos);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units + at), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units + at + 8), _mm_unpackhi_epi8(v, zero));
        // Bytes of 0x80 and above end the block: they are widened by sequence.
        const unsigned mask = AsciiTextBytes(v, stop);
        if (mask == 0xFFFFu) {
            pos += 16;
            at += 16;
            continue;
        }
        const unsigned first = static_cast<unsigned>(__builtin_ctz(~mask));
        pos += first;
        text.shrink(at + first);
        if (bytes[pos] < 0x80)
            return pos;
        pos = WidenUtf8Stretch(bytes, pos, text, stop);
        if (pos == std::string::npos) {
            text.shrink(before);
            return pos;
        }
        const unsigned char c = bytes[pos];
        if (!(kClasses[c] & kTextByte) || c == stop)
            return pos;
        units = text.data();
        capacity = text.capacity();
        at = text.size();
    }
}

}  // namespace xml_scan

class xml_tokenizer {
public:
    // Scans the first token.
    explicit xml_tokenizer(i_file& input);

    xml_tokenizer(const xml_tokenizer&) = delete;
    xml_tokenizer& operator=(const xml_tokenizer&) = delete;

    // Scans the next token; once TOKEN_END is current, does nothing.
    void next_token();

    xml_token_kind token() const { return kind_; }
    // The name of the current start-tag, end-tag or attribute-name token: a view of the buffer, valid
    // until the next scan.
    xml_detail::padded_name name() const { return buffer_name(nameStart_, nameSize_); }
    // The text of the text tokens since the last clear_text(), valid until the next scan: consecutive
    // tokens (runs, references, CDATA pieces) add up here, so a segment is not copied piece by piece.
    std::u16string_view text() const { return {text_.data(), text_.size()}; }
    void clear_text() { text_.shrink(0); }

    void set_preserve(bool on) { preserve_ = on; }

    // With the ">" of the start tag of the element called name just scanned and no text pending: when one
    // plain run and that element's end tag follow ("run</name>"), takes them and leaves the run in text();
    // the caller scans on. Otherwise a run that ends in the buffer may have been taken into text() as its
    // text token would be, and the tokens say what follows as ever. A word may be read from name's start
    // (a document's name record has room behind it).
    __attribute__((always_inline)) bool take_leaf(xml_detail::padded_name name)
    {
        // An element that starts with a child is no leaf: told at once, without a call. The byte behind a
        // "<" stands at most at the buffer's end.
        if (buffer_[cursor_] == '<' && buffer_[cursor_ + 1] != '/' && cursor_ + 1 < buffer_.size())
            return false;
        // Suppressed: nothing pending, and the run starts the segment as its text token would. (Behind a
        // start tag's ">" it always is, and the state is content; the token itself need not be looked at.)
        if (state_ != LEX_CONTENT || spaceMode_ != space_mode::suppressed)
            return false;
        // A run with its end tag in the buffer, as it mostly is, is widened while it is looked for, without
        // a call but for its non-ASCII stretches. The run stops at the first byte up to 0x20, "<" or "&".
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
        const std::size_t size = buffer_.size();
        const std::size_t before = text_.size();
        const std::size_t end = xml_scan::WidenRun(bytes, cursor_, text_);
        if (end < size) {
            // The byte behind a "<" stands at most at the buffer's end, and so does the end tag's ">"
            // when close is short of it.
            const std::size_t at = end + 2;
            const std::size_t close = at + name.size();
            if (close < size) {
                if (xml_scan::TwoBytes(bytes + end) == xml_scan::TwoBytes("</") && bytes[close] == '>' &&
                    xml_detail::same_padded_bytes(buffer_name(at, name.size()), name)) {
                    cursor_ = close + 1;
                    spaceMode_ = space_mode::none;
                    return true;
                }
            } else if (bytes[end] == '<') {
                // An end tag that may go on behind the buffer's end.
                text_.shrink(before);
                return take_leaf_run(name);
            }
            // No leaf: the run is taken as its text token would be, and the content's pieces go on behind
            // it.
            if (end != cursor_) {
                cursor_ = end;
                spaceMode_ = space_mode::none;
            }
            return false;
        }
        text_.shrink(before);
        return take_leaf_run(name);
    }
    // With an attribute's name just scanned: when "=" and a quoted value of one plain run follow in the
    // buffer, takes them as TOKEN_ATTRIBUTE_VALUE_READ would be scanned and returns true; otherwise nothing
    // changes, and the next scan reads them as ever.
    bool take_value()
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
        const std::size_t pos = cursor_;
        if (state_ != LEX_TAG || text_.size() != 0)
            return false;
        // Spaces around "=" are left to the tokens. The bytes compared stand at most at the buffer's end.
        const unsigned char q = bytes[pos + 1];
        if (bytes[pos] != '=' || (q != '"' && q != '\''))
            return false;
        std::size_t end = xml_scan::WidenRun(bytes, pos + 2, text_, q);
        if (end == std::string::npos)
            return false;
        if (end >= bound_ || bytes[end] != q) {
            text_.shrink(0);
            return false;
        }
        tokenStart_ = pos;
        cursor_ = end + 1;
        spaceMode_ = space_mode::suppressed;
        kind_ = TOKEN_ATTRIBUTE_VALUE_READ;
        return true;
    }
    // In content: takes the text pieces that stand whole in the buffer (runs, whitespace, the predefined
    // and character references) as their text tokens would, adding to text(), and stops before anything
    // else, a piece that reaches the buffer's end or one that would fail; the next scan goes on from there.
    void take_text()
    {
        // Most elements with children start with one: nothing to take then.
        if (state_ == LEX_CONTENT && buffer_[cursor_] != '<')
            take_text_pieces();
    }

    // In a tag, in place of next_token(): the usual next token (after spaces, an attribute's name, ">" or
    // "/>") taken without a call when it stands whole in the buffer; anything else goes the general way.
    void next_in_tag()
    {
        if (state_ != LEX_TAG || !scan_in_tag())
            next_token();
    }

    // What take_tag took.
    enum tag_taken { TAG_NOT_TAKEN, TAG_START_TAKEN, TAG_OWN_END_TAKEN };
    // In content, in place of next_token(): when the next token is a start tag ("<name", or "<name>" as
    // TOKEN_START_TAG_CLOSED) or the end tag "</open>" of the open element called open, and it stands whole
    // in the buffer, takes it as next_token() would scan it. Otherwise nothing changes, and next_token()
    // reads on as ever (and places any error). Without a call: most tokens in content are these. A word may
    // be read from open's start, as from take_leaf's name.
    tag_taken take_tag(xml_detail::padded_name open)
    {
        using namespace xml_scan;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
        const std::size_t bound = bound_;
        const std::size_t pos = cursor_;
        // A pending space makes a text token first; a tag that reaches a front due to be dropped (or the
        // end) is left to the general scan.
        if (state_ != LEX_CONTENT || spaceMode_ == space_mode::pending)
            return TAG_NOT_TAKEN;
        // Every byte read below stands at most at the buffer's end, whose 0 ends names and matches nothing
        // (the one behind the cursor at most in the slack).
        if (TwoBytes(bytes + pos) == TwoBytes("</")) {
            // The open element's name is a name: when its bytes and a ">" follow, so would the scan's.
            const std::size_t name = pos + 2;
            const std::size_t end = name + open.size();
            if (end >= bound || bytes[end] != '>' || !xml_detail::same_padded_bytes(buffer_name(name, open.size()), open))
                return TAG_NOT_TAKEN;
            tokenStart_ = pos;
            nameStart_ = name;
            nameSize_ = open.size();
            spaceMode_ = space_mode::none;
            cursor_ = end + 1;
            kind_ = TOKEN_END_TAG_CLOSED;
            return TAG_OWN_END_TAKEN;
        }
        const std::size_t name = pos + 1;
        if (bytes[pos] != '<' || !IsNameStart(bytes[name]))
            return TAG_NOT_TAKEN;
        std::size_t end;
        if (!take_name(bytes, bound, pos, name, end))
            return TAG_NOT_TAKEN;
        spaceMode_ = space_mode::suppressed;
        if (bytes[end] == '>') {
            cursor_ = end + 1;
            kind_ = TOKEN_START_TAG_CLOSED;
        } else {
            cursor_ = end;
            state_ = LEX_TAG;
            kind_ = TOKEN_START_TAG;
        }
        return TAG_START_TAKEN;
    }

    // Where the current token starts; the column counts from 0.
    std::uint32_t line() const
    {
        count_position();
        return line_;
    }
    std::uint32_t column() const
    {
        count_position();
        return column_;
    }

private:
    // What a scanning step returns when it made no token (skipped something, or changed the state).
    static constexpr xml_token_kind kNoToken = static_cast<xml_token_kind>(~std::uint32_t(0));

    // The tokens most documents are made of, taken straight from bytes already in the buffer; false leaves
    // everything to the general scan.
    bool scan_common();
    // The name of the token at token, from name on (its first byte a name start), when it ends (at end)
    // before bound: set as the token's name. Otherwise false, and nothing changes.
    bool take_name(const unsigned char* bytes, std::size_t bound, std::size_t token, std::size_t name, std::size_t& end)
    {
        end = xml_scan::NameEnd(bytes, name + 1);
        if (end >= bound)
            return false;
        tokenStart_ = token;
        nameStart_ = name;
        nameSize_ = end - name;
        return true;
    }
    // scan_common in a tag: a name, ">" or "/>" after spaces.
    bool scan_in_tag()
    {
        using namespace xml_scan;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
        const std::size_t bound = bound_;
        // The 0 behind the buffer's end ends the spaces there at the latest.
        std::size_t pos = cursor_;
        while (IsSpace(bytes[pos]))
            ++pos;
        // A token that reaches the buffer's end or a front due to be dropped goes the general way. Every
        // byte read below stands at most at the buffer's end, whose 0 ends names and matches nothing.
        if (pos >= bound)
            return false;
        const unsigned char c = bytes[pos];
        if (IsNameStart(c)) {
            std::size_t end;
            if (!take_name(bytes, bound, pos, pos, end))
                return false;
            cursor_ = end;
            kind_ = TOKEN_ATTRIBUTE_NAME;
            return true;
        }
        if (c == '>') {
            tokenStart_ = pos;
            cursor_ = pos + 1;
            state_ = LEX_CONTENT;
            kind_ = TOKEN_TAG_CLOSE;
            return true;
        }
        if (c == '/' && bytes[pos + 1] == '>') {
            tokenStart_ = pos;
            cursor_ = pos + 2;
            spaceMode_ = space_mode::none;
            state_ = LEX_CONTENT;
            kind_ = TOKEN_EMPTY_TAG_CLOSE;
            return true;
        }
        return false;
    }
    void take_text_pieces();
    // take_leaf the byte-wise way: for runs with other bytes than ASCII or that reach the buffer's end.
    bool take_leaf_run(xml_detail::padded_name name);
    // The n bytes of the buffer from at: a word may be read from there, the slack being behind its end.
    xml_detail::padded_name buffer_name(std::size_t at, std::size_t n) const
    {
        return xml_detail::padded_name::of(buffer_.data() + at, n);
    }
    void scan_general();
    xml_token_kind scan();
    xml_token_kind scan_start();
    xml_token_kind scan_content();
    xml_token_kind scan_tag();
    xml_token_kind scan_value(unsigned char quote);
    xml_token_kind scan_cdata();
    xml_token_kind scan_skipped(xml_lex_state state);
    xml_token_kind scan_reference();
    xml_token_kind scan_text_run(std::size_t end);

    void begin_text();
    // Counting is put off until a position is asked for or bytes leave the buffer: one pass over many
    // tokens instead of one per token.
    void count_position() const;
    void fill();
    void place_drop();
    std::size_t scan_name(std::size_t pos);
    // The end of the run from pos of bytes in the given classes, other than stop.
    std::size_t span(std::size_t pos, std::uint8_t classes, unsigned char stop = 0);
    std::size_t mismatch(std::size_t pos, const char* literal);
    xml_token_kind fail(std::size_t pos) const;

    unsigned char peek(std::size_t pos)
    {
        while (pos >= buffer_.size()) {
            if (eof_)
                return 0;
            fill();
        }
        return static_cast<unsigned char>(buffer_[pos]);
    }

    // What whitespace in content or a value comes to: nothing pending, one space pending (written before
    // the next text), or none, at the start of a segment or a value.
    enum class space_mode : std::uint32_t { none, pending, suppressed };

    xml_lex_state state_ = LEX_START;
    space_mode spaceMode_ = space_mode::suppressed;
    i_file* input_;
    XmlInput::InMemory* memory_;  // the input again when its bytes lie in memory: it tells how many are left
    bool eof_ = false;
    mutable std::uint32_t line_ = 1;
    mutable std::uint32_t column_ = 0;
    mutable std::size_t counted_ = 0;  // line_ and column_ stand for the buffer up to here
    bool preserve_ = false;
    xml_buffer<char> buffer_;
    std::size_t tokenStart_ = 0;
    std::size_t cursor_ = 0;
    // Where a token start drops the buffer's front (place_drop); 0 once TOKEN_END is current.
    std::size_t dropFrom_ = ~std::size_t(0);
    // The lesser of the buffer's size and dropFrom_, kept where either changes: the shortcuts take only
    // tokens that end before it, so that they decline at a front due to be dropped, at the buffer's end
    // and, it being 0 then, once TOKEN_END is current, with one comparison.
    std::size_t bound_ = 0;
    xml_token_kind kind_ = TOKEN_ERROR;
    std::size_t nameStart_ = 0;
    std::size_t nameSize_ = 0;
    xml_units text_;
};
