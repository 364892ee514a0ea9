// Contexts and analyses made by the library's envelope reader, destroyed by a host through its own
// declarations (host_view_classes.h): the host's delete calls the deleting destructor, the second entry of the
// pair at the head of the table, and a host that destroys an object in place (as its make_shared does) calls
// the complete destructor, the first. Both must reach the library's object: its storage is freed, and so is a
// block it holds. An operation in front of the pair moves no member, so only this shows it.
//
// A program of its own: it replaces the global allocation functions to see which blocks are freed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "xidl/diskex_common.h"

namespace HostView {
#include "abi/host_view_classes.h"
}  // namespace HostView

namespace {

std::atomic<const void*> watched{nullptr};
std::atomic<bool> watchedFreed{false};

// Starts watching the block at p.
void Watch(const void* p) {
  watchedFreed = false;
  watched = p;
}
// Whether the watched block has been freed since; watching ends.
bool WatchedFreed() {
  watched = nullptr;
  return watchedFreed;
}

}  // namespace

void* ReplacedAllocate(std::size_t n) {
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* ReplacedAllocateOrNull(std::size_t n) noexcept { return std::malloc(n ? n : 1); }
void ReplacedFree(void* p) noexcept {
  if (p != nullptr && p == watched.load()) watchedFreed = true;
  std::free(p);
}

#include "support/replaced_allocation.h"

namespace {

namespace D = DiskManagementEx;
namespace HD = HostView::DiskManagementEx;

// A new object of the class the reader makes for code, as the host's base declares it.
template <typename Base, typename HostBase>
HostBase* Made(uint32_t code) {
  const auto* kind = Serialization::XidlPolymorphic<Base>::Find(static_cast<D::OperationCode>(code));
  EXPECT_NE(kind, nullptr) << code;
  return kind ? reinterpret_cast<HostBase*>(kind->create().release()) : nullptr;
}

template <typename Base, typename HostBase>
void ExpectDeletedByTheHost(uint32_t lastCode) {
  for (uint32_t code = 1; code <= lastCode; ++code) {
    SCOPED_TRACE(code);
    HostBase* made = Made<Base, HostBase>(code);
    if (!made) continue;
    EXPECT_EQ(made->Opcode, code);
    Watch(made);
    delete made;
    EXPECT_TRUE(WatchedFreed()) << "the library's object outlived the host's delete";
  }
}

TEST(HostViewDestroy, HostDeletesLibraryContextsAndAnalyses) {
  ExpectDeletedByTheHost<D::Context, HD::Context>(9);
  ExpectDeletedByTheHost<D::Analysis, HD::Analysis>(8);
}

// The volume classes, each holding a text long enough to take a block: the host's complete destructor,
// called on the object in its place, frees it. The storage is then the host's to free.
TEST(HostViewDestroy, HostDestroysLibraryVolumeClassesInPlace) {
  const std::u16string text(64, u'x');
  for (uint32_t code : {D::OPERATION_CREATE_VOLUME, D::OPERATION_CHANGE_VOLUME, D::OPERATION_COPY_VOLUME}) {
    SCOPED_TRACE(code);
    HD::Context* context = Made<D::Context, HD::Context>(code);
    HD::Analysis* analysis = Made<D::Analysis, HD::Analysis>(code);
    ASSERT_TRUE(context && analysis);
    auto& label = reinterpret_cast<D::VolumeContext*>(context)->Label;
    label.Set(text);
    Watch(label.Get().data());
    context->~Context();
    EXPECT_TRUE(WatchedFreed()) << "a context's label outlived the host's destructor";
    ::operator delete(context);
    auto& constraints = reinterpret_cast<D::VolumeAnalysis*>(analysis)->LabelConstraints;
    constraints.Set({16, text});
    Watch(constraints.Get().LegalLettersRegexp.data());
    analysis->~Analysis();
    EXPECT_TRUE(WatchedFreed()) << "an analysis's label constraints outlived the host's destructor";
    ::operator delete(analysis);
  }
}

}  // namespace
