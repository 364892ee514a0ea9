#pragma once
// Instance bindings are kept in an ordered set by the instance alone (its GUID's groups as unsigned numbers,
// then the last eight bytes one by one): a set holds at most one binding per instance, whatever its machine.

namespace ConfigurationManagement {

inline bool operator<(const InstanceBinding& a, const InstanceBinding& b) { return a.Instance < b.Instance; }

}  // namespace ConfigurationManagement
