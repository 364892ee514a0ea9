#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/xml_bytes.h"

struct xml_tag;
namespace xml_detail {
class arena_base;

// A name kept once: its chars with a 0 behind them and their count in front (one byte, or 255 and four
// more), behind the arena of the document that holds it (null for a name an element owns on the heap).
// A document keeps each of its names once, for its elements and attributes alike.
struct name_record {
    arena_base* arena;
    // Guesses a reader keeps while it builds the document, only ever compared with a name: the record of the
    // first child and the first attribute last read in an element of this name, and of the element (or
    // attribute) that last followed one of this name. Documents mostly repeat their shapes.
    mutable const name_record* first_child;
    mutable const name_record* first_attribute;
    mutable const name_record* next_sibling;  // or attribute

    static constexpr unsigned char kLong = 255;

    // The bytes a record of a name of size takes.
    static std::size_t bytes(std::size_t size)
    {
        if (size >= UINT32_MAX)
            throw std::bad_alloc();
        // A word may be read from the count on.
        return sizeof(name_record) + std::max<std::size_t>(size + (size < kLong ? 2 : 6), 16);
    }
    // Writes a record of name at room (bytes(name.size()) of them, aligned for a record).
    static name_record* store(void* room, arena_base* arena, std::string_view name) noexcept
    {
        auto* record = static_cast<name_record*>(room);
        record->arena = arena;
        record->first_child = nullptr;
        record->first_attribute = nullptr;
        record->next_sibling = nullptr;
        unsigned char* at = record->count();
        if (name.size() < kLong) {
            at[0] = static_cast<unsigned char>(name.size());
            ++at;
        } else {
            at[0] = kLong;
            const auto size = static_cast<std::uint32_t>(name.size());
            std::memcpy(at + 1, &size, sizeof size);
            at += 5;
        }
        copy_bytes(at, name.data(), name.size());
        at[name.size()] = 0;
        return record;
    }

    const unsigned char* count() const noexcept { return reinterpret_cast<const unsigned char*>(this + 1); }
    unsigned char* count() noexcept { return reinterpret_cast<unsigned char*>(this + 1); }
    // The chars: a word may be read from their start, the record having room behind them.
    padded_name padded_view() const noexcept
    {
        const std::string_view name = view();
        return padded_name::of(name.data(), name.size());
    }
    std::string_view view() const noexcept
    {
        const unsigned char* b = count();
        if (b[0] != kLong) [[likely]]
            return {reinterpret_cast<const char*>(b + 1), b[0]};
        std::uint32_t size;
        std::memcpy(&size, b + 1, sizeof size);
        return {reinterpret_cast<const char*>(b + 5), size};
    }
    // The first word of a record of name: its count and first chars (up to seven), as many bytes as those.
    static std::uint64_t key(std::string_view name) noexcept
    {
        const std::size_t n = name.size();
        if (n >= kLong)
            return kLong;
        std::uint64_t chars = 0;
        if (n >= 8)
            std::memcpy(&chars, name.data(), 8);
        else
            copy_bytes(&chars, name.data(), n);
        return (chars << 8 | n) & key_mask(n);
    }
    static std::uint64_t key(padded_name name) noexcept
    {
        const std::size_t n = name.size();
        return n >= kLong ? kLong : (name.word() << 8 | n) & key_mask(n);
    }
    // The bytes of the first word that the key holds.
    static std::uint64_t key_mask(std::size_t n) noexcept
    {
        static constexpr std::uint64_t kMasks[8] = {0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF,
                                                    0xFFFFFFFFFFFFFF, ~std::uint64_t(0)};
        return kMasks[n < 7 ? n : 7];
    }
    // Whether this is the record of name, of fewer than kLong chars.
    bool is(std::string_view name) const noexcept
    {
        const unsigned char* b = count();
        return b[0] == name.size() && name.size() < kLong && same_bytes(reinterpret_cast<const char*>(b + 1), name.data(), name.size());
    }
    // Whether this is the record of name, whose key is key.
    bool is(std::string_view name, std::uint64_t key) const noexcept
    {
        std::uint64_t first;
        std::memcpy(&first, count(), 8);
        const std::size_t n = name.size();
        if (n < 8) [[likely]]
            return (first & key_mask(n)) == key;
        if (n < kLong)
            return first == key && same_bytes(reinterpret_cast<const char*>(count()) + 8, name.data() + 7, n - 7);
        return view() == name;
    }
};

// Where a name is looked for among a document's: from its record's first word.
inline std::size_t name_hash(std::uint64_t key) noexcept
{
    return static_cast<std::size_t>(((key ^ key >> 31) * 0x9E3779B97F4A7C15ull) >> 48);
}
}  // namespace xml_detail

