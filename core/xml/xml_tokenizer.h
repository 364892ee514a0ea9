#pragma once

// The streaming tokenizer of the text XML reader. Internal to core/xml; read_xml_document is the entry.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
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

    // The shortcuts: in place of next_token(), they take the tokens most documents are made of straight
    // from the bytes in the buffer, most without a call, and leave everything else to the general scan,
    // which also places every error. Their contract:
    //
    // - Whole or nothing. A shortcut takes a token only where next_token() would scan that very token, and
    //   commits it whole through commit(). The tag and value shortcuts set the token's kind, start and name,
    //   the state and the space mode as next_token() leaves them. The text shortcuts (take_leaf, take_text)
    //   set the cursor and the space mode and add to text() as the text tokens (and take_leaf's end tag)
    //   would, and leave the kind, start and name as they were: what they took is told by their result and
    //   text(), which is all their caller asks. A shortcut that declines changes nothing, but for the text
    //   tokens that take_leaf and take_text took before what they declined at.
    // - One bound. A token is taken only when the byte that ends it (its last byte; for a token that ends
    //   with a name or a run, the byte behind that) stands before bound_, the lesser of the buffer's size
    //   and the mark from which a general token's start drops the buffer's front. So each shortcut declines
    //   at the buffer's end (the token may go on in the input), at the drop mark (the general scan drops the
    //   front there) and, bound_ being 0 then, once TOKEN_END is current. take_leaf_run, the general way of
    //   a leaf, reads on into the input as the general scan does; it compares with bound_ only to tell
    //   whether the bytes it needs are all in the buffer.
    // - What they read. Any byte from the cursor up to the buffer's size and, by the buffer's invariant
    //   (xml_buffer), behind it into the slack: blocks of 16 bytes (names, runs), the word of a padded name
    //   (bytes behind the name), the word behind a "&" that tells a predefined entity, and the two bytes of
    //   "</" read as one word at the cursor, which may stand at the size. No byte behind the size decides
    //   anything: the 0 at the size ends every name, run and block mask and fails every comparison first,
    //   and the bytes behind a padded name or an entity's ";" are masked out of their word.
    // - What they rely on. The state they test first (content, or in a tag), and:
    //   - in content, the space mode suppressed: nothing but whitespace, comments or processing
    //     instructions since the last start tag's ">". take_leaf is called right behind that ">" only,
    //     where the state is always so, and declines where it is not;
    //   - a pending space makes a text token first: the tag shortcuts decline then;
    //   - a name handed in (take_tag's open, take_leaf's name) is padded: its first word is compared with
    //     the one at the buffer's position at once.

    // In content, in place of next_token(): a start tag ("<name", or "<name>" as TOKEN_START_TAG_CLOSED)
    // or the end tag "</open>" of the open element called open, as next_token() would scan them.
    enum tag_taken { TAG_NOT_TAKEN, TAG_START_TAKEN, TAG_OWN_END_TAKEN };
    tag_taken take_tag(xml_detail::padded_name open);
    // In a tag, in place of next_token(): spaces and an attribute's name, ">" or "/>".
    void next_in_tag();
    // Right behind the ">" of the start tag of the element called name, its text empty: when one plain run
    // and that element's end tag follow ("run</name>"), takes them, text() holding the run. Otherwise the
    // run may have been taken as its text token (LEAF_RUN_TAKEN), and the tokens say what follows as ever.
    enum leaf_taken { LEAF_NOT_TAKEN, LEAF_RUN_TAKEN, LEAF_TAKEN };
    leaf_taken take_leaf(xml_detail::padded_name name);
    // With an attribute's name just scanned: "=", a quoted value of one plain run and its closing quote,
    // as TOKEN_ATTRIBUTE_VALUE_READ.
    bool take_value();
    // In content: the text pieces (runs, whitespace, the predefined and character references), each as its
    // text token, adding to text(), up to anything else or a piece that is not taken.
    void take_text();

