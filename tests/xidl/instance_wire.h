#pragma once
// The instance record as its writer writes it, for the family tests whose packets carry instances.
#include <initializer_list>
#include <list>
#include <string>
#include <vector>

#include "family_host.h"
#include "xidl/instance_common.h"

namespace xidltest {

inline const std::string kZeroGuid = "00000000-0000-0000-0000-000000000000";
inline const std::string kInstanceIdTraits =
    "<traits><trait  name=\"PrimaryKey\" type=\"NilValue\"></trait><trait  name=\"Instance\" type=\"NilValue\">"
    "</trait></traits>";

// An instance's fields as the writer writes them from a serializer that is not at version 9.
inline std::string InstanceWire(const std::string& id, uint32_t type, const std::string& parameters = "") {
  return "<ID>" + id + kInstanceIdTraits + "</ID><Type>" + std::to_string(type) + "</Type><HostID>" + kZeroGuid +
         "</HostID><FullPath></FullPath><Parameters><multimap>" + parameters +
         "</multimap></Parameters><LastBackup>0</LastBackup><BackupStatus>0</BackupStatus><NextBackupTime "
         "version=\"9\"><Trigger>0</Trigger><Time><optional_type><is_null>1</is_null></optional_type></Time>" +
         Traits("TaskManagement::NextExecutionTime") +
         "</NextBackupTime><LastBackupTry>0</LastBackupTry><BackupState>0</BackupState><BackupProgress>"
         "<optional_type><is_null>1</is_null></optional_type></BackupProgress><State>0</State><Status>0</Status>";
}

// A default instance as a container-aware serializer gets it: its parameters handed over whole.
inline std::string WholeDefaultInstanceWire() {
  std::string wire = InstanceWire(kZeroGuid, 0);
  wire.replace(wire.find("<Parameters><multimap></multimap></Parameters>"), 46, "<whole></whole>");
  return wire;
}

// An instance list item as the list form writes it from a serializer that is not at version 7.
inline std::string InstanceItem(const std::string& id, uint32_t type) {
  return "<item version=\"7\">" + InstanceWire(id, type) + Traits("InstanceManagement::Instance") + "</item>";
}

inline InstanceManagement::Instance MakeInstance(const std::string& id, uint32_t type) {
  InstanceManagement::Instance instance;
  instance.ID = Common::Guid(id.c_str());
  instance.Type = type;
  return instance;
}

inline std::list<Common::Guid> Guids(std::initializer_list<std::string> texts) {
  std::list<Common::Guid> ids;
  for (const std::string& t : texts) ids.emplace_back(t.c_str());
  return ids;
}

inline std::vector<std::string> GuidTexts(const std::list<Common::Guid>& ids) {
  std::vector<std::string> out;
  for (const Common::Guid& id : ids) out.push_back(Common::GuidToString(id));
  return out;
}

inline std::string GuidList(const std::vector<std::string>& ids) {
  std::string out = "<list>";
  for (const std::string& id : ids) out += "<item>" + id + "</item>";
  return out + "</list>";
}

}  // namespace xidltest
