#pragma once
// The static description every remote interface registers at load: component id, versions, flags and
// one small record per remote method.
#include <cstdint>
#include <map>

#include "core/common/error.h"

// Two words per remote method; what they mean is the reader's business (see the component table).
struct MethodInfo {
  uint32_t first;
  uint32_t second;
};

namespace Core {

// Host-visible virtual order: the queries first, the destructor pair last.
class ComponentInfo {
 public:
  virtual uint32_t GetComponentId() const = 0;
  virtual uint32_t GetFlags() const = 0;
  virtual Common::Error GetMethodInfo(int32_t ordinal, MethodInfo* out) const = 0;
  virtual uint32_t GetVersion() const = 0;
  virtual uint32_t GetOldestVersion() const = 0;
  virtual uint32_t GetReserved() const = 0;
  virtual ~ComponentInfo() = default;
};

// The constants of one interface's description. Generated interface units define one table each and a
// ComponentInfoImpl<id> over it.
struct ComponentInfoTable {
  uint32_t id;
  uint32_t flags;
  uint32_t version;
  uint32_t oldestVersion;
  uint32_t reserved;
  uint32_t methodCount;
  MethodInfo methodInfo;           // every method of a component has the same record
  Common::SourceLocation failure;  // where an ordinal out of range is reported
};

// Answers a description from its table. Leaves the registry when destroyed (at unload, for the generated
// ones), so the registry never holds a description that is gone.
class TableComponentInfo : public ComponentInfo {
 public:
  explicit constexpr TableComponentInfo(const ComponentInfoTable& table) : table_(table) {}
  uint32_t GetComponentId() const override { return table_.id; }
  uint32_t GetFlags() const override { return table_.flags; }
  // Ordinals 1 to the method count store their record; any other stores nothing and answers 0xB9000C.
  Common::Error GetMethodInfo(int32_t ordinal, MethodInfo* out) const override;
  uint32_t GetVersion() const override { return table_.version; }
  uint32_t GetOldestVersion() const override { return table_.oldestVersion; }
  uint32_t GetReserved() const override { return table_.reserved; }
  ~TableComponentInfo() override;

 private:
  const ComponentInfoTable& table_;
};

}  // namespace Core

inline constexpr uint32_t kMethodInfoOutOfRange = 0xB9000C;

// Process-wide registry of the descriptions, keyed by component id; made on first use.
class ComponentInfoRegistry {
 public:
  // `registrar` is ignored. A later description with the same id replaces the earlier one.
  static void Register(const void* registrar, Core::ComponentInfo* info);

  // Internal: the registered description of an id, or null. Not offered to the host.
  static Core::ComponentInfo* Find(uint32_t id);
  // Internal: every registered id with its description.
  static std::map<uint32_t, Core::ComponentInfo*> Snapshot();
  // Internal: forgets `info` if it is still the description of its id; nothing once the registry is gone.
  static void Unregister(const Core::ComponentInfo* info);
};
