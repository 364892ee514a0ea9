#include "core/xml/xml.h"

#include <algorithm>
#include <cstring>

#include "core/xml/binary.h"
#include "core/xml/simple_reader.h"
#include "core/xml/xml_input.h"
#include "core/xml/xml_tokenizer.h"

namespace {

using xml_detail::padded_name;

// A stack of items the builder keeps for the open elements, in the document's arena. Its items are moved
// as bytes when it grows (pointers, texts and attribute records hold no pointer into themselves), and those
// dropped are not destroyed: what they own is the arena's.
template <class T>
class arena_stack {
public:
    explicit arena_stack(std::pmr::memory_resource* arena) : arena_(arena) {}
    arena_stack(const arena_stack&) = delete;
    arena_stack& operator=(const arena_stack&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return items_; }
    T* begin() { return items_; }
    T* end() { return items_ + size_; }
    T& back() { return items_[size_ - 1]; }

    // The place of one more item on top, for the caller to make there at once.
    T* push()
    {
        if (size_ == capacity_)
            grow();
        return items_ + size_++;
    }
    // The same at at (<= size()), the items from there moved up by one.
    T* insert(std::size_t at)
    {
        T* place = push();
        if (place != items_ + at)
            std::memmove(static_cast<void*>(items_ + at + 1), static_cast<const void*>(items_ + at), (place - items_ - at) * sizeof(T));
        return items_ + at;
    }
    void drop_to(std::size_t size) { size_ = size; }

private:
    void grow()
    {
        const std::size_t capacity = capacity_ ? 2 * capacity_ : 64;
        void* items = arena_->allocate(capacity * sizeof(T), alignof(T));
        if (size_)
            std::memcpy(items, static_cast<const void*>(items_), size_ * sizeof(T));
        items_ = static_cast<T*>(items);
        capacity_ = capacity;
    }

    std::pmr::memory_resource* arena_;
    T* items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The completed segments of the open elements. Each is moved out to its element when that ends, and a
// moved-from segment owns nothing, so the stack drops them all at once instead of destroying them one by
// one; after an exception the segments still on it go with the arena. Most segments between elements are
// empty: those on top are only counted, and made only when a text follows them or they are asked for.
class segment_stack {
public:
    explicit segment_stack(xml_detail::arena_base& arena) : arena_(arena), items_(&arena) {}

    std::size_t size() const { return size_; }
    // The segments, the empty ones on top made.
    xml_text* data()
    {
        make_empty(size_);
        return items_.data();
    }

    void push(std::u16string_view units)
    {
        if (units.empty()) {
            ++size_;
            return;
        }
        make_empty(size_);
        new (items_.push()) xml_text(units, &arena_);
        filled_ = ++size_;
    }
    // The segments from size on have been moved out (or are left to the arena).
    void drop_to(std::size_t size)
    {
        size_ = size;
        if (items_.size() > size)
            items_.drop_to(size);
        filled_ = std::min(filled_, size);  // may now say so of an empty one: then they are looked at
    }
    // True when the segments from on are known to be empty.
    bool empty_from(std::size_t on) const { return filled_ <= on; }

private:
    void make_empty(std::size_t size)
    {
        while (items_.size() < size)
            new (items_.push()) xml_text(xml_text::allocator_type(&arena_));
    }

    xml_detail::arena_base& arena_;
    arena_stack<xml_text> items_;  // the segments up to the empty ones on top
    std::size_t size_ = 0;
    std::size_t filled_ = 0;  // the segments from here on are empty
};

// Builds the tree from the tokens, in the root's arena. Children and text segments of the elements being
// read wait on stacks shared by all levels and are handed to their element once it ends, so each element's
// arrays are taken once at their final size; the segment being read adds up in the tokenizer's text and is
// copied into the arena once complete.
class tree_builder {
public:
    // The stacks live in the document's arena too: freeing large blocks at the end of a parse would make
    // the C allocator hand its heap back, and the next document would fault it in again.
    tree_builder(xml_tokenizer& tokenizer, xml_detail::arena_base& arena)
        : tokenizer_(tokenizer), arena_(arena), children_(&arena), segments_(arena), attributes_(&arena)
    {
    }

