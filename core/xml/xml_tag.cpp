#include "core/xml/xml_tag.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include <sys/mman.h>

namespace {

// The chunks of an arena's bump pointer, in the order a document takes them: each twice the last, malloc'ed
// up to 1 MB; from 2 MB on mapped on their own, aligned to the huge page size and asked to be backed by
// huge pages (the tree of a large reply then costs a few hundred page faults instead of one per 4 KB).
struct chunk_sizes {
    static constexpr std::size_t kHugePage = 2 * 1024 * 1024;
    static constexpr std::size_t kFirst = 32 * 1024 - 64;  // with malloc's header, within 32 KB
    static constexpr std::size_t kMallocRows = 6;         // 32 KB .. 1 MB
    static constexpr std::size_t kRows = kMallocRows + 3;  // then 2, 4 and 8 MB, and 8 MB again from there

    static constexpr bool mapped(std::size_t row) { return row >= kMallocRows; }
    static constexpr std::size_t size(std::size_t row)
    {
        return mapped(row) ? kHugePage << (row - kMallocRows) : kFirst << row;
    }
};

// Chunks of finished documents, kept for the next document on any thread: without them every parse of a
// large reply would have its tree's pages faulted in (and zeroed by the kernel) afresh. Slots are atomic
// pointers, one row per chunk size, so a chunk is kept or taken without a lock and nobody looks into a
// chunk another thread may be taking. Two bounds, both fixed whatever the documents' sizes:
// - malloc'ed chunks: at most kKeptBytes stay kept as they are;
// - mapped chunks: at most kLazyBytes stay mapped, their pages marked free for the kernel to take back
//   whenever it needs memory (MADV_FREE); until it does, the next document writes them again without a
//   fault or a zeroing. A mapped chunk the kernel will not mark so is kept as a malloc'ed one is.
// They stay reachable from here until the library goes; nothing is done at thread end.
class kept_chunks {
public:
    static constexpr std::size_t kSlots = 32;
    static constexpr std::size_t kKeptBytes = 48 * 1024 * 1024;
    static constexpr std::size_t kLazyBytes = 256 * 1024 * 1024;

    constexpr kept_chunks() = default;
    kept_chunks(const kept_chunks&) = delete;
    kept_chunks& operator=(const kept_chunks&) = delete;
    // When the library is unloaded (or the process ends).
    ~kept_chunks()
    {
        closed_.store(true);
        for (std::size_t row = 0; row < chunk_sizes::kRows; ++row)
            for (auto& slot : slots_[row])
                if (void* area = slot.exchange(nullptr))
                    release(untagged(area), row);
    }

    // A kept chunk of the row's size, or null.
    void* take(std::size_t row)
    {
        for (auto& slot : slots_[row]) {
            if (!slot.load(std::memory_order_relaxed))
                continue;
            if (void* area = slot.exchange(nullptr, std::memory_order_acquire)) {
                (lazy(area) ? lazy_ : kept_).fetch_sub(chunk_sizes::size(row), std::memory_order_relaxed);
                return untagged(area);
            }
        }
        return nullptr;
    }

    // Keeps the chunk for the next document, or gives it back when there is no room.
    void keep(void* area, std::size_t row)
    {
        const std::size_t size = chunk_sizes::size(row);
        if (closed_.load(std::memory_order_relaxed)) {
            release(area, row);
            return;
        }
        if (chunk_sizes::mapped(row)) {
            if (lazy_.fetch_add(size, std::memory_order_relaxed) + size <= kLazyBytes &&
                madvise(area, size, MADV_FREE) == 0 && put(tagged(area), row))
                return;
            lazy_.fetch_sub(size, std::memory_order_relaxed);
        }
        if (kept_.fetch_add(size, std::memory_order_relaxed) + size <= kKeptBytes && put(area, row))
            return;
        kept_.fetch_sub(size, std::memory_order_relaxed);
        release(area, row);
    }

