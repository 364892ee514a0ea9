#pragma once

#include <algorithm>
#include <cstddef>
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

// The name of an element: chars with a 0 behind them, set once. In a parsed document they sit in its arena
// behind the element; an element made with `new` owns a copy on the heap. Reads like the string it stands for.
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
        if (heap_)
            delete[] data_;
    }

    size_type size() const noexcept { return size_; }
    size_type length() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const char* data() const noexcept { return data_; }
    const char* c_str() const noexcept { return data_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    char operator[](size_type pos) const noexcept { return data_[pos]; }
    char front() const noexcept { return data_[0]; }
    char back() const noexcept { return data_[size_ - 1]; }
    operator std::string_view() const noexcept { return {data_, size_}; }

    friend bool operator==(const xml_name& a, const xml_name& b) noexcept
    {
        return std::string_view(a) == std::string_view(b);
    }
    friend bool operator==(const xml_name& a, std::string_view b) noexcept { return std::string_view(a) == b; }

private:
    friend struct xml_tag;
    // chars already in place, kept by their document.
    xml_name(const char* chars, std::uint32_t size) noexcept : data_(chars), size_(size) {}
    // A copy of its own on the heap.
    explicit xml_name(std::string_view name) : size_(checked(name.size())), heap_(true)
    {
        char* chars = new char[name.size() + 1];
        std::memcpy(chars, name.data(), name.size());
        chars[name.size()] = 0;
        data_ = chars;
    }
    static std::uint32_t checked(std::size_t size)
    {
        if (size >= UINT32_MAX)
            throw std::bad_alloc();
        return static_cast<std::uint32_t>(size);
    }

    const char* data_;
    std::uint32_t size_;
    bool heap_ = false;
    // Kept here, where the element has room for them: set on every element of a parsed document (its
    // arrays' memory is the document's arena), and on its root, which owns that arena.
    bool in_document_ = false;
    bool document_root_ = false;
};

// A text of an element: UTF-16 units with a 0 behind them, kept in the memory its container hands it (a
// parsed document's arena, or the heap). Reads like the std::u16string it stands for; a parsed text is
// put in place once, and moving it between containers of one document keeps its units where they are.
class xml_text {
public:
    using value_type = char16_t;
    using size_type = std::size_t;
    using iterator = char16_t*;
    using const_iterator = const char16_t*;
    using allocator_type = std::pmr::polymorphic_allocator<char16_t>;

