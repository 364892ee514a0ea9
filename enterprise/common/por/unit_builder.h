#pragma once

// Building a unit tree from a stream of events. UnitBuilder is the event interface; UnitAccumulator, its
// one implementation, makes every unit through a unit factory and merges: a property that the composite
// being built already has is updated in place instead of being added twice.
//
// The stream grammar:
//   unit     := a value event (Nil ... Error), or BeginArray then elements, or BeginComposite then
//               properties; then the unit's traits; then EndUnit
//   element  := unit
//   property := BeginProperty(name) unit
//   trait    := BeginTrait(name) unit

#include <cstdint>
#include <deque>

#include "core/common/noncopyable.h"
#include "enterprise/common/por/bulk_fill.h"
#include "enterprise/common/por/unit_factory.h"

// The value events of the builder and the walker after Nil, in kind order: X(operation, argument type,
// read-only value interface of the kind).
#define POR_VALUE_EVENTS(X)                                      \
  X(Bool, bool, ScalarValue<bool>)                               \
  X(UInt8, unsigned char, ScalarValue<unsigned char>)            \
  X(Int8, signed char, ScalarValue<signed char>)                 \
  X(UInt16, unsigned short, ScalarValue<unsigned short>)         \
  X(Int16, short, ScalarValue<short>)                            \
  X(UInt32, unsigned int, ScalarValue<unsigned int>)             \
  X(Int32, int, ScalarValue<int>)                                \
  X(UInt64, unsigned long long, ScalarValue<unsigned long long>) \
  X(Int64, long long, ScalarValue<long long>)                    \
  X(Double, double, ScalarValue<double>)                         \
  X(Blob, const Por::Blob&, BlobValue)                           \
  X(Guid, const Por::Guid&, GuidValue)                           \
  X(String, const Por::String&, StringValue)                     \
  X(Error, const Common::Error&, ErrorValue)
#define POR_DECLARE_VALUE_EVENT(Operation, Argument, Interface) virtual void Operation(Argument value) = 0;
#define POR_OVERRIDE_VALUE_EVENT(Operation, Argument, Interface) void Operation(Argument value) override;

namespace Por {
namespace Util {

class UnitBuilder : private Common::NonCopyable {
 public:
  virtual ~UnitBuilder() = default;
  virtual void Nil() = 0;
  POR_VALUE_EVENTS(POR_DECLARE_VALUE_EVENT)
  virtual void BeginArray() = 0;
  virtual void BeginComposite() = 0;
  virtual void BeginProperty(const Name& name) = 0;
  virtual void BeginTrait(const Name& name) = 0;
  virtual void EndUnit() = 0;
  // The last completed root, or none; the accumulator holds none afterwards.
  virtual Construction::UnitPtr TakeUnit() = 0;
};

// Errors of the parts it calls (holders, factory, assignment) pass unchanged; after one the producer
// discards the accumulator. One thread at a time. Traits and properties go in through a Detail::BulkFill, so
// that a peer's stream costs the same whatever the order of its items: a trait's value is settled when the
// trait is made from it, the whole tree when its root ends.
class UnitAccumulator : public UnitBuilder {
 public:
  explicit UnitAccumulator(Construction::UnitFactory& factory);
  ~UnitAccumulator() override;

  void Nil() override;
  POR_VALUE_EVENTS(POR_OVERRIDE_VALUE_EVENT)
  void BeginArray() override;
  void BeginComposite() override;
  void BeginProperty(const Name& name) override;
  void BeginTrait(const Name& name) override;
  void EndUnit() override;
  Construction::UnitPtr TakeUnit() override;

  // Frames open above the root frame: the nesting depth of the unit being built.
  std::uint32_t GetDepth() const { return static_cast<std::uint32_t>(frames_.size() - 1); }

 private:
  enum FrameKind : std::uint32_t {
    kRootFrame = 0,
    kNewPropertyFrame = 1,
    kExistingPropertyFrame = 2,
    kExistingArrayFrame = 3,
    kTraitFrame = 4,
    kNewElementFrame = 5,
    kExistingElementFrame = 6,
  };

  struct Frame {
    Name name;
    std::uint32_t kind = kRootFrame;
    // Owned for root, new property, trait and new element frames; borrowed from the tree otherwise.
    Construction::Unit* unit = nullptr;
    std::uint32_t count = 0;
    std::uint32_t cursor = 0;
    // A trait frame: the fill's mark when the frame began.
    std::size_t mark = 0;
  };

  static bool Owns(const Frame& frame);
  // Every value event: `make` makes the event's unit through the factory.
  template <class Make>
  void OnValue(Make make);
  void AssignStep(Frame& frame, Construction::UnitPtr value);
  // The unit of the top frame, which an item being closed or opened needs.
  Construction::Unit& TopUnit(std::uint32_t expectedKind);
  void Push(Frame frame);
  // Pops the top frame; an owned unit goes to `owned`.
  Frame Pop(Construction::UnitPtr& owned);

  // First, so that it outlives the units it notes.
  Por::Detail::BulkFill fill_;
  Construction::UnitFactory* factory_;
  std::deque<Frame> frames_;
  Construction::UnitPtr result_;
};

}  // namespace Util
}  // namespace Por