    static void release(void* area, std::size_t row)
    {
        if (chunk_sizes::mapped(row))
            munmap(area, chunk_sizes::size(row));
        else
            std::free(area);
    }

private:
    // A lazily kept chunk is told by the lowest bit of its slot (chunks are aligned far beyond that): its
    // own header may have been zeroed by the kernel meanwhile.
    static void* tagged(void* area) { return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(area) | 1); }
    static bool lazy(void* slot) { return reinterpret_cast<std::uintptr_t>(slot) & 1; }
    static void* untagged(void* slot)
    {
        return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(slot) & ~std::uintptr_t(1));
    }

    bool put(void* slot, std::size_t row)
    {
        for (auto& place : slots_[row]) {
            void* none = nullptr;
            if (!place.load(std::memory_order_relaxed) &&
                place.compare_exchange_strong(none, slot, std::memory_order_release, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    std::atomic<void*> slots_[chunk_sizes::kRows][kSlots] = {};
    std::atomic<std::size_t> kept_{0};
    std::atomic<std::size_t> lazy_{0};
    std::atomic<bool> closed_{false};
};

kept_chunks kept;

}  // namespace

// Memory of one document: taken in chunks and handed out by bumping a pointer; nothing is given back
// before the whole arena goes. A large block (a long text, the arrays of an element with many children) gets
// a chunk of its own, so the space left in the current chunk is not lost. Chunks grow with the document, so
// a small one takes little and a large one few chunks.
class xml_arena final : public xml_detail::arena_base {
public:
    xml_arena() = default;
    xml_arena(const xml_arena&) = delete;
    xml_arena& operator=(const xml_arena&) = delete;
    ~xml_arena() override
    {
        while (chunks_) {
            chunk* next = chunks_->next;
            if (chunks_->row < chunk_sizes::kRows)
                kept.keep(chunks_, chunks_->row);
            else
                std::free(chunks_);
            chunks_ = next;
        }
    }

    // block() past the current chunk's end: a new chunk, or a block of its own for a large one.
    void* fresh(std::size_t bytes, std::size_t alignment)
    {
        if (bytes > kLarge)
            return reinterpret_cast<void*>(Align(reinterpret_cast<char*>(take(bytes + alignment) + 1), alignment));
        chunk* c = grow();
        end_ = reinterpret_cast<char*>(c) + c->size;
        std::uintptr_t p = Align(reinterpret_cast<char*>(c + 1), alignment);
        next_ = reinterpret_cast<char*>(p + bytes);
        return reinterpret_cast<void*>(p);
    }

private:
    struct alignas(std::max_align_t) chunk {
        chunk* next;
        std::size_t size;  // of the whole chunk, header included
        std::size_t row;   // in chunk_sizes; kRows for a block of its own
    };
    static constexpr std::size_t kLarge = 8 * 1024 - 16;
    static constexpr std::size_t kHugePage = chunk_sizes::kHugePage;

    static std::uintptr_t Align(const char* p, std::size_t alignment)
    {
        return (reinterpret_cast<std::uintptr_t>(p) + alignment - 1) & ~(std::uintptr_t(alignment) - 1);
    }

    // A block of 0 bytes is a distinct one of 1.
    void* do_allocate(std::size_t bytes, std::size_t alignment) override { return block(bytes ? bytes : 1, alignment); }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    // A block of its own for one large allocation; size counts from behind the header.
    chunk* take(std::size_t size)
    {
        auto* c = static_cast<chunk*>(std::malloc(sizeof(chunk) + size));
        if (!c)
            throw std::bad_alloc();
        link(c, sizeof(chunk) + size, chunk_sizes::kRows);
        return c;
    }

    // The next chunk of the bump pointer: a kept one of its size when there is one.
    chunk* grow()
    {
        const std::size_t row = next_row_;
        if (next_row_ + 1 < chunk_sizes::kRows)
            ++next_row_;
        const std::size_t size = chunk_sizes::size(row);
        void* area = kept.take(row);
        if (!area)
            area = chunk_sizes::mapped(row) ? map(size) : std::malloc(size);
        if (!area)
            throw std::bad_alloc();
        auto* c = static_cast<chunk*>(area);
        link(c, size, row);
        return c;
    }

    // size bytes aligned to the huge page size, or null.
    static void* map(std::size_t size)
    {
        // Map one huge page more than needed and cut to an aligned start.
        void* area = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            return nullptr;
        char* begin = static_cast<char*>(area);
        char* aligned = reinterpret_cast<char*>(Align(begin, kHugePage));
        if (aligned != begin)
            munmap(begin, static_cast<std::size_t>(aligned - begin));
        std::size_t tail = kHugePage - static_cast<std::size_t>(aligned - begin);
        if (tail)
            munmap(aligned + size, tail);
#if defined(MADV_HUGEPAGE)
        madvise(aligned, size, MADV_HUGEPAGE);  // a hint; without it the chunk works with small pages
#endif
        return aligned;
    }

    void link(chunk* c, std::size_t size, std::size_t row)
    {
        c->next = chunks_;
        c->size = size;
        c->row = row;
        chunks_ = c;
    }

    chunk* chunks_ = nullptr;
    std::size_t next_row_ = 0;
};

xml_text& xml_text::assign(std::u16string_view units)
{
    size_type n = units.size();
    if (n == 0) {
        clear();
        return *this;
    }
    if (!bare() && n <= block()->capacity) {
        std::memmove(block()->units(), units.data(), n * sizeof(char16_t));
        block()->units()[n] = 0;
        block()->size = static_cast<std::uint32_t>(n);
        return *this;
    }
    if (n >= UINT32_MAX)
        throw std::bad_alloc();
    // units may be this text's own: copied before its room goes.
    text_block* room = allocate(resource(), n);
    std::memcpy(room->units(), units.data(), n * sizeof(char16_t));
    room->units()[n] = 0;
    room->size = static_cast<std::uint32_t>(n);
    release();
    own(room);
    return *this;
}

xml_text& xml_text::append(std::u16string_view units)
{
    size_type n = units.size();
    if (n == 0)
        return *this;
    const size_type had = size();
    const size_type capacity = bare() ? 0 : block()->capacity;
    size_type total = had + n;
    if (total <= capacity) {
        std::memmove(block()->units() + had, units.data(), n * sizeof(char16_t));
        block()->units()[total] = 0;
        block()->size = static_cast<std::uint32_t>(total);
        return *this;
    }
    if (total >= UINT32_MAX)
        throw std::bad_alloc();
    text_block* room = allocate(resource(), std::min<size_type>(std::max<size_type>(total, 2 * capacity), UINT32_MAX - 1));
    std::memcpy(room->units(), data(), had * sizeof(char16_t));
    std::memcpy(room->units() + had, units.data(), n * sizeof(char16_t));
    room->units()[total] = 0;
    room->size = static_cast<std::uint32_t>(total);
    release();
    own(room);
    return *this;
}

xml_attributes::iterator xml_attributes::lower_bound(std::string_view name)
{
    return std::lower_bound(begin(), end(), name, [](const value_type& item, std::string_view key) { return item.first < key; });
}

xml_attributes::const_iterator xml_attributes::lower_bound(std::string_view name) const
{
    return std::lower_bound(begin(), end(), name, [](const value_type& item, std::string_view key) { return item.first < key; });
}

xml_attributes::iterator xml_attributes::find(std::string_view name)
{
    auto place = lower_bound(name);
    return place != end() && place->first == name ? place : end();
}

xml_attributes::const_iterator xml_attributes::find(std::string_view name) const
{
    auto place = lower_bound(name);
    return place != end() && place->first == name ? place : end();
}

xml_attributes::mapped_type& xml_attributes::at(std::string_view name)
{
    auto place = find(name);
    if (place == end())
        throw std::out_of_range("xml_attributes::at");
    return place->second;
}

const xml_attributes::mapped_type& xml_attributes::at(std::string_view name) const
{
    auto place = find(name);
    if (place == end())
        throw std::out_of_range("xml_attributes::at");
    return place->second;
}

xml_attributes::mapped_type& xml_attributes::operator[](std::string_view name)
{
    return emplace(name, std::u16string_view()).first->second;
}

std::pair<xml_attributes::iterator, bool> xml_attributes::emplace(std::string_view name, std::u16string_view value)
{
    auto place = lower_bound(name);
    if (place != end() && place->first == name)
        return {place, false};
    return {emplace_at(static_cast<size_type>(place - begin()), name, value), true};
}

// An attribute holds no pointer into itself, so the array moves its attributes up and down as bytes.
xml_attributes::iterator xml_attributes::emplace_at(size_type pos, std::string_view name, std::u16string_view value)
{
    if (items_.size() == items_.capacity())
        items_.move_to(items_.grown());
    // Everything that may throw comes before the array changes (the text gives its units back by itself).
    // name and value may be this array's own: their chars stay where they are.
    std::pmr::memory_resource* resource = items_.resource();
    xml_text text(value, resource);
    // In a document the name is the document's; on the heap the attribute's own.
    const xml_detail::name_record* record;
    if (xml_detail::arena_base* arena = xml_detail::element_arena<xml_detail::kAttributeArray>(this))
        record = arena->name(name);
    else
        record = xml_detail::name_record::store(::operator new(xml_detail::name_record::bytes(name.size())), nullptr, name);
    value_type* place = items_.data() + pos;
    std::memmove(static_cast<void*>(place + 1), static_cast<const void*>(place), (items_.size() - pos) * sizeof(value_type));
    new (place) value_type{xml_attribute_name(record), std::move(text)};
    items_.set_size(items_.size() + 1);
    return place;
}

xml_attributes::iterator xml_attributes::erase(const_iterator at)
{
    auto* place = const_cast<value_type*>(at);
    give_back_names(place, place + 1);
    std::destroy_at(&place->second);
    std::memmove(static_cast<void*>(place), static_cast<const void*>(place + 1), (end() - place - 1) * sizeof(value_type));
    items_.set_size(items_.size() - 1);
    return place;
}

xml_attributes::size_type xml_attributes::erase(std::string_view name)
{
    auto place = find(name);
    if (place == end())
        return 0;
    erase(place);
    return 1;
}

namespace {
// Address space only: read-only zero pages, never written, mapped on first use and kept (not when the
// library loads: a host with a limit on its address space pays for them once it parses). An array of more
// empty texts than fit (or any, should the mapping be refused) takes a block of its own.
constexpr std::size_t kSharedTexts = (std::size_t(1) << 30) / sizeof(xml_text);
constinit std::atomic<const xml_text*> shared_texts{nullptr};
// How many there are: 0 until they are mapped (shared_texts is set first), so that one comparison lets
// the callers through.
constinit std::atomic<std::size_t> shared_count{0};

// Out of line, so that the callers' way to the texts once mapped takes no frame. The first caller maps; a
// refused mapping is not tried again.
[[gnu::noinline]] const xml_text* map_shared_texts(std::size_t n) noexcept
{
    static const bool mapped = [] {
        void* area = mmap(nullptr, kSharedTexts * sizeof(xml_text), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (area == MAP_FAILED)
            return false;
        shared_texts.store(static_cast<const xml_text*>(area), std::memory_order_relaxed);
        shared_count.store(kSharedTexts, std::memory_order_release);
        return true;
    }();
    return mapped && n <= kSharedTexts ? shared_texts.load(std::memory_order_relaxed) : nullptr;
}
}  // namespace

const xml_text* xml_detail::shared_empty_texts(std::size_t n) noexcept
{
    if (n <= shared_count.load(std::memory_order_acquire))
        return shared_texts.load(std::memory_order_relaxed);
    return map_shared_texts(n);
}

const xml_detail::name_record* xml_detail::arena_base::other_name(std::string_view name, std::uint64_t key, std::size_t at)
{
    for (std::size_t probe = 1; probe < kProbes && mask_; ++probe) {
        const name_record* record = names_[(at + probe) & mask_];
        if (!record)
            break;
        if (record->is(name, key))
            return record;
    }
    auto* record = name_record::store(block(name_record::bytes(name.size()), alignof(name_record)), this, name);
    if (named_ == kMaxNames)
        return record;
    if (2 * (named_ + 1) > mask_ + 1) {
        // A table twice the size; the old one stays in the arena (the table is bounded, so is what it leaves).
        const std::size_t size = named_ ? 2 * (mask_ + 1) : 256;
        auto** table = static_cast<const name_record**>(block(size * sizeof(name_record*), alignof(name_record*)));
        std::fill_n(table, size, nullptr);
        const std::size_t mask = size - 1;
        std::size_t kept = 0;
        for (std::size_t i = 0; named_ && i <= mask_; ++i) {
            const name_record* old = names_[i];
            if (!old)
                continue;
            for (std::size_t place = name_hash(name_record::key(old->padded_view())), probe = 0; probe < kProbes; ++probe, ++place)
                if (!table[place & mask]) {
                    table[place & mask] = old;
                    ++kept;
                    break;
                }
        }
        names_ = table;
        mask_ = mask;
        named_ = kept;
    }
    for (std::size_t probe = 0; probe < kProbes; ++probe)
        if (!names_[(at + probe) & mask_]) {
            names_[(at + probe) & mask_] = record;
            ++named_;
            break;
        }
    return record;
}

void* xml_detail::arena_base::refill(std::size_t bytes, std::size_t alignment)
{
    return static_cast<xml_arena*>(this)->fresh(bytes, alignment);
}

xml_tag::xml_tag(std::string_view name) : Name(name)
{
    Text.emplace_back();
}

xml_tag* xml_tag::NewDocument(std::string_view name)
{
    // The root is made with `new` (its owner deletes it); its name is its document's as every element's is.
    auto arena = std::make_unique<xml_arena>();
    const xml_detail::name_record* record = arena->name(name);
    void* room = ::operator new(sizeof(xml_tag));
    auto* root = new (room) xml_tag(record, in_arena{}, true);
    try {
        root->Text.emplace_back();
    } catch (...) {
        // Undone as its storage was taken; the arena, still held here, goes last (as with delete).
        root->~xml_tag();
        ::operator delete(room);
        throw;
    }
    arena.release();
    return root;
}

void xml_tag::operator delete(xml_tag* tag, std::destroying_delete_t)
{
    xml_detail::arena_base* own = tag->Name.document_root() ? tag->arena() : nullptr;
    tag->~xml_tag();
    ::operator delete(tag);
    delete own;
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

void xml_tag::TakeChildren(xml_detail::arena_base& arena, xml_tag* const* children, xml_text* segments, std::size_t count,
                           std::u16string_view last, bool empty)
{
    xml_detail::arena_base* a = &arena;
    if (count + 1 >= UINT32_MAX || last.size() >= UINT32_MAX)
        throw std::bad_alloc();
    if (!Text.empty())
        Text.clear();  // a document's root has its first entry already
    // Most elements with children have nothing but empty segments: those read from the shared empty texts.
    std::uintptr_t words = 0;
    for (std::size_t i = 0; i < count && !empty; ++i)
        words |= segments[i].word_;
    const bool shared = !(words & 1) && last.empty() && Text.share(count + 1);
    // Texts first, then the children (an only child stays in place of the array's pointer), then the last
    // text's block: each part stays aligned.
    static_assert(sizeof(xml_text) % alignof(xml_text::text_block) == 0 && sizeof(xml_tag*) % alignof(xml_text::text_block) == 0);
    const std::size_t texts = shared ? 0 : (count + 1) * sizeof(xml_text);
    const std::size_t links = count > 1 ? count * sizeof(xml_tag*) : 0;
    const std::size_t units = last.empty() ? 0 : xml_text::block_bytes(last.size());
    char* room = texts + links ? static_cast<char*>(a->block(texts + links + units, alignof(xml_text::text_block))) : nullptr;
    if (!shared) {
        auto* text = reinterpret_cast<xml_text*>(room);
        // Relocated as they are (their blocks stay where they are): the segments are of this document's
        // arena, which the caller drops without destroying them, so they need not be emptied one by one.
        if (empty)
            for (std::size_t i = 0; i < count; ++i)
                new (text + i) xml_text(xml_text::bare_in{}, a);
        else
            xml_detail::copy_bytes(text, segments, count * sizeof(xml_text));
        if (last.empty())
            new (text + count) xml_text(xml_text::bare_in{}, a);
        else
            new (text + count) xml_text(room + texts + links, last, a);
        Text.adopt(text, static_cast<std::uint32_t>(count + 1));
    }
    if (count == 1) {
        *Children.take_one() = children[0];
    } else {
        auto* link = reinterpret_cast<xml_tag**>(room + texts);
        xml_detail::copy_bytes(link, children, count * sizeof(xml_tag*));
        Children.adopt(link, static_cast<std::uint32_t>(count));
    }
}

xml_tag::~xml_tag()
{
    release_children();
}

void xml_tag::release_children()
{
    // Elements of the arena need nothing done: their memory goes with it. Only heap elements appended into
    // the document are deleted.
    xml_detail::arena_base* a = arena();
    if (a && !a->foreign)
        return;
    for (xml_tag* child : Children) {
        if (child->arena() && !child->Name.document_root())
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
    if (xml_detail::arena_base* a = arena())
        a->foreign = true;
}