    xml_text() noexcept : resource_(std::pmr::get_default_resource()) {}
    explicit xml_text(const allocator_type& alloc) noexcept : resource_(alloc.resource()) {}
    xml_text(std::u16string_view units, const allocator_type& alloc = {}) : resource_(alloc.resource())
    {
        assign(units);
    }
    xml_text(const xml_text& other) : xml_text(std::u16string_view(other)) {}
    xml_text(const xml_text& other, const allocator_type& alloc) : xml_text(std::u16string_view(other), alloc) {}
    xml_text(xml_text&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_), resource_(other.resource_)
    {
        other.forget();
    }
    xml_text(xml_text&& other, const allocator_type& alloc) : resource_(alloc.resource())
    {
        if (*resource_ == *other.resource_)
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
        if (*resource_ != *other.resource_)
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
    void clear() noexcept;

    size_type size() const noexcept { return size_; }
    size_type length() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const char16_t* data() const noexcept { return data_; }
    const char16_t* c_str() const noexcept { return data_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    char16_t operator[](size_type pos) const noexcept { return data_[pos]; }
    char16_t front() const noexcept { return data_[0]; }
    char16_t back() const noexcept { return data_[size_ - 1]; }
    operator std::u16string_view() const noexcept { return {data_, size_}; }
    allocator_type get_allocator() const noexcept { return resource_; }

    friend bool operator==(const xml_text& a, const xml_text& b) noexcept
    {
        return std::u16string_view(a) == std::u16string_view(b);
    }
    friend bool operator==(const xml_text& a, std::u16string_view b) noexcept { return std::u16string_view(a) == b; }

private:
    friend struct xml_tag;
    // Units already in place in memory of resource (room for exactly size and the 0 behind them).
    xml_text(char16_t* units, std::uint32_t size, std::pmr::memory_resource* resource) noexcept
        : data_(units), size_(size), capacity_(size), resource_(resource)
    {
    }

    static char16_t* empty_units() noexcept
    {
        static char16_t none[1] = {0};
        return none;
    }
    // Room for n units and the 0 behind them.
    char16_t* allocate(size_type n)
    {
        return static_cast<char16_t*>(resource_->allocate((n + 1) * sizeof(char16_t), alignof(char16_t)));
    }
    void release() noexcept
    {
        if (capacity_)
            resource_->deallocate(data_, (capacity_ + 1) * sizeof(char16_t), alignof(char16_t));
    }
    void forget() noexcept
    {
        data_ = empty_units();
        size_ = 0;
        capacity_ = 0;
    }
    void take(xml_text& other) noexcept
    {
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.forget();
    }

    char16_t* data_ = empty_units();  // never null; the shared empty text when capacity_ is 0
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    std::pmr::memory_resource* resource_;
};

// The children or the texts of an element: an array in the memory its element's container hands it (a
// parsed document's arena, or the heap). Reads like the vector it stands for; a parsed element is handed
// its arrays once, at their final size, and appending works as on a vector. Elements that take an
// allocator (texts) are made with the array's.
template <class T>
class xml_array {
public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;
    using allocator_type = std::pmr::polymorphic_allocator<T>;

    explicit xml_array(std::pmr::memory_resource* resource) noexcept : resource_(resource) {}
    xml_array(size_type n, std::pmr::memory_resource* resource) : resource_(resource)
    {
        reserve(n);
        while (size_ < n)
            emplace_back();
    }
    xml_array(const xml_array&) = delete;
    xml_array& operator=(const xml_array&) = delete;
    ~xml_array() { release(); }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_type capacity() const noexcept { return capacity_; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    T& operator[](size_type pos) noexcept { return data_[pos]; }
    const T& operator[](size_type pos) const noexcept { return data_[pos]; }
    T& front() noexcept { return data_[0]; }
    const T& front() const noexcept { return data_[0]; }
    T& back() noexcept { return data_[size_ - 1]; }
    const T& back() const noexcept { return data_[size_ - 1]; }
    allocator_type get_allocator() const noexcept { return resource_; }

    void reserve(size_type n)
    {
        if (n > capacity_)
            move_to(n);
    }
    template <class... Args>
    T& emplace_back(Args&&... args)
    {
        if (size_ == capacity_) {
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
            std::uninitialized_construct_using_allocator(data_ + size_, get_allocator(), std::forward<Args>(args)...);
        }
        return data_[size_++];
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    void pop_back() noexcept { std::destroy_at(data_ + --size_); }
    void clear() noexcept
    {
        std::destroy(data_, data_ + size_);
        size_ = 0;
    }

private:
    friend struct xml_tag;
    friend class xml_attributes;

    size_type grown() const noexcept { return capacity_ ? 2 * size_type(capacity_) : 1; }
    T* allocate(size_type n)
    {
        if (n >= UINT32_MAX)
            throw std::bad_alloc();
        return static_cast<T*>(resource_->allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, size_type n) noexcept { resource_->deallocate(p, n * sizeof(T), alignof(T)); }
    // Moves the elements to fresh room for n (T's moves do not throw).
    void move_to(size_type n)
    {
        relocate(allocate(n), n);
    }
    void relocate(T* room, size_type n) noexcept
    {
        std::uninitialized_move(data_, data_ + size_, room);
        release();
        data_ = room;
        capacity_ = static_cast<std::uint32_t>(n);
    }
    void release() noexcept
    {
        std::destroy(data_, data_ + size_);
        if (capacity_)
            deallocate(data_, capacity_);
    }
    // Forgets the elements and their room without giving either back (a document's arena keeps both).
    void adopt(T* items, std::uint32_t size) noexcept
    {
        data_ = items;
        size_ = capacity_ = size;
    }

    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    std::pmr::memory_resource* resource_;
};

// One attribute of an element: its name, and its value as a text of the element's memory. The name's chars
// are kept by the element's attributes; a name is not to be changed in place.
struct xml_attribute {
    std::string_view first;
    xml_text second;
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

    explicit xml_attributes(std::pmr::memory_resource* resource) noexcept : items_(resource) {}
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
        return emplace_at(static_cast<size_type>(hint - begin()), name, value);
    }
    iterator erase(const_iterator at);
    size_type erase(std::string_view name);

    std::pmr::polymorphic_allocator<value_type> get_allocator() const { return items_.get_allocator(); }

private:
    friend struct xml_tag;

    iterator emplace_at(size_type pos, std::string_view name, std::u16string_view value);
    void give_back_names(value_type* from, value_type* to) noexcept
    {
        for (; from != to; ++from)
            if (!from->first.empty())
                items_.resource_->deallocate(const_cast<char*>(from->first.data()), from->first.size(), 1);
    }

    xml_array<value_type> items_;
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

    // Set once a heap element is appended inside the document: its deletion then walks the tree.
    bool foreign = false;

protected:
    // block() when the current chunk has no room (or there is none yet).
    void* refill(std::size_t bytes, std::size_t alignment);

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
// taken from there and given back at once when the root is deleted. The containers carry the arena as their
// allocator, so whatever is put into an element of a document is copied into that document's arena.
// Elements made with `new` stay on the heap and may be appended anywhere (their owner deletes them).
struct xml_tag {
    using string = std::pmr::string;
    using u16string = std::pmr::u16string;

    xml_name Name;
    xml_attributes Attributes;
    xml_array<xml_tag*> Children;  // owned
    xml_array<xml_text> Text;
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
    xml_tag* NewElement(std::string_view name)
    {
        // The name's chars go behind the element, in the same block.
        xml_detail::arena_base* a = arena();
        const std::uint32_t size = xml_name::checked(name.size());
        char* room = static_cast<char*>(a->block(sizeof(xml_tag) + size + 1, alignof(xml_tag)));
        char* chars = room + sizeof(xml_tag);
        std::memcpy(chars, name.data(), size);
        chars[size] = 0;
        return new (room) xml_tag(chars, size, a, in_arena{});
    }
    // The same, appended as the last child (Parent set, one more empty Text entry).
    xml_tag* AppendNewChild(std::string_view name);
    // For the readers: gives an element of this document, without children yet, its count children (its
    // own, made by NewElement) and its Text: the count segments before them, relocated (texts of this
    // document's arena, which the caller then drops without destroying them), and last behind them,
    // copied. The arrays and last take one block of the arena.
    void TakeContent(xml_tag* const* children, xml_text* segments, std::size_t count, std::u16string_view last)
    {
        if (count)
            TakeChildren(children, segments, count, last);
        else
            TakeText(last);
    }

    std::pmr::memory_resource* resource() const { return Children.get_allocator().resource(); }

    // For the readers: an attribute of the start tag being read, its name and value already copied into this
    // element's document by StoreAttribute; a start tag's are handed to its element at once by
    // TakeAttributes, in name order.
    struct stored_attribute {
        const char* name;
        std::uint32_t name_size;
        std::uint32_t size;
        char16_t* units;  // with a 0 behind them; null for an empty value

        std::string_view Name() const { return {name, name_size}; }
    };
    // The value's units (with their 0) and the name's chars behind them, in one block of the document.
    stored_attribute StoreAttribute(std::string_view name, std::u16string_view value)
    {
        if (name.size() >= UINT32_MAX || value.size() >= UINT32_MAX)
            throw std::bad_alloc();
        const std::size_t units = value.empty() ? 0 : (value.size() + 1) * sizeof(char16_t);
        const std::size_t bytes = units + name.size();
        char* room = static_cast<char*>(arena()->block(bytes ? bytes : 1, alignof(char16_t)));
        std::memcpy(room + units, name.data(), name.size());
        stored_attribute stored{room + units, static_cast<std::uint32_t>(name.size()),
                                static_cast<std::uint32_t>(value.size()), nullptr};
        if (units) {
            stored.units = reinterpret_cast<char16_t*>(room);
            std::memcpy(stored.units, value.data(), value.size() * sizeof(char16_t));
            stored.units[value.size()] = 0;
        }
        return stored;
    }
    // count > 0 items sorted by name, each name once; this element has no attributes yet. One block of the document
    // holds them all, exactly as many as there are.
    void TakeAttributes(const stored_attribute* items, std::size_t count)
    {
        if (count >= UINT32_MAX)
            throw std::bad_alloc();
        xml_detail::arena_base* a = arena();
        auto* slots = static_cast<xml_attribute*>(a->block(count * sizeof(xml_attribute), alignof(xml_attribute)));
        for (std::size_t i = 0; i < count; ++i) {
            const stored_attribute& item = items[i];
            if (item.units)
                new (slots + i) xml_attribute{item.Name(), xml_text(item.units, item.size, a)};
            else
                new (slots + i) xml_attribute{item.Name(), xml_text(a)};
        }
        Attributes.items_.adopt(slots, static_cast<std::uint32_t>(count));
    }

private:
    struct in_arena {};
    xml_tag(std::string_view name, xml_detail::arena_base* arena);
    xml_tag(const char* name, std::uint32_t size, xml_detail::arena_base* arena, in_arena)
        : Name(name, size), Attributes(arena), Children(arena), Text(arena)
    {
        Name.in_document_ = true;
    }
    // The arena of this element's document (the root's own included), the memory of its arrays; null for an
    // element made with `new`.
    xml_detail::arena_base* arena() const
    {
        return Name.in_document_ ? static_cast<xml_detail::arena_base*>(Children.resource_) : nullptr;
    }
    void release_children();
    void TakeChildren(xml_tag* const* children, xml_text* segments, std::size_t count, std::u16string_view last);
    // Most elements: no children, one text, taken in one block with its units.
    void TakeText(std::u16string_view last)
    {
        static_assert(alignof(xml_text) >= alignof(char16_t));
        xml_detail::arena_base* a = arena();
        if (last.size() >= UINT32_MAX)
            throw std::bad_alloc();
        const std::size_t units = last.empty() ? 0 : (last.size() + 1) * sizeof(char16_t);
        char* room = static_cast<char*>(a->block(sizeof(xml_text) + units, alignof(xml_text)));
        auto* text = reinterpret_cast<xml_text*>(room);
        Text.clear();
        if (last.empty()) {
            new (text) xml_text(a);
        } else {
            auto* copy = reinterpret_cast<char16_t*>(room + sizeof(xml_text));
            std::memcpy(copy, last.data(), last.size() * sizeof(char16_t));
            copy[last.size()] = 0;
            new (text) xml_text(copy, static_cast<std::uint32_t>(last.size()), a);
        }
        Text.adopt(text, 1);
    }
};