private:
    // What whitespace in content or a value comes to: nothing pending, one space pending (written before
    // the next text), or none, at the start of a segment or a value.
    enum class space_mode : std::uint32_t { none, pending, suppressed };

    // The shortcuts' own steps.

    // next_token()'s first try: the tags in content, and next_in_tag's tokens in a tag.
    bool scan_common();
    bool scan_in_tag();
    // At pos, whose "<" is there, with the name from name on: "<name" or "<name>" (name at pos + 1), or
    // "</name" or "</name>" (name at pos + 2, behind the "/").
    bool take_tag_at(const unsigned char* bytes, std::size_t pos, std::size_t name);
    // Whether "</name>" stands at at, its ">" before bound_ (the caller has told so).
    bool is_end_tag(const unsigned char* bytes, std::size_t at, xml_detail::padded_name name) const;
    void take_text_pieces();
    // take_leaf the general way: for runs with other bytes than ASCII or that reach the bound.
    leaf_taken take_leaf_run(xml_detail::padded_name name);
    // What a shortcut changes besides the cursor, each given only where it changes, so that nothing else
    // is written: the token's kind and start (which the text shortcuts leave, their tokens being told by
    // text() alone), the state, the space mode and the token's name.
    struct token_name {
        std::size_t at;
        std::size_t size;
    };
    struct token_changes {
        std::optional<xml_token_kind> kind = std::nullopt;
        std::optional<std::size_t> start = std::nullopt;
        std::optional<xml_lex_state> state = std::nullopt;
        std::optional<space_mode> space = std::nullopt;
        std::optional<token_name> name = std::nullopt;
    };
    // Commits what a shortcut took, the scan going on at cursor.
    void commit(std::size_t cursor, token_changes changes)
    {
        cursor_ = cursor;
        if (changes.kind)
            kind_ = *changes.kind;
        if (changes.start)
            tokenStart_ = *changes.start;
        if (changes.state)
            state_ = *changes.state;
        if (changes.space)
            spaceMode_ = *changes.space;
        if (changes.name) {
            nameStart_ = changes.name->at;
            nameSize_ = changes.name->size;
        }
    }
    void commit(std::size_t cursor) { cursor_ = cursor; }
    // The n bytes of the buffer from at: a word may be read from there, the slack being behind its end.
    xml_detail::padded_name buffer_name(std::size_t at, std::size_t n) const
    {
        return xml_detail::padded_name::of(buffer_.data() + at, n);
    }

    // The general state machine.

    // What a scanning step returns when it made no token (skipped something, or changed the state).
    static constexpr xml_token_kind kNoToken = static_cast<xml_token_kind>(~std::uint32_t(0));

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

    // The whitespace rule: a stretch of whitespace in content, from pos to end, is its bytes as a text
    // token where it is preserved (true), and otherwise comes to one pending space (none at a segment's
    // start), as in a value.
    bool take_spaces(std::size_t pos, std::size_t end);
    void pend_space()
    {
        if (spaceMode_ == space_mode::none)
            spaceMode_ = space_mode::pending;
    }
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
    // The shortcuts' bound: the lesser of the buffer's size and dropFrom_, kept where either changes.
    std::size_t bound_ = 0;
    xml_token_kind kind_ = TOKEN_ERROR;
    std::size_t nameStart_ = 0;
    std::size_t nameSize_ = 0;
    xml_units text_;
};

// The shortcuts, inline: most of them are taken without a call.

inline xml_tokenizer::tag_taken xml_tokenizer::take_tag(xml_detail::padded_name open)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
    const std::size_t pos = cursor_;
    if (state_ != LEX_CONTENT || spaceMode_ == space_mode::pending)
        return TAG_NOT_TAKEN;
    if (xml_scan::TwoBytes(bytes + pos) == xml_scan::TwoBytes("</")) {
        // The open element's name is a name: when its bytes and a ">" follow, so would the scan's.
        const std::size_t close = pos + 2 + open.size();
        if (close >= bound_ || !is_end_tag(bytes, pos, open))
            return TAG_NOT_TAKEN;
        commit(close + 1,
               {.kind = TOKEN_END_TAG_CLOSED, .start = pos, .space = space_mode::none, .name = {{pos + 2, open.size()}}});
        return TAG_OWN_END_TAKEN;
    }
    return bytes[pos] == '<' && take_tag_at(bytes, pos, pos + 1) ? TAG_START_TAKEN : TAG_NOT_TAKEN;
}

inline void xml_tokenizer::next_in_tag()
{
    if (state_ != LEX_TAG)
        next_token();
    else if (!scan_in_tag())
        scan_general();
}