// The name of an element: chars with a 0 behind them, set once, their count in front of them. In a parsed
// document every element of one name shares its document's one record of it; an element made with `new`
// owns a record on the heap. Reads like the string it stands for. The one word also tells where the element
// lives: in a document (whose arena the record names, and where its arrays take their memory) and whether it
// is that document's root, or on the heap.
class xml_name {
public:
    using value_type = char;
    using size_type = std::size_t;
    using iterator = const char*;
    using const_iterator = const char*;

    xml_name(const xml_name&) = delete;
    xml_name& operator=(const xml_name&) = delete;
    ~xml_name()
    {
        if (!(word_ & kInDocument))
            ::operator delete(record());
    }

    size_type size() const noexcept { return view().size(); }
    size_type length() const noexcept { return size(); }
    bool empty() const noexcept { return record()->count()[0] == 0; }
    const char* data() const noexcept { return view().data(); }
    const char* c_str() const noexcept { return data(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    char operator[](size_type pos) const noexcept { return data()[pos]; }
    char front() const noexcept { return data()[0]; }
    char back() const noexcept { return data()[size() - 1]; }
    operator std::string_view() const noexcept { return view(); }

    friend bool operator==(const xml_name& a, const xml_name& b) noexcept
    {
        return a.record() == b.record() || std::string_view(a) == std::string_view(b);
    }
    friend bool operator==(const xml_name& a, std::string_view b) noexcept { return std::string_view(a) == b; }

private:
    friend struct xml_tag;
    static constexpr std::uintptr_t kInDocument = 1;
    static constexpr std::uintptr_t kDocumentRoot = 2;
    static constexpr std::uintptr_t kFlags = kInDocument | kDocumentRoot;

    // A record of the document of its arena.
    xml_name(const xml_detail::name_record* record, bool root) noexcept
        : word_(reinterpret_cast<std::uintptr_t>(record) | kInDocument | (root ? kDocumentRoot : 0))
    {
    }
    // A record of its own on the heap (aligned far beyond the two flag bits).
    explicit xml_name(std::string_view name)
    {
        void* room = ::operator new(xml_detail::name_record::bytes(name.size()));
        word_ = reinterpret_cast<std::uintptr_t>(xml_detail::name_record::store(room, nullptr, name));
    }

    xml_detail::name_record* record() const noexcept { return reinterpret_cast<xml_detail::name_record*>(word_ & ~kFlags); }
    std::string_view view() const noexcept { return record()->view(); }
    bool in_document() const noexcept { return word_ & kInDocument; }
    bool document_root() const noexcept { return word_ & kDocumentRoot; }
    xml_detail::arena_base* arena() const noexcept { return in_document() ? record()->arena : nullptr; }

    std::uintptr_t word_;
};

// A text of an element: UTF-16 units with a 0 behind them, kept in the memory its container hands it (a
// parsed document's arena, or the heap). Reads like the std::u16string it stands for; a parsed text is
// put in place once, and moving it between containers of one document keeps its units where they are.
//
// One word: an empty text without room of its own is its memory's address (most segments of a document are
// empty, and cost no more), or 0 for the heap; any other is the address of its block, which holds the memory,
// the size and the room in front of the units, with the lowest bit set. So a zero word is an empty text,
// and zeroed memory is a run of them.
class xml_text {
public:
    using value_type = char16_t;
    using size_type = std::size_t;
    using iterator = char16_t*;
    using const_iterator = const char16_t*;
    using allocator_type = std::pmr::polymorphic_allocator<char16_t>;

    xml_text() noexcept : xml_text(bare_in{}, std::pmr::get_default_resource()) {}
    explicit xml_text(const allocator_type& alloc) noexcept : xml_text(bare_in{}, alloc.resource()) {}
    xml_text(std::u16string_view units, const allocator_type& alloc = {}) : xml_text(bare_in{}, alloc.resource())
    {
        assign(units);
    }
    xml_text(const xml_text& other) : xml_text(std::u16string_view(other)) {}
    xml_text(const xml_text& other, const allocator_type& alloc) : xml_text(std::u16string_view(other), alloc) {}
    xml_text(xml_text&& other) noexcept : word_(other.word_) { other.forget(); }
    xml_text(xml_text&& other, const allocator_type& alloc) : xml_text(bare_in{}, alloc.resource())
    {
        if (*resource() == *other.resource())
            take(other);
        else
            assign(other);
    }
    ~xml_text() { release(); }

    xml_text& operator=(const xml_text& other)
    {
        return assign(other);
    }
    xml_text& operator=(xml_text&& other)
    {
        if (this == &other)
            return *this;
        if (*resource() != *other.resource())
            return assign(other);
        release();
        take(other);
        return *this;
    }
    xml_text& operator=(std::u16string_view units) { return assign(units); }
    xml_text& assign(std::u16string_view units);
    xml_text& append(std::u16string_view units);
    xml_text& operator+=(std::u16string_view units) { return append(units); }
    void push_back(char16_t unit) { append(std::u16string_view(&unit, 1)); }
    void clear() noexcept
    {
        if (!bare()) {
            block()->size = 0;
            block()->units()[0] = 0;
        }
    }

    size_type size() const noexcept { return bare() ? 0 : block()->size; }
    size_type length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char16_t* data() const noexcept { return bare() ? empty_units() : block()->units(); }
    const char16_t* c_str() const noexcept { return data(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    char16_t operator[](size_type pos) const noexcept { return data()[pos]; }
    char16_t front() const noexcept { return data()[0]; }
    char16_t back() const noexcept { return data()[size() - 1]; }
    operator std::u16string_view() const noexcept
    {
        if (bare())
            return {empty_units(), 0};
        return {block()->units(), block()->size};
    }
    allocator_type get_allocator() const noexcept { return resource(); }

    friend bool operator==(const xml_text& a, const xml_text& b) noexcept
    {
        return std::u16string_view(a) == std::u16string_view(b);
    }
    friend bool operator==(const xml_text& a, std::u16string_view b) noexcept { return std::u16string_view(a) == b; }

private:
    friend struct xml_tag;

    // In front of the units: room for capacity units and the 0 behind them.
    struct alignas(8) text_block {
        std::pmr::memory_resource* resource;
        std::uint32_t size;
        std::uint32_t capacity;

        char16_t* units() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
    };
    static_assert(sizeof(text_block) == 16);

    // The bytes of a block with room for n units.
    static std::size_t block_bytes(std::size_t n) noexcept { return sizeof(text_block) + (n + 1) * sizeof(char16_t); }
    // Puts units in place at room (block_bytes(units.size()) bytes of resource, aligned for a block): the
    // block of a text of exactly their size. units is not empty.
    static void put(void* room, std::u16string_view units, std::pmr::memory_resource* resource) noexcept
    {
        auto* b = static_cast<text_block*>(room);
        b->resource = resource;
        b->size = b->capacity = static_cast<std::uint32_t>(units.size());
        xml_detail::copy_bytes(b->units(), units.data(), units.size() * sizeof(char16_t));
        b->units()[units.size()] = 0;
    }
    // The text of a block put in place.
    struct placed {};
    xml_text(placed, void* block) noexcept : word_(reinterpret_cast<std::uintptr_t>(block) | 1) {}
    xml_text(void* room, std::u16string_view units, std::pmr::memory_resource* resource) noexcept
        : word_(reinterpret_cast<std::uintptr_t>(room) | 1)
    {
        put(room, units, resource);
    }
    // An empty text without room of its own.
    struct bare_in {};
    xml_text(bare_in, std::pmr::memory_resource* resource) noexcept
        : word_(reinterpret_cast<std::uintptr_t>(resource))
    {
    }

    static char16_t* empty_units() noexcept
    {
        static char16_t none[1] = {0};
        return none;
    }
    bool bare() const noexcept { return !(word_ & 1); }
    text_block* block() const noexcept { return reinterpret_cast<text_block*>(word_ - 1); }
    std::pmr::memory_resource* resource() const noexcept
    {
        if (!bare())
            return block()->resource;
        return word_ ? reinterpret_cast<std::pmr::memory_resource*>(word_) : std::pmr::new_delete_resource();
    }
    // The block a text of room gets.
    void own(text_block* room) noexcept { word_ = reinterpret_cast<std::uintptr_t>(room) | 1; }
    // A block of resource with room for n units (n > 0).
    static text_block* allocate(std::pmr::memory_resource* resource, size_type n)
    {
        auto* b = static_cast<text_block*>(resource->allocate(block_bytes(n), alignof(text_block)));
        b->resource = resource;
        b->capacity = static_cast<std::uint32_t>(n);
        return b;
    }
    void release() noexcept
    {
        if (!bare())
            block()->resource->deallocate(block(), block_bytes(block()->capacity), alignof(text_block));
    }
    void forget() noexcept { word_ = reinterpret_cast<std::uintptr_t>(resource()); }
    void take(xml_text& other) noexcept
    {
        word_ = other.word_;
        other.forget();
    }

    std::uintptr_t word_;
};

namespace xml_detail {
// Which array of its element an xml_array is: it finds its memory through the element.
enum array_member { kAttributeArray, kChildArray, kTextArray };
// The memory of the element whose array of that member is at array; defined behind xml_tag.
template <int Member>
std::pmr::memory_resource* element_resource(const void* array) noexcept;
// The arena of the element, or null for an element on the heap.
template <int Member>
arena_base* element_arena(const void* array) noexcept;
// At least n empty texts, read-only, shared by every array that holds nothing but empty ones; null when
// there are not that many. Zero words, from memory the process maps once and never writes.
const xml_text* shared_empty_texts(std::size_t n) noexcept;
}  // namespace xml_detail

// The children or the texts of an element: an array in the memory of its element (a parsed document's
// arena, or the heap), which it finds through the element it is a member of, so that it carries no pointer
// of its own to it. Reads like the vector it stands for; a parsed element is handed its arrays once, at
// their final size, and appending works as on a vector. Elements that take an allocator (texts) are made
// with the array's.
template <class T, int Member>
class xml_array {
    // An array of word-sized items keeps a single one in place of its pointer: a leaf's one text and an
    // element's only child take no block of their own.
    static constexpr bool kInPlace = sizeof(T) == sizeof(T*) && alignof(T) <= alignof(T*);
    // The texts of an element whose segments are all empty (most elements with children) need no block
    // either: their array reads from the shared empty texts, and takes a block of its own only when
    // something may change them (size_ > 0 with capacity_ 0 says so).
    static constexpr bool kSharable = std::is_same_v<T, xml_text>;
    // Whatever may change an item needs a block of its own first.
    static constexpr bool kFixedAccess = !kSharable;

public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;
    using allocator_type = std::pmr::polymorphic_allocator<T>;

    xml_array(const xml_array&) = delete;
    xml_array& operator=(const xml_array&) = delete;
    ~xml_array() { release(); }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_type capacity() const noexcept { return capacity_; }
    T* data() noexcept(kFixedAccess)
    {
        if (shared())
            unshare();
        return items();
    }
    const T* data() const noexcept
    {
        if constexpr (kSharable)
            if (shared())
                return xml_detail::shared_empty_texts(size_);
        return const_cast<xml_array*>(this)->items();
    }
    iterator begin() noexcept(kFixedAccess) { return data(); }
    iterator end() noexcept(kFixedAccess) { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    T& operator[](size_type pos) noexcept(kFixedAccess) { return data()[pos]; }
    const T& operator[](size_type pos) const noexcept { return data()[pos]; }
    T& front() noexcept(kFixedAccess) { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    T& back() noexcept(kFixedAccess) { return data()[size_ - 1]; }
    const T& back() const noexcept { return data()[size_ - 1]; }
    allocator_type get_allocator() const noexcept { return resource(); }

    void reserve(size_type n)
    {
        if (shared())
            unshare();
        if (n > capacity_)
            move_to(n);
    }
    template <class... Args>
    T& emplace_back(Args&&... args)
    {
        if (shared())
            unshare();
        if (size_ == capacity_) {
            if constexpr (kInPlace) {
                if (capacity_ == 0) {
                    std::uninitialized_construct_using_allocator(&items_.one, get_allocator(), std::forward<Args>(args)...);
                    capacity_ = 1;
                    size_ = 1;
                    return items_.one;
                }
            }
            // Made before the old ones move: args may refer to one of them.
            T* room = allocate(grown());
            try {
                std::uninitialized_construct_using_allocator(room + size_, get_allocator(), std::forward<Args>(args)...);
            } catch (...) {
                deallocate(room, grown());
                throw;
            }
            relocate(room, grown());
        } else {
            std::uninitialized_construct_using_allocator(data() + size_, get_allocator(), std::forward<Args>(args)...);
        }
        return data()[size_++];
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    void pop_back() noexcept
    {
        if (shared())
            --size_;  // the rest are still empty
        else
            std::destroy_at(items() + --size_);
    }
    void clear() noexcept
    {
        if (!shared())
            std::destroy(items(), items() + size_);
        size_ = 0;
    }

private:
    friend struct xml_tag;
    friend class xml_attributes;

    xml_array() noexcept = default;

    bool in_place() const noexcept { return kInPlace && capacity_ == 1; }
    bool shared() const noexcept { return kSharable && capacity_ == 0 && size_ != 0; }
    // The items where they are: in place, in the array's block, or none.
    T* items() noexcept
    {
        if constexpr (kInPlace)
            if (capacity_ == 1)
                return &items_.one;
        return items_.many;
    }
    // Gives a shared array its own block of as many empty texts, of the element's memory.
    void unshare()
    {
        if constexpr (kSharable) {
            std::pmr::memory_resource* r = resource();
            const size_type n = size_;
            T* room = n == 1 ? &items_.one : allocate(n);
            for (size_type i = 0; i < n; ++i)
                ::new (static_cast<void*>(room + i)) T(typename T::allocator_type(r));
            if (n != 1)
                items_.many = room;
            capacity_ = static_cast<std::uint32_t>(n);
        }
    }
    // For an empty array: count empty texts read from the shared ones; false when there are not that
    // many (the caller then gives the array a block).
    bool share(std::size_t count) noexcept
    {
        static_assert(kSharable);
        if (count < 2 || !xml_detail::shared_empty_texts(count))
            return false;
        size_ = static_cast<std::uint32_t>(count);
        capacity_ = 0;
        return true;
    }
    std::pmr::memory_resource* resource() const noexcept { return xml_detail::element_resource<Member>(this); }
    size_type grown() const noexcept { return capacity_ ? 2 * size_type(capacity_) : 1; }
    T* allocate(size_type n)
    {
        if (n >= UINT32_MAX)
            throw std::bad_alloc();
        return static_cast<T*>(resource()->allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, size_type n) noexcept { resource()->deallocate(p, n * sizeof(T), alignof(T)); }
    // Moves the elements to fresh room for n (T's moves do not throw).
    void move_to(size_type n)
    {
        if (kInPlace && n == 1) {
            capacity_ = 1;  // nothing to move: the array was empty and had no room
            return;
        }
        relocate(allocate(n), n);
    }
    void relocate(T* room, size_type n) noexcept
    {
        std::uninitialized_move(items(), items() + size_, room);
        release();
        items_.many = room;
        capacity_ = static_cast<std::uint32_t>(n);
    }
    void release() noexcept
    {
        if (shared())
            return;
        std::destroy(items(), items() + size_);
        if (capacity_ && !in_place())
            deallocate(items_.many, capacity_);
    }
    // Forgets the elements and their room without giving either back (a document's arena keeps both).
    // Not for a single item that could stay in place: take_one() is.
    void adopt(T* items, std::uint32_t size) noexcept
    {
        items_.many = items;
        size_ = capacity_ = size;
    }
    // For an empty array: the place of its one item, counted, to be made there at once.
    T* take_one() noexcept
    {
        static_assert(kInPlace);
        size_ = capacity_ = 1;
        return &items_.one;
    }

    union items {
        items() noexcept : many(nullptr) {}
        ~items() {}
        T* many;
        std::conditional_t<kInPlace, T, T*> one;  // in place when there is room
    } items_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

// The name of an attribute, in one word: its record, the document's one of that name for an element of a
// document, or one the attribute owns on the heap. Reads like the string_view it stands for; it is not to be
// changed in place.
class xml_attribute_name {
public:
    using size_type = std::size_t;
    using const_iterator = const char*;

    size_type size() const noexcept { return view().size(); }
    size_type length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return view().data(); }
    const char* c_str() const noexcept { return data(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    char operator[](size_type pos) const noexcept { return data()[pos]; }
    operator std::string_view() const noexcept { return view(); }

    friend bool operator==(const xml_attribute_name& a, const xml_attribute_name& b) noexcept
    {
        return a.record_ == b.record_ || a.view() == b.view();
    }
    friend bool operator==(const xml_attribute_name& a, std::string_view b) noexcept { return a.view() == b; }
    friend auto operator<=>(const xml_attribute_name& a, std::string_view b) noexcept { return a.view() <=> b; }

private:
    friend class xml_attributes;
    friend struct xml_tag;

    explicit xml_attribute_name(const xml_detail::name_record* record) noexcept : record_(record) {}
    std::string_view view() const noexcept { return record_->view(); }

    const xml_detail::name_record* record_;
};

// One attribute of an element: its name, and its value as a text of the element's memory.
struct xml_attribute {
    xml_attribute_name first;
    xml_text second;
};

// The items of an element's attributes in one word: null for none (most elements have none), or a block of
// the element's memory (found through the element) with their count and room in front of them. An
// attribute holds no pointer into itself, so the items move as bytes.
class xml_attribute_array {
public:
    xml_attribute_array() noexcept = default;
    xml_attribute_array(const xml_attribute_array&) = delete;
    xml_attribute_array& operator=(const xml_attribute_array&) = delete;
    ~xml_attribute_array() { release(); }

    std::size_t size() const noexcept { return block_ ? block_->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    std::size_t capacity() const noexcept { return block_ ? block_->capacity : 0; }
    xml_attribute* data() const noexcept { return block_ ? block_->items() : nullptr; }
    xml_attribute* begin() const noexcept { return data(); }
    xml_attribute* end() const noexcept { return block_ ? block_->items() + block_->size : nullptr; }
    std::pmr::memory_resource* resource() const noexcept
    {
        return xml_detail::element_resource<xml_detail::kAttributeArray>(this);
    }

    // Room for n items in all (n > size()), the items moved there.
    void move_to(std::size_t n)
    {
        if (n >= UINT32_MAX)
            throw std::bad_alloc();
        header* room = allocate(n);
        const std::size_t had = size();
        if (had)
            std::memcpy(static_cast<void*>(room->items()), static_cast<const void*>(data()), had * sizeof(xml_attribute));
        room->size = static_cast<std::uint32_t>(had);
        if (block_)
            deallocate(block_);
        block_ = room;
    }
    std::size_t grown() const noexcept { return block_ ? 2 * std::size_t(block_->capacity) : 1; }
    // The count changed in place (items made or destroyed by the caller).
    void set_size(std::size_t n) noexcept
    {
        if (block_)
            block_->size = static_cast<std::uint32_t>(n);
    }
    // Destroys the items, keeping the room.
    void clear() noexcept
    {
        if (block_) {
            std::destroy(data(), end());
            block_->size = 0;
        }
    }
    // For an empty array in a document: room for exactly count items, the count set, for the caller to
    // make them there at once.
    xml_attribute* take(xml_detail::arena_base* arena, std::size_t count);

private:
    struct alignas(8) header {
        std::uint32_t size;
        std::uint32_t capacity;
        xml_attribute* items() noexcept { return reinterpret_cast<xml_attribute*>(this + 1); }
    };
    static_assert(sizeof(header) == 8);

    static std::size_t bytes(std::size_t n) noexcept { return sizeof(header) + n * sizeof(xml_attribute); }
    header* allocate(std::size_t n)
    {
        auto* room = static_cast<header*>(resource()->allocate(bytes(n), alignof(header)));
        room->capacity = static_cast<std::uint32_t>(n);
        room->size = 0;
        return room;
    }
    void deallocate(header* room) noexcept { resource()->deallocate(room, bytes(room->capacity), alignof(header)); }
    void release() noexcept
    {
        if (block_) {
            std::destroy(data(), end());
            deallocate(block_);
        }
    }

    header* block_ = nullptr;
};

// The attributes of an element: ordered by name, each name once, in one sorted array (an element has few).
// Reads like the ordered map it replaces. The names' chars and the values' units are taken from the memory
// the element's container hands it (a parsed document's arena, or the heap); a parsed element is handed its
// attributes once, at their final count, with their chars already in the document.
class xml_attributes {
public:
    using key_type = std::string_view;
    using mapped_type = xml_text;
    using value_type = xml_attribute;
    using iterator = value_type*;
    using const_iterator = const value_type*;
    using size_type = std::size_t;

    xml_attributes(const xml_attributes&) = delete;
    xml_attributes& operator=(const xml_attributes&) = delete;
    ~xml_attributes() { give_back_names(items_.begin(), items_.end()); }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    bool empty() const { return items_.empty(); }
    size_type size() const { return items_.size(); }
    void clear() noexcept
    {
        give_back_names(items_.begin(), items_.end());
        items_.clear();
    }
    void reserve(size_type n)
    {
        if (n > items_.capacity())
            items_.move_to(n);
    }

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
        return emplace_at(static_cast<size_type>(hint - begin()), name, value);
    }
    iterator erase(const_iterator at);
    size_type erase(std::string_view name);

    std::pmr::polymorphic_allocator<value_type> get_allocator() const { return items_.resource(); }

private:
    friend struct xml_tag;

    xml_attributes() noexcept = default;
    iterator emplace_at(size_type pos, std::string_view name, std::u16string_view value);
    // The names the attributes own (those of a document are the document's).
    static void give_back_names(value_type* from, value_type* to) noexcept
    {
        for (; from != to; ++from)
            if (!from->first.record_->arena)
                ::operator delete(const_cast<xml_detail::name_record*>(from->first.record_));
    }

    xml_attribute_array items_;
};

namespace xml_detail {
// The bump pointer of a document's arena, here so that the readers' blocks are taken inline; the arena
// itself (the chunks behind it) is in xml_tag.cpp.
class arena_base : public std::pmr::memory_resource {
public:
    // allocate() without the virtual call. bytes > 0.
    void* block(std::size_t bytes, std::size_t alignment)
    {
        const std::uintptr_t p = (reinterpret_cast<std::uintptr_t>(next_) + alignment - 1) & ~(std::uintptr_t(alignment) - 1);
        if (p + bytes <= reinterpret_cast<std::uintptr_t>(end_)) [[likely]] {
            next_ = reinterpret_cast<char*>(p + bytes);
            return reinterpret_cast<void*>(p);
        }
        return refill(bytes, alignment);
    }

    // The document's record of name: the one it keeps, added when new. Names are looked up in a table of
    // bounded size with bounded probes; a name that does not fit gets a record of its own.
    const name_record* name(std::string_view name) { return find_name(name, name_record::key(name)); }
    // The same, guess (when not null) compared first.
    const name_record* name(padded_name name, const name_record* guess)
    {
        if (guess && guess->is(name))
            return guess;
        return find_name(name, name_record::key(name));
    }
    const name_record* find_name(std::string_view name, std::uint64_t key)
    {
        const std::size_t at = name_hash(key);
        for (std::size_t probe = 0; probe < 2; ++probe) {
            const name_record* record = names_[(at + probe) & mask_];
            if (!record)
                break;
            if (record->is(name, key)) [[likely]]
                return record;
        }
        return other_name(name, key, at);
    }

    // Set once a heap element is appended inside the document: its deletion then walks the tree.
    bool foreign = false;

protected:
    static constexpr std::size_t kProbes = 8;
    static constexpr std::size_t kMaxNames = 4096;

    // block() when the current chunk has no room (or there is none yet).
    void* refill(std::size_t bytes, std::size_t alignment);
    // name() past the first place looked at: the places after it, then a new record, kept in the table
    // when there is room.
    const name_record* other_name(std::string_view name, std::uint64_t key, std::size_t at);

    // Of the arena once it holds a name; a power of two of places, at most half in use.
    const name_record** names_ = no_names();
    std::size_t mask_ = 0;
    std::size_t named_ = 0;

    static const name_record** no_names() noexcept
    {
        static const name_record* none[1] = {nullptr};
        return none;
    }

    char* next_ = nullptr;
    char* end_ = nullptr;
};

}  // namespace xml_detail

// One element of a parsed XML document, as filled by read_xml_document from text or binary XML.
//
// Invariant: Text has exactly one entry more than Children. Text[i] (i < Children.size()) is the content
// before Children[i]; the last entry is the content after the last child. An element without content has
// one empty entry.
//
// A parsed document lives in one arena owned by its root: every element, name, value and text of it is
// taken from there and given back at once when the root is deleted. The containers take the arena as their
// allocator (found through the element's name), so whatever is put into an element of a document is copied
// into that document's arena. Elements made with `new` stay on the heap and may be appended anywhere (their
// owner deletes them). An element takes 56 bytes (its attributes one word); a parsed one shares its name
// with the document's other elements and attributes of that name.
struct xml_tag {
    using string = std::pmr::string;
    using u16string = std::pmr::u16string;

    xml_name Name;
    xml_attributes Attributes;
    xml_array<xml_tag*, xml_detail::kChildArray> Children;  // owned
    xml_array<xml_text, xml_detail::kTextArray> Text;
    xml_tag* Parent = nullptr;  // not owned; null for the root

    explicit xml_tag(std::string_view name);
    ~xml_tag();
    // A document's root takes its arena with it, once its own members are gone.
    void operator delete(xml_tag* tag, std::destroying_delete_t);

    xml_tag(const xml_tag&) = delete;
    xml_tag& operator=(const xml_tag&) = delete;

    // Takes ownership of child, an element made with `new` (also when it throws), sets its Parent and opens a
    // new empty Text segment.
    void AppendChild(xml_tag* child);

    // For the readers: a root made with `new` that owns a fresh arena, and elements of its document.
    static xml_tag* NewDocument(std::string_view name);
    // An element of this element's document, not yet appended anywhere: with no Text entry, for the caller
    // to fill. It goes with the document; never delete it.
    xml_tag* NewElement(std::string_view name) { return NewElement(*document_arena(), name); }
    // For the readers: the record of its name, its document's when it is of one.
    const xml_detail::name_record* NameRecord() const noexcept { return Name.record(); }
    // The same with its name the record of arena's document.
    static xml_tag* NewElement(xml_detail::arena_base& arena, const xml_detail::name_record* name)
    {
        return new (arena.block(sizeof(xml_tag), alignof(xml_tag))) xml_tag(name, in_arena{});
    }
    // The same in the document of arena (its root's resource()), which a reader keeps at hand.
    static xml_tag* NewElement(xml_detail::arena_base& arena, std::string_view name)
    {
        return NewElement(arena, arena.name(name));
    }
    // The same, a child of parent holding text alone: its text's block right behind it. parent takes it
    // with its other children.
    static xml_tag* NewLeaf(xml_detail::arena_base& arena, const xml_detail::name_record* name, xml_tag* parent,
                            std::u16string_view text)
    {
        static_assert(sizeof(xml_tag) % alignof(xml_text::text_block) == 0 && alignof(xml_tag) >= alignof(xml_text::text_block));
        if (text.size() >= UINT32_MAX)
            throw std::bad_alloc();
        const std::size_t units = text.empty() ? 0 : xml_text::block_bytes(text.size());
        char* room = static_cast<char*>(arena.block(sizeof(xml_tag) + units, alignof(xml_tag)));
        auto* leaf = new (room) xml_tag(name, in_arena{});
        leaf->Parent = parent;
        if (text.empty())
            new (leaf->Text.take_one()) xml_text(xml_text::bare_in{}, &arena);
        else
            new (leaf->Text.take_one()) xml_text(room + sizeof(xml_tag), text, &arena);
        return leaf;
    }
    // The same, appended as the last child (Parent set, one more empty Text entry).
    xml_tag* AppendNewChild(std::string_view name);
    // For the readers: gives an element of this document, without children yet, its count children (its
    // own, made by NewElement) and its Text: the count segments before them, relocated (texts of this
    // document's arena, which the caller then drops without destroying them), and last behind them,
    // copied. The arrays and last take one block of the arena.
    // empty: the segments are known to be empty (and segments need not point to them).
    // arena: the document's, this element's own.
    void TakeContent(xml_detail::arena_base& arena, xml_tag* const* children, xml_text* segments, std::size_t count,
                     std::u16string_view last, bool empty = false)
    {
        if (count)
            TakeChildren(arena, children, segments, count, last, empty);
        else
            TakeText(arena, last);
    }

    // TakeContent of one child between two empty texts, when those can be the shared empty texts; false
    // (nothing changed) otherwise.
    bool TakeOnlyChild(xml_tag* child) noexcept
    {
        if (!Text.empty() || !Text.share(2))
            return false;
        *Children.take_one() = child;
        return true;
    }

    std::pmr::memory_resource* resource() const noexcept
    {
        xml_detail::arena_base* a = document_arena();
        return a ? static_cast<std::pmr::memory_resource*>(a) : std::pmr::new_delete_resource();
    }

    // For the readers: an attribute of the start tag being read, its name and value already copied into this
    // element's document by StoreAttribute; a start tag's are handed to its element at once by
    // TakeAttributes, in name order.
    struct stored_attribute {
        const xml_detail::name_record* name;
        void* value;  // the value's text block; null for an empty value

        std::string_view Name() const { return name->view(); }
    };
    // The value's text block in the document, and its name the document's record of it.
    static stored_attribute StoreAttribute(xml_detail::arena_base& arena, const xml_detail::name_record* name,
                                           std::u16string_view value)
    {
        if (value.size() >= UINT32_MAX)
            throw std::bad_alloc();
        xml_detail::arena_base* a = &arena;
        stored_attribute stored{name, nullptr};
        if (!value.empty()) {
            void* room = a->block(xml_text::block_bytes(value.size()), alignof(xml_text::text_block));
            xml_text::put(room, value, a);
            stored.value = room;
        }
        return stored;
    }
    // count > 0 items sorted by name, each name once; this element has no attributes yet. One block of the document
    // holds them all, exactly as many as there are.
    void TakeAttributes(xml_detail::arena_base& arena, const stored_attribute* items, std::size_t count)
    {
        if (count >= UINT32_MAX)
            throw std::bad_alloc();
        xml_detail::arena_base* a = &arena;
        xml_attribute* slots = Attributes.items_.take(a, count);
        for (std::size_t i = 0; i < count; ++i) {
            const stored_attribute& item = items[i];
            if (item.value)
                new (slots + i) xml_attribute{xml_attribute_name(item.name), xml_text(xml_text::placed{}, item.value)};
            else
                new (slots + i) xml_attribute{xml_attribute_name(item.name), xml_text(xml_text::bare_in{}, a)};
        }
    }

private:
    template <int Member>
    friend xml_detail::arena_base* xml_detail::element_arena(const void* array) noexcept;
    struct in_arena {};
    // Its name the document's record; no Text entry yet.
    xml_tag(const xml_detail::name_record* name, in_arena, bool root = false) noexcept : Name(name, root) {}
    // The arena of this element's document (the root's own included), the memory of its arrays; null for an
    // element made with `new`.
    xml_detail::arena_base* arena() const noexcept { return Name.arena(); }
    // arena() of an element known to be of a document.
    xml_detail::arena_base* document_arena() const noexcept { return Name.record()->arena; }
    void release_children();
    void TakeChildren(xml_detail::arena_base& arena, xml_tag* const* children, xml_text* segments, std::size_t count,
                      std::u16string_view last, bool empty);
    // Most elements: no children, one text, kept in place of the array's pointer, its block in the arena.
    void TakeText(xml_detail::arena_base& arena, std::u16string_view last)
    {
        xml_detail::arena_base* a = &arena;
        if (last.size() >= UINT32_MAX)
            throw std::bad_alloc();
        if (!Text.empty())
            Text.clear();  // a document's root has its first entry already
        if (last.empty()) {
            new (Text.take_one()) xml_text(xml_text::bare_in{}, a);
            return;
        }
        void* room = a->block(xml_text::block_bytes(last.size()), alignof(xml_text::text_block));
        new (Text.take_one()) xml_text(room, last, a);
    }
};

static_assert(std::is_standard_layout_v<xml_tag>, "the arrays find their element by their place in it");
static_assert(sizeof(xml_tag) == 56, "an element takes less than a cache line");

template <int Member>
xml_detail::arena_base* xml_detail::element_arena(const void* array) noexcept
{
    static_assert(Member == kAttributeArray);
    return reinterpret_cast<const xml_tag*>(static_cast<const char*>(array) - offsetof(xml_tag, Attributes))->arena();
}

template <int Member>
std::pmr::memory_resource* xml_detail::element_resource(const void* array) noexcept
{
    constexpr std::size_t at = Member == kAttributeArray ? offsetof(xml_tag, Attributes)
                               : Member == kChildArray   ? offsetof(xml_tag, Children)
                                                         : offsetof(xml_tag, Text);
    return reinterpret_cast<const xml_tag*>(static_cast<const char*>(array) - at)->resource();
}

inline xml_attribute* xml_attribute_array::take(xml_detail::arena_base* arena, std::size_t count)
{
    auto* room = static_cast<header*>(arena->block(bytes(count), alignof(header)));
    room->size = room->capacity = static_cast<std::uint32_t>(count);
    block_ = room;
    return room->items();
}
