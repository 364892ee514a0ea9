#include "core/xml/xml_tag.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

// Memory of one document: taken in chunks and handed out by bumping a pointer; nothing is given back
// before the whole arena goes. A large block (a long text, the arrays of an element with many children) gets
// a chunk of its own, so the space left in the current chunk is not lost.
class xml_arena final : public std::pmr::memory_resource {
public:
    xml_arena() = default;
    xml_arena(const xml_arena&) = delete;
    xml_arena& operator=(const xml_arena&) = delete;
    ~xml_arena() override
    {
        while (chunks_) {
            chunk* next = chunks_->next;
            std::free(chunks_);
            chunks_ = next;
        }
    }

    // Set once a heap element is appended inside the document: its deletion then walks the tree.
    bool foreign = false;

private:
    struct alignas(std::max_align_t) chunk {
        chunk* next;
    };
    static constexpr std::size_t kChunk = 32 * 1024 - 64;
    static constexpr std::size_t kLarge = kChunk / 4;

    static std::uintptr_t Align(const char* p, std::size_t alignment)
    {
        return (reinterpret_cast<std::uintptr_t>(p) + alignment - 1) & ~(std::uintptr_t(alignment) - 1);
    }

    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        std::uintptr_t p = Align(next_, alignment);
        if (next_ && p + bytes <= reinterpret_cast<std::uintptr_t>(end_)) {
            next_ = reinterpret_cast<char*>(p + bytes);
            return reinterpret_cast<void*>(p);
        }
        if (bytes > kLarge)
            return reinterpret_cast<void*>(Align(reinterpret_cast<char*>(take(bytes + alignment) + 1), alignment));
        chunk* c = take(kChunk);
        end_ = reinterpret_cast<char*>(c + 1) + kChunk;
        p = Align(reinterpret_cast<char*>(c + 1), alignment);
        next_ = reinterpret_cast<char*>(p + bytes);
        return reinterpret_cast<void*>(p);
    }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    chunk* take(std::size_t size)
    {
        auto* c = static_cast<chunk*>(std::malloc(sizeof(chunk) + size));
        if (!c)
            throw std::bad_alloc();
        c->next = chunks_;
        chunks_ = c;
        return c;
    }

    chunk* chunks_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

void xml_detail::arena_owner::deleter::operator()(xml_arena* arena) const
{
    delete arena;
}

xml_tag::xml_tag(std::string_view name)
    : Name(name, std::pmr::new_delete_resource()),
      Attributes(std::pmr::new_delete_resource()),
      Children(std::pmr::new_delete_resource()),
      Text(1, std::pmr::new_delete_resource())
{
}

xml_tag::xml_tag(std::string_view name, document_root)
    : arena_owner{std::unique_ptr<xml_arena, deleter>(new xml_arena)},
      Name(name, owned.get()),
      Attributes(owned.get()),
      Children(owned.get()),
      Text(1, owned.get())
{
}

xml_tag::xml_tag(std::string_view name, xml_arena* arena, in_arena)
    : Name(name, arena), Attributes(arena), Children(arena), Text(arena), arena_(arena)
{
}

xml_tag* xml_tag::NewDocument(std::string_view name)
{
    return new xml_tag(name, document_root{});
}

xml_tag* xml_tag::NewElement(std::string_view name)
{
    xml_arena* a = arena();
    return new (a->allocate(sizeof(xml_tag), alignof(xml_tag))) xml_tag(name, a, in_arena{});
}

xml_tag* xml_tag::AppendNewChild(std::string_view name)
{
    if (!arena()) {
        auto* child = new xml_tag(name);
        AppendChild(child);
        return child;
    }
    xml_tag* child = NewElement(name);
    child->Text.emplace_back();
    Children.push_back(child);
    try {
        Text.emplace_back();
    } catch (...) {
        // Keep the invariant; the child's memory goes with the arena.
        Children.pop_back();
        throw;
    }
    child->Parent = this;
    return child;
}

xml_tag::~xml_tag()
{
    release_children();
}

void xml_tag::release_children()
{
    // Elements of the arena need nothing done: their memory goes with it. Only heap elements appended into
    // the document are deleted.
    xml_arena* a = arena();
    if (a && !a->foreign)
        return;
    for (xml_tag* child : Children) {
        if (child->arena_)
            child->release_children();
        else
            delete child;
    }
}

void xml_tag::AppendChild(xml_tag* child)
{
    try {
        Children.push_back(child);
    } catch (...) {
        delete child;
        throw;
    }
    child->Parent = this;
    try {
        Text.emplace_back();
    } catch (...) {
        // Keep the invariant: the child goes again rather than leaving Text one entry short.
        Children.pop_back();
        delete child;
        throw;
    }
    if (xml_arena* a = arena())
        a->foreign = true;
}