    // The root's start tag (its name) current: reads the document up to its end.
    bool read_document(xml_tag& root);

private:
    // Entered with the token after the start tag's name current (or the closed start tag itself). On true
    // the element's final ">" or "/>" has been read and the token after it is left to the caller, which
    // knows what may follow; depth counts the element itself (the root is 1). On false the element holds
    // what was read of it, and the token that ended it is current.
    // name is element's (its record's chars, looked up once).
    bool read_element(xml_tag& element, padded_name name, bool preserve, std::uint32_t depth);
    // read_element behind the start tag's ">", once the element turned out to be no leaf.
    bool read_inner(xml_tag& element, padded_name name, bool preserve, std::uint32_t depth);

    // Reads one attribute onto attributes_, in name order; false on a repeated name or a bad value.
    bool read_attributes(bool& preserve);
    // Gives the element the attributes of its start tag, read so far (most elements have none).
    void take_attributes(xml_tag& element)
    {
        if (!attributes_.empty())
            hand_attributes(element);
    }
    void hand_attributes(xml_tag& element);
    // On true the element has been handed its children and segments; on false the caller hands them over.
    bool read_content(xml_tag& element, padded_name name, bool preserve, std::uint32_t depth,
                      std::size_t children, std::size_t segments);
    void hand_over(xml_tag& element, std::size_t children, std::size_t segments)
    {
        // Most elements with children hold one and no text around it (a field around its value): handed
        // over without a call.
        if (children_.size() - children == 1 && segments_.empty_from(segments) && tokenizer_.text().empty() &&
            element.TakeOnlyChild(children_.back())) {
            children_.drop_to(children);
            segments_.drop_to(segments);
            return;
        }
        hand_over_all(element, children, segments);
    }
    void hand_over_all(xml_tag& element, std::size_t children, std::size_t segments);

    // Scans the next token in the content of element; true when that was element's own end tag "</name>"
    // as it mostly is, taken without comparing names again. A child's start tag is mostly taken inline too.
    bool scan_in(padded_name name)
    {
        const xml_tokenizer::tag_taken taken = tokenizer_.take_tag(name);
        if (taken == xml_tokenizer::TAG_NOT_TAKEN)
            tokenizer_.next_token();
        return taken == xml_tokenizer::TAG_OWN_END_TAKEN;
    }

