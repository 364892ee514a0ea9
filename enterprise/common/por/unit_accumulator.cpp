/*
 * Turns a stream of build events into a unit tree by way of a stack of frames, the bottom one
 * standing for the root. A value event fills the top frame if it has no unit yet; otherwise it may
 * replace a nil, update a held unit or open an element frame. EndUnit pops the top frame and hands
 * an owned unit to the one below, so a new property, trait or element reaches its parent only when
 * closed. Other frames borrow units already in the tree.
 */
#include <utility>

#include "enterprise/common/por/array_access.h"
#include "enterprise/common/por/assign.h"
#include "enterprise/common/por/types_mismatch.h"
#include "enterprise/common/por/unit_builder.h"
#include "enterprise/common/por/unit_util.h"
#include "enterprise/common/por/value_type_index.h"

namespace Por {
namespace Util {

UnitAccumulator::UnitAccumulator(Construction::UnitFactory& factory) : factory_(&factory) { frames_.emplace_back(); }

// Units owned by frames still open belong to no tree yet, so they are freed here; borrowed ones
// are left to the tree that holds them.
UnitAccumulator::~UnitAccumulator() {
  for (Frame& frame : frames_) {
    if (Owns(frame)) delete frame.unit;
  }
}

bool UnitAccumulator::Owns(const Frame& frame) {
  return frame.kind == kRootFrame || frame.kind == kNewPropertyFrame || frame.kind == kTraitFrame ||
         frame.kind == kNewElementFrame;
}

void UnitAccumulator::Push(Frame frame) {
  // The frame owns its unit from here on; a failing push must not lose it.
  Construction::UnitPtr guard(Owns(frame) ? frame.unit : nullptr);
  frames_.push_back(std::move(frame));
  guard.release();
}

// The returned frame still carries the raw unit pointer, which for an owned unit is valid only
// while `owned` keeps it.
UnitAccumulator::Frame UnitAccumulator::Pop(Construction::UnitPtr& owned) {
  Frame frame = std::move(frames_.back());
  frames_.pop_back();
  if (Owns(frame)) owned.reset(frame.unit);
  return frame;
}

Construction::Unit& UnitAccumulator::TopUnit(std::uint32_t expectedKind) {
  // A stream that opens or closes an item before the enclosing unit has its value.
  if (frames_.back().unit == nullptr) throw Detail::MakeTypeMismatchError(expectedKind, kNoKind);
  return *frames_.back().unit;
}

void UnitAccumulator::AssignStep(Frame& frame, Construction::UnitPtr value) {
  // Containers stay as they are and take the elements or properties that follow.
  if (GetValueTypeIndex(*frame.unit) < kArrayKind) AssignFromFresh(*frame.unit, *value, *factory_);
}

template <class Make>
void UnitAccumulator::OnValue(Make make) {
  Frame& top = frames_.back();
  if (top.unit == nullptr) {
    // No frame is pushed here, so a property or trait shares one frame with its value and a single
    // EndUnit closes both.
    top.unit = make().release();
    return;
  }
  const std::uint32_t kind = GetValueTypeIndex(*top.unit);
  // This test must precede the finished-root test below, which would drop the new value. Pop
  // destroys the frame `top` refers to, so only `popped` is read afterwards.
  if (kind == kNilKind && (top.kind == kRootFrame || top.kind == kExistingPropertyFrame)) {
    Construction::UnitPtr owned;
    Frame popped = Pop(owned);  // a root's nil goes; an existing property keeps its nil until EndUnit
    Construction::UnitPtr value = make();
    Frame replacement;
    replacement.name = std::move(popped.name);
    // An existing property turns into a new one because the frame now owns its unit, which EndUnit
    // must add to the composite.
    replacement.kind = popped.kind == kRootFrame ? kRootFrame : kNewPropertyFrame;
    replacement.unit = value.release();
    Push(std::move(replacement));
    return;
  }
  if (top.kind == kRootFrame && kind != kArrayKind) return;  // a second value for a finished root
  // Incoming elements are matched with held ones by position, then appended. With count 2 and
  // three incoming values, cursors 0 and 1 select held elements; the third finds cursor 2 and gets
  // a new element frame.
  if (top.kind == kExistingArrayFrame && top.cursor < top.count) {
    Construction::Unit* element = GetArrayElement(*top.unit, top.cursor);
    ++top.cursor;
    Frame existing;
    existing.kind = kExistingElementFrame;
    existing.unit = element;
    Push(std::move(existing));
    AssignStep(frames_.back(), make());
    return;
  }
  if (top.kind == kExistingPropertyFrame) {
    AssignStep(top, make());
    return;
  }
  Frame element;
  element.kind = kNewElementFrame;
  element.unit = make().release();
  Push(std::move(element));
}

void UnitAccumulator::Nil() {
  OnValue([this] { return factory_->CreateNil(); });
}

#define POR_ACCUMULATE_VALUE(Operation, Argument, Interface) \
  void UnitAccumulator::Operation(Argument value) {            \
    OnValue([this, &value] { return factory_->Create##Operation(value); }); \
  }
POR_VALUE_EVENTS(POR_ACCUMULATE_VALUE)
#undef POR_ACCUMULATE_VALUE

void UnitAccumulator::BeginArray() {
  Frame& top = frames_.back();
  if (top.kind == kExistingPropertyFrame) {
    top.kind = kExistingArrayFrame;
    top.count = static_cast<std::uint32_t>(GetArraySize(*top.unit));
    top.cursor = 0;
    return;
  }
  OnValue([this] { return factory_->CreateArray(); });
}

void UnitAccumulator::BeginComposite() {
  OnValue([this] { return factory_->CreateComposite(); });
}

void UnitAccumulator::BeginProperty(const Name& name) {
  Frame frame;
  frame.name = name;
  if (Construction::Property* found = FindProperty(TopUnit(kCompositeKind), name)) {
    frame.kind = kExistingPropertyFrame;
    frame.unit = &found->GetUnit();
  } else {
    frame.kind = kNewPropertyFrame;
  }
  Push(std::move(frame));
}

void UnitAccumulator::BeginTrait(const Name& name) {
  Frame frame;
  frame.name = name;
  frame.kind = kTraitFrame;
  frame.mark = fill_.Mark();
  Push(std::move(frame));
}

void UnitAccumulator::EndUnit() {
  Construction::UnitPtr owned;
  // Popped first, so that TopUnit below means the enclosing unit.
  Frame popped = Pop(owned);
  switch (popped.kind) {
    case kRootFrame:
      fill_.Settle();
      result_ = std::move(owned);
      // The stack must not stay empty: the next event reads its back, and a new root can start
      // here.
      frames_.emplace_back();
      break;
    case kNewPropertyFrame:
      fill_.AddProperty(TopUnit(kCompositeKind), popped.name, std::move(owned), *factory_);
      break;
    case kTraitFrame: {
      Construction::Unit& unit = TopUnit(kNoKind);
      fill_.Settle(popped.mark);  // the value is complete: it is read as soon as the trait is added
      fill_.AddTrait(unit, factory_->CreateTrait(popped.name, std::move(owned)));
      break;
    }
    case kNewElementFrame:
      AppendArrayElement(TopUnit(kArrayKind), std::move(owned));
      break;
    default:
      break;  // borrowed units stay where they are in the tree
  }
}

Construction::UnitPtr UnitAccumulator::TakeUnit() { return std::move(result_); }

}  // namespace Util
}  // namespace Por
