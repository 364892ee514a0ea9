/*
 * Builds the units, traits and properties of the in-memory representation: each Create method puts
 * one value, or an empty container, into a new heap holder and hands it over through an owning
 * pointer. The Create methods use no member of the factory, so what they return depends only on
 * their arguments. The one process-wide factory is made by the first GetInstance call, published
 * through an atomic pointer and deleted when static objects are torn down.
 */
#include <atomic>
#include <memory>

#include "core/common/error_wire.h"
#include "core/common/mutex.h"
#include "enterprise/common/por/property_holder.h"
#include "enterprise/common/por/trait_holder.h"
#include "enterprise/common/por/unit_factory.h"
#include "enterprise/common/por/value_holders.h"

namespace Por {
namespace Construction {

namespace {

template <class Holder, class... Args>
UnitPtr Make(Args&&... args) {
  return std::make_unique<Object<Holder>>(std::forward<Args>(args)...);
}

// The process-wide factory. The lock is zero-initialised, so it works before any constructor has run.
SemaphoreRecursiveLock gFactoryLock;
// Constant-initialised, so a GetInstance call from another file's static constructor already reads
// a proper null here.
std::atomic<InMemoryUnitFactory*> gFactory{nullptr};

struct FactoryTeardown {
  ~FactoryTeardown() {
    // The exchange takes the pointer out and leaves null; when no factory was ever made, the
    // delete gets null and does nothing.
    delete gFactory.exchange(nullptr, std::memory_order_acq_rel);
    gFactoryLock.Destroy();
  }
} gFactoryTeardown;

}  // namespace

InMemoryUnitFactory* InMemoryUnitFactory::GetInstance() {
  // Published once and never replaced, so after creation a load is enough. The lock serialises only the
  // creation; it is recursive, so a thread that holds it may still call again.
  if (InMemoryUnitFactory* published = gFactory.load(std::memory_order_acquire)) return published;
  Common::ScopedLock<SemaphoreRecursiveLock> guard(gFactoryLock);
  // Second look, now under the lock: another thread may have created the factory after the first
  // load. Relaxed order is enough, since the store was made under this same lock.
  InMemoryUnitFactory* factory = gFactory.load(std::memory_order_relaxed);
  if (factory == nullptr) {
    factory = new InMemoryUnitFactory();
    // Pairs with the acquire load above: a thread that sees the pointer there also sees the
    // finished object, although it never took the lock.
    gFactory.store(factory, std::memory_order_release);
  }
  return factory;
}

UnitPtr InMemoryUnitFactory::CreateNil() { return Make<NilValueHolder>(); }
// The parameter type alone fixes the holder: CreateInt32(5) makes a ScalarValueHolder<int>,
// CreateInt64(5) a ScalarValueHolder<long long>.
UnitPtr InMemoryUnitFactory::CreateBool(bool value) { return Make<ScalarValueHolder<bool>>(value); }
UnitPtr InMemoryUnitFactory::CreateUInt8(unsigned char value) { return Make<ScalarValueHolder<unsigned char>>(value); }
UnitPtr InMemoryUnitFactory::CreateInt8(signed char value) { return Make<ScalarValueHolder<signed char>>(value); }
UnitPtr InMemoryUnitFactory::CreateUInt16(unsigned short value) {
  return Make<ScalarValueHolder<unsigned short>>(value);
}
UnitPtr InMemoryUnitFactory::CreateInt16(short value) { return Make<ScalarValueHolder<short>>(value); }
UnitPtr InMemoryUnitFactory::CreateUInt32(unsigned int value) { return Make<ScalarValueHolder<unsigned int>>(value); }
UnitPtr InMemoryUnitFactory::CreateInt32(int value) { return Make<ScalarValueHolder<int>>(value); }
UnitPtr InMemoryUnitFactory::CreateUInt64(unsigned long long value) {
  return Make<ScalarValueHolder<unsigned long long>>(value);
}
UnitPtr InMemoryUnitFactory::CreateInt64(long long value) { return Make<ScalarValueHolder<long long>>(value); }
UnitPtr InMemoryUnitFactory::CreateDouble(double value) { return Make<ScalarValueHolder<double>>(value); }
UnitPtr InMemoryUnitFactory::CreateBlob(const Blob& value) { return Make<ComplexValueHolder<Blob>>(value); }
UnitPtr InMemoryUnitFactory::CreateGuid(const Guid& value) { return Make<ComplexValueHolder<Guid>>(value); }
UnitPtr InMemoryUnitFactory::CreateString(const String& value) { return Make<ComplexValueHolder<String>>(value); }

UnitPtr InMemoryUnitFactory::CreateError(const Common::Error& value) {
  // Only the code is compared; a success value has no chain worth separating and goes straight to
  // the holder.
  if (value.GetCode() == Common::GetNoError().GetCode()) return Make<ComplexValueHolder<Common::Error>>(value);
  // A deep copy through the wire form, so the unit shares no record with the caller's chain.
  std::uint32_t size = 0;
  // A statement of its own, because size must be filled before the next line reads it. The pointer
  // frees the bytes even if reading them back throws.
  std::unique_ptr<std::uint8_t[]> bytes(Common::SerializeError(value, &size));
  return Make<ComplexValueHolder<Common::Error>>(Common::DeserializeError(bytes.get(), size));
}

UnitPtr InMemoryUnitFactory::CreateArray() { return Make<ArrayValueHolder>(); }
UnitPtr InMemoryUnitFactory::CreateComposite() { return Make<CompositeValueHolder>(); }

// Takes over the value. A null pointer is not tested here but reaches the holder's constructor as
// it is; CreateProperty does the same.
TraitPtr InMemoryUnitFactory::CreateTrait(const Name& name, UnitPtr value) {
  return std::make_unique<TraitHolder>(name, std::move(value));
}

PropertyPtr InMemoryUnitFactory::CreateProperty(const Name& name, UnitPtr unit) {
  return std::make_unique<PropertyHolder>(name, std::move(unit));
}

}  // namespace Construction
}  // namespace Por