    xml_tokenizer& tokenizer_;
    xml_detail::arena_base& arena_;  // the document's
    arena_stack<xml_tag*> children_;  // the children of the open elements
    segment_stack segments_;
    // The attributes of the start tag being read, their chars already in the document: its element takes
    // them at once when the tag ends, so it knows their count.
    arena_stack<xml_tag::stored_attribute> attributes_;
    std::string attribute_;  // the name of the attribute being read, when kept: 8 zero bytes behind it
    const xml_detail::name_record** attributeGuess_ = nullptr;  // where its name is guessed
};

bool tree_builder::read_attributes(bool& preserve)
{
    padded_name name = tokenizer_.name();
    auto place = attributes_.end();
    // Most start tags have their attributes in order, or one only: told mostly by the first bytes. Names
    // are not empty.
    if (!attributes_.empty() && static_cast<unsigned char>(name.data()[0]) <= static_cast<unsigned char>(attributes_.back().Name()[0]) &&
        name <= attributes_.back().Name()) {
        place = std::lower_bound(attributes_.begin(), attributes_.end(), name,
                                 [](const xml_tag::stored_attribute& item, std::string_view key) { return item.Name() < key; });
        if (place->Name() == name.view())
            return false;
    }
    const std::size_t at = static_cast<std::size_t>(place - attributes_.begin());
    // A value of one plain run in the buffer is taken whole, and the name stays where it is; the value's
    // tokens may move the tokenizer's buffer, so for those the name is kept.
    bool read = tokenizer_.take_value();
    if (!read) {
        attribute_.assign(name);
        attribute_.append(8, '\0');
        name = padded_name::of(attribute_.data(), name.size());
        tokenizer_.next_token();
        read = tokenizer_.token() == TOKEN_ATTRIBUTE_VALUE_READ;
    }
    if (!read) {
        if (tokenizer_.token() != TOKEN_ATTRIBUTE_VALUE)
            return false;
        tokenizer_.clear_text();
        tokenizer_.next_token();
        while (tokenizer_.token() == TOKEN_TEXT)
            tokenizer_.next_token();
    }
    std::u16string_view value = tokenizer_.text();
    const xml_detail::name_record* record = arena_.name(name, *attributeGuess_);
    *attributeGuess_ = record;
    attributeGuess_ = &record->next_sibling;
    const xml_tag::stored_attribute stored = xml_tag::StoreAttribute(arena_, record, value);
    *attributes_.insert(at) = stored;
    if (name.view() == "xml:space" && value == u"preserve") {
        preserve = true;
        tokenizer_.set_preserve(true);
    }
    tokenizer_.clear_text();
    if (read)
        tokenizer_.next_in_tag();
    return true;
}

void tree_builder::hand_attributes(xml_tag& element)
{
    element.TakeAttributes(arena_, attributes_.data(), attributes_.size());
    attributes_.drop_to(0);
}

bool tree_builder::read_element(xml_tag& element, padded_name name, bool preserve, std::uint32_t depth)
{
    attributeGuess_ = &element.NameRecord()->first_attribute;
    for (;;) {
        std::uint32_t kind = tokenizer_.token();
        if (kind == TOKEN_TAG_CLOSE || kind == TOKEN_START_TAG_CLOSED)
            break;
        if (kind == TOKEN_EMPTY_TAG_CLOSE) {
            take_attributes(element);
            tokenizer_.clear_text();
            hand_over(element, children_.size(), segments_.size());
            return true;
        }
        if (kind != TOKEN_ATTRIBUTE_NAME || !read_attributes(preserve)) {
            take_attributes(element);
            tokenizer_.clear_text();
            hand_over(element, children_.size(), segments_.size());
            return false;
        }
    }

    take_attributes(element);
    tokenizer_.clear_text();
    // Most elements hold one plain run: taken with their end tag in one step, with nothing on the stacks.
    if (tokenizer_.take_leaf(name) == xml_tokenizer::LEAF_TAKEN) {
        element.TakeContent(arena_, nullptr, nullptr, 0, tokenizer_.text());
        tokenizer_.clear_text();
        return true;
    }
    return read_inner(element, name, preserve, depth);
}

bool tree_builder::read_inner(xml_tag& element, padded_name name, bool preserve, std::uint32_t depth)
{
    std::size_t children = children_.size();
    std::size_t segments = segments_.size();
    bool ok;
    try {
        ok = read_content(element, name, preserve, depth, children, segments);
    } catch (...) {
        // What was read goes with the arena.
        children_.drop_to(children);
        segments_.drop_to(segments);
        throw;
    }
    if (!ok)
        hand_over(element, children, segments);
    return ok;
}

bool tree_builder::read_content(xml_tag& element, padded_name name, bool preserve, std::uint32_t depth,
                                std::size_t children, std::size_t segments)
{
    // Text comes in as many pieces as are in the buffer at once; the tokens take what is left.
    tokenizer_.take_text();
    bool ended = scan_in(name);
    // Where the name of the next child is guessed.
    const xml_detail::name_record** guess = &element.NameRecord()->first_child;
    for (;;) {
        if (ended) {
            hand_over(element, children, segments);
            return true;
        }
        switch (tokenizer_.token()) {
        case TOKEN_END_TAG:
        case TOKEN_END_TAG_CLOSED:
            if (tokenizer_.name().view() != name.view())
                return false;
            if (tokenizer_.token() == TOKEN_END_TAG) {
                tokenizer_.next_token();
                if (tokenizer_.token() != TOKEN_TAG_CLOSE)
                    return false;
            }
            // Before the next scan: text behind the end tag belongs to the parent.
            hand_over(element, children, segments);
            return true;
        case TOKEN_START_TAG:
        case TOKEN_START_TAG_CLOSED: {
            if (depth >= kMaxXmlDepth)
                return false;
            segments_.push(tokenizer_.text());
            tokenizer_.clear_text();
            const xml_detail::name_record* record = arena_.name(tokenizer_.name(), *guess);
            *guess = record;
            guess = &record->next_sibling;
            const padded_name childName = record->padded_view();
            if (tokenizer_.token() == TOKEN_START_TAG_CLOSED && tokenizer_.take_leaf(childName) == xml_tokenizer::LEAF_TAKEN) {
                // A child without attributes that holds one plain run, as most do: read without a level of
                // its own, made at once with its text.
                *children_.push() = xml_tag::NewLeaf(arena_, record, &element, tokenizer_.text());
                tokenizer_.clear_text();
            } else {
                xml_tag* child = xml_tag::NewElement(arena_, record);
                *children_.push() = child;
                child->Parent = &element;
                if (tokenizer_.token() == TOKEN_START_TAG) {
                    tokenizer_.next_in_tag();
                    if (!read_element(*child, childName, preserve, depth + 1))
                        return false;
                } else if (!read_inner(*child, childName, preserve, depth + 1)) {
                    return false;
                }
            }
            // The token right behind the child is scanned as the child's content was (a tag is scanned
            // alike either way).
            ended = scan_in(name);
            tokenizer_.set_preserve(preserve);
            continue;
        }
        case TOKEN_TEXT:
            tokenizer_.take_text();
            break;
        default:
            return false;
        }
        ended = scan_in(name);
    }
}

bool tree_builder::read_document(xml_tag& root)
{
    if (!read_element(root, root.NameRecord()->padded_view(), false, 1))
        return false;
    // Behind the root nothing is preserved: whitespace after a root with xml:space="preserve" is as
    // harmless as after any other root.
    tokenizer_.set_preserve(false);
    tokenizer_.next_token();
    return tokenizer_.token() == TOKEN_END;
}

// Gives the element its children and segments from the stacks, the pending segment as its last.
void tree_builder::hand_over_all(xml_tag& element, std::size_t children, std::size_t segments)
{
    const std::size_t count = children_.size() - children;
    // Segments known to be empty are not looked at.
    const bool empty = segments_.empty_from(segments);
    element.TakeContent(arena_, children_.data() + children, empty ? nullptr : segments_.data() + segments, count,
                        tokenizer_.text(), empty);
    if (count) {
        children_.drop_to(children);
        segments_.drop_to(segments);
    }
    tokenizer_.clear_text();
}

}  // namespace

bool read_xml_document(xml_tag*& root, i_file& input, std::uint32_t& line, std::uint32_t& column)
{
    delete root;
    root = nullptr;
    xml_tokenizer tokenizer(input);
    bool ok = false;
    if (tokenizer.token() == TOKEN_START_TAG || tokenizer.token() == TOKEN_START_TAG_CLOSED) {
        root = xml_tag::NewDocument(tokenizer.name());
        if (tokenizer.token() == TOKEN_START_TAG)
            tokenizer.next_token();
        ok = tree_builder(tokenizer, *static_cast<xml_detail::arena_base*>(root->resource())).read_document(*root) && !XmlInput::Failed(input);
    } else if (tokenizer.token() == TOKEN_BINARY) {
        binary_reader sink(root);
        ok = read_binary_xml(sink, input);
    }
    line = tokenizer.line();
    column = tokenizer.column() + 1;
    return ok;
}
