#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

class xml_arena;

// The attributes of an element: ordered by name, each name once, in one sorted array (an element has few,
// and a parsed element's are appended in one go). Reads like the ordered map it replaces; a name is not to
// be changed in place.
class xml_attributes {
public:
    using key_type = std::pmr::string;
    using mapped_type = std::pmr::u16string;
    using value_type = std::pair<key_type, mapped_type>;
    using iterator = std::pmr::vector<value_type>::iterator;
    using const_iterator = std::pmr::vector<value_type>::const_iterator;
    using size_type = std::size_t;

    explicit xml_attributes(std::pmr::memory_resource* resource) : items_(resource) {}

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    bool empty() const { return items_.empty(); }
    size_type size() const { return items_.size(); }
    void clear() { items_.clear(); }
    void reserve(size_type n) { items_.reserve(n); }

    iterator lower_bound(std::string_view name);
    const_iterator lower_bound(std::string_view name) const;
    iterator find(std::string_view name);
    const_iterator find(std::string_view name) const;
    size_type count(std::string_view name) const { return find(name) != end() ? 1 : 0; }
    bool contains(std::string_view name) const { return find(name) != end(); }

    // Throws std::out_of_range when there is no such attribute.
    mapped_type& at(std::string_view name);
    const mapped_type& at(std::string_view name) const;
    // The value of name, inserted empty when missing.
    mapped_type& operator[](std::string_view name);

    // Inserts unless the name is there already (then that value stays).
    std::pair<iterator, bool> emplace(std::string_view name, std::u16string_view value);
    // The same at hint, which must be lower_bound(name), with name not there yet.
    iterator emplace_hint(const_iterator hint, std::string_view name, std::u16string_view value)
    {
        return items_.emplace(hint, name, value);
    }
    iterator erase(const_iterator at) { return items_.erase(at); }
    size_type erase(std::string_view name);

    std::pmr::polymorphic_allocator<value_type> get_allocator() const { return items_.get_allocator(); }

private:
    std::pmr::vector<value_type> items_;
};

namespace xml_detail {
// Owns the arena of a parsed document. A base of the root, so that the arena outlives the root's own members.
struct arena_owner {
    struct deleter {
        void operator()(xml_arena* arena) const;
    };
    std::unique_ptr<xml_arena, deleter> owned;
};
}  // namespace xml_detail

// One element of a parsed XML document, as filled by read_xml_document from text or binary XML.
//
// Invariant: Text has exactly one entry more than Children. Text[i] (i < Children.size()) is the content
// before Children[i]; the last entry is the content after the last child. An element without content has
// one empty entry.
//
// A parsed document lives in one arena owned by its root: every element, name, value and text of it is
// taken from there and given back at once when the root is deleted. The containers carry the arena as their
// allocator, so whatever is put into an element of a document is copied into that document's arena.
// Elements made with `new` stay on the heap and may be appended anywhere (their owner deletes them).
struct xml_tag : private xml_detail::arena_owner {
    using string = std::pmr::string;
    using u16string = std::pmr::u16string;

    string Name;
    xml_attributes Attributes;
    std::pmr::vector<xml_tag*> Children;  // owned
    std::pmr::vector<u16string> Text;
    xml_tag* Parent = nullptr;  // not owned; null for the root

    explicit xml_tag(std::string_view name);
    ~xml_tag();

    xml_tag(const xml_tag&) = delete;
    xml_tag& operator=(const xml_tag&) = delete;

    // Takes ownership of child, an element made with `new` (also when it throws), sets its Parent and opens a
    // new empty Text segment.
    void AppendChild(xml_tag* child);

    // For the readers: a root made with `new` that owns a fresh arena, and elements of its document.
    static xml_tag* NewDocument(std::string_view name);
    // An element of this element's document, not yet appended anywhere: with no Text entry, for the caller
    // to fill. It goes with the document; never delete it.
    xml_tag* NewElement(std::string_view name);
    // The same, appended as the last child (Parent set, one more empty Text entry).
    xml_tag* AppendNewChild(std::string_view name);

    std::pmr::memory_resource* resource() const { return Children.get_allocator().resource(); }

private:
    struct in_arena {};
    struct document_root {};
    xml_tag(std::string_view name, document_root);
    xml_tag(std::string_view name, xml_arena* arena, in_arena);
    xml_arena* arena() const { return arena_ ? arena_ : owned.get(); }
    void release_children();

    xml_arena* arena_ = nullptr;  // the arena this element lives in; null for an element made with `new`
};
