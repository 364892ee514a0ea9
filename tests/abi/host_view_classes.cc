// A host's own classes, built apart from the library and loaded by the host-view test: objects of the
// product's class names made by the host, and a count of the host objects destroyed, whoever destroys them.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host_view_classes.h"

namespace {
// Raised by the destructors of the classes that HostViewMake can create and by no base destructor,
// so one object counts once however deep its hierarchy. It is never set back to zero, so a caller
// that wants the effect of one step compares two readings of HostViewDestroyed.
int destroyed = 0;
}

namespace Common {
DynamicCaster::~DynamicCaster() = default;
DynamicCasterImpl::~DynamicCasterImpl() = default;
// The null check comes first because find builds a std::string key from name. The pointer comes
// back exactly as it was registered, with no adjustment, so the caller must read it as the type
// that the name stands for. An unregistered name gives null.
void* DynamicCasterImpl::Cast(const char* name) {
  if (name == nullptr) return nullptr;
  const auto found = casts_.find(name);
  return found == casts_.end() ? nullptr : found->second;
}
// The name is copied into the map's key, so the caller's buffer may go away afterwards. A null
// name or pointer is ignored, and a second registration under the same name replaces the first.
void DynamicCasterImpl::RegisterCast(const char* name, void* pointer) {
  if (name != nullptr && pointer != nullptr) casts_[name] = pointer;
}
}  // namespace Common

namespace Serialization {
Serializable::~Serializable() = default;
}
namespace Core {
Script::~Script() = default;
}
namespace HostScripts {
void Nightly::Serialize(Serialization::Serializer&) const { ++serialized; }
void Nightly::Deserialize(Serialization::Deserializer&) {}
Nightly::~Nightly() { ++destroyed; }
}  // namespace HostScripts

namespace ConfigurationManagement {
ConfigurationBase::~ConfigurationBase() = default;
CatalogConfiguration::CatalogConfiguration() {
  // The key is the Itanium ABI type name of a pointer to this class: P for pointer, then the two
  // names with their lengths, 23 and 20. Renaming the class or namespace means changing the text
  // as well. Passing this here stores the address of the CatalogConfiguration itself, not of a
  // base.
  RegisterCast("PN23ConfigurationManagement20CatalogConfigurationE", this);
}
CatalogConfiguration::~CatalogConfiguration() { ++destroyed; }
}  // namespace ConfigurationManagement

namespace ScheduleManagement {
Calendar::~Calendar() = default;
Alarm::~Alarm() = default;
Condition::~Condition() = default;
DailyCalendar::~DailyCalendar() { ++destroyed; }
StartupAlarm::~StartupAlarm() { ++destroyed; }
LogonAlarm::~LogonAlarm() { ++destroyed; }
DestinationAvailableCondition::~DestinationAvailableCondition() { ++destroyed; }
BatteryLevelEnoughCondition::~BatteryLevelEnoughCondition() { ++destroyed; }
}  // namespace ScheduleManagement

namespace DiskManagementEx {
Context::~Context() = default;
VolumeContext::~VolumeContext() = default;
DeleteVolumeContext::~DeleteVolumeContext() { ++destroyed; }
CreateVolumeContext::~CreateVolumeContext() { ++destroyed; }
ChangeVolumeContext::~ChangeVolumeContext() { ++destroyed; }
CopyVolumeContext::~CopyVolumeContext() { ++destroyed; }
CopyDiskContext::~CopyDiskContext() { ++destroyed; }
Analysis::~Analysis() = default;
VolumeAnalysis::~VolumeAnalysis() = default;
DeleteVolumeAnalysis::~DeleteVolumeAnalysis() { ++destroyed; }
CreateVolumeAnalysis::~CreateVolumeAnalysis() { ++destroyed; }
}  // namespace DiskManagementEx

// A new host object of the class named (null for a name it does not make), as a pointer to the family's base.
extern "C" __attribute__((visibility("default"))) void* HostViewMake(const char* name) {
  using namespace DiskManagementEx;
  using namespace ScheduleManagement;
  using namespace ConfigurationManagement;
  // A void pointer forgets its type, so each maker converts to the family's base first; the caller
  // must cast back to that same base, or the address may be wrong where bases sit at different
  // offsets. The lambdas capture nothing, which lets them convert to plain function pointers.
  static const std::map<std::string, void* (*)()> makers = {
      {"Nightly", [] { return static_cast<void*>(static_cast<Core::Script*>(new HostScripts::Nightly)); }},
      {"CatalogConfiguration", [] { return static_cast<void*>(static_cast<ConfigurationBase*>(new CatalogConfiguration)); }},
      {"DailyCalendar", [] { return static_cast<void*>(static_cast<Calendar*>(new DailyCalendar)); }},
      {"StartupAlarm", [] { return static_cast<void*>(static_cast<Alarm*>(new StartupAlarm)); }},
      {"LogonAlarm", [] { return static_cast<void*>(static_cast<Alarm*>(new LogonAlarm)); }},
      {"DestinationAvailableCondition",
       [] { return static_cast<void*>(static_cast<Condition*>(new DestinationAvailableCondition)); }},
      {"BatteryLevelEnoughCondition",
       [] { return static_cast<void*>(static_cast<Condition*>(new BatteryLevelEnoughCondition)); }},
      {"DeleteVolumeContext", [] { return static_cast<void*>(static_cast<Context*>(new DeleteVolumeContext)); }},
      {"CreateVolumeContext", [] { return static_cast<void*>(static_cast<Context*>(new CreateVolumeContext)); }},
      {"ChangeVolumeContext", [] { return static_cast<void*>(static_cast<Context*>(new ChangeVolumeContext)); }},
      {"CopyVolumeContext", [] { return static_cast<void*>(static_cast<Context*>(new CopyVolumeContext)); }},
      {"CopyDiskContext", [] { return static_cast<void*>(static_cast<Context*>(new CopyDiskContext)); }},
      {"DeleteVolumeAnalysis", [] { return static_cast<void*>(static_cast<Analysis*>(new DeleteVolumeAnalysis)); }},
      {"CreateVolumeAnalysis", [] { return static_cast<void*>(static_cast<Analysis*>(new CreateVolumeAnalysis)); }},
  };
  // The name must point to a terminated string, as the lookup builds a std::string from it. Each
  // successful call makes another object, which the caller owns and can delete through the base's
  // virtual destructor.
  const auto found = makers.find(name);
  return found == makers.end() ? nullptr : found->second();
}

// C linkage keeps the symbol's name plain, so a program that loads the module can look it up by
// that name; default visibility keeps it exported even in a build that hides symbols.
extern "C" __attribute__((visibility("default"))) int HostViewDestroyed() { return destroyed; }
