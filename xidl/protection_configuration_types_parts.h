#pragma once
// Instance bindings are kept in an ordered set: by instance, then by machine.

namespace ConfigurationManagement {

inline bool operator<(const InstanceBinding& a, const InstanceBinding& b) {
  return a.Instance != b.Instance ? a.Instance < b.Instance : a.Machine < b.Machine;
}

}  // namespace ConfigurationManagement