__attribute__((always_inline)) inline xml_tokenizer::leaf_taken xml_tokenizer::take_leaf(xml_detail::padded_name name)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
    const std::size_t bound = bound_;
    const std::size_t pos = cursor_;
    // An element that starts with a child is no leaf: told at once, without a call.
    if (bytes[pos] == '<' && bytes[pos + 1] != '/' && pos + 1 < bound)
        return LEAF_NOT_TAKEN;
    if (state_ != LEX_CONTENT || spaceMode_ != space_mode::suppressed)
        return LEAF_NOT_TAKEN;
    // A run with its end tag in the buffer, as it mostly is, is widened while it is looked for, without a
    // call but for its non-ASCII stretches. The run stops at the first byte up to 0x20, "<" or "&".
    const std::size_t before = text_.size();
    const std::size_t end = xml_scan::WidenRun(bytes, pos, text_);
    if (end < bound) {
        const std::size_t close = end + 2 + name.size();
        if (close < bound) {
            if (is_end_tag(bytes, end, name)) {
                commit(close + 1, {.space = space_mode::none});
                return LEAF_TAKEN;
            }
        } else if (bytes[end] == '<') {
            // An end tag that may reach the bound.
            text_.shrink(before);
            return take_leaf_run(name);
        }
        // No leaf: the run is taken as its text token would be, and the content's pieces go on behind it.
        if (end == pos)
            return LEAF_NOT_TAKEN;
        commit(end, {.space = space_mode::none});
        return LEAF_RUN_TAKEN;
    }
    text_.shrink(before);
    return take_leaf_run(name);
}

inline bool xml_tokenizer::take_value()
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
    const std::size_t pos = cursor_;
    if (state_ != LEX_TAG || text_.size() != 0 || bytes[pos] != '=')
        return false;
    // Spaces around "=" are left to the tokens.
    const unsigned char q = bytes[pos + 1];
    if (q != '"' && q != '\'')
        return false;
    const std::size_t end = xml_scan::WidenRun(bytes, pos + 2, text_, q);
    if (end == std::string::npos)
        return false;
    if (end >= bound_ || bytes[end] != q) {
        text_.shrink(0);
        return false;
    }
    commit(end + 1, {.kind = TOKEN_ATTRIBUTE_VALUE_READ, .start = pos, .space = space_mode::suppressed});
    return true;
}

inline void xml_tokenizer::take_text()
{
    // Most elements with children start with one: nothing to take then.
    if (state_ == LEX_CONTENT && buffer_[cursor_] != '<')
        take_text_pieces();
}

inline bool xml_tokenizer::scan_common()
{
    if (state_ == LEX_TAG)
        return scan_in_tag();
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
    const std::size_t pos = cursor_;
    if (state_ != LEX_CONTENT || bytes[pos] != '<' || spaceMode_ == space_mode::pending)
        return false;
    return take_tag_at(bytes, pos, bytes[pos + 1] == '/' ? pos + 2 : pos + 1);
}

inline bool xml_tokenizer::scan_in_tag()
{
    using namespace xml_scan;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
    std::size_t pos = cursor_;
    while (IsSpace(bytes[pos]))
        ++pos;
    const unsigned char c = bytes[pos];
    if (IsNameStart(c)) {
        const std::size_t end = NameEnd(bytes, pos + 1);
        if (end >= bound_)
            return false;
        commit(end, {.kind = TOKEN_ATTRIBUTE_NAME, .start = pos, .name = {{pos, end - pos}}});
        return true;
    }
    if (c == '>' && pos < bound_) {
        commit(pos + 1, {.kind = TOKEN_TAG_CLOSE, .start = pos, .state = LEX_CONTENT});
        return true;
    }
    if (c == '/' && bytes[pos + 1] == '>' && pos + 1 < bound_) {
        commit(pos + 2, {.kind = TOKEN_EMPTY_TAG_CLOSE, .start = pos, .state = LEX_CONTENT, .space = space_mode::none});
        return true;
    }
    return false;
}

inline bool xml_tokenizer::take_tag_at(const unsigned char* bytes, std::size_t pos, std::size_t name)
{
    if (!xml_scan::IsNameStart(bytes[name]))
        return false;
    const std::size_t end = xml_scan::NameEnd(bytes, name + 1);
    if (end >= bound_)
        return false;
    const bool start = name == pos + 1;
    const space_mode space = start ? space_mode::suppressed : space_mode::none;
    if (bytes[end] == '>')
        commit(end + 1, {.kind = start ? TOKEN_START_TAG_CLOSED : TOKEN_END_TAG_CLOSED, .start = pos, .space = space,
                         .name = {{name, end - name}}});
    else
        commit(end, {.kind = start ? TOKEN_START_TAG : TOKEN_END_TAG, .start = pos, .state = LEX_TAG, .space = space,
                     .name = {{name, end - name}}});
    return true;
}

inline bool xml_tokenizer::is_end_tag(const unsigned char* bytes, std::size_t at, xml_detail::padded_name name) const
{
    return xml_scan::TwoBytes(bytes + at) == xml_scan::TwoBytes("</") && bytes[at + 2 + name.size()] == '>' &&
           xml_detail::same_padded_bytes(buffer_name(at + 2, name.size()), name);
}
