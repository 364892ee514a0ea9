#pragma once
// Hand-written parts of the task types (xidl/task_manager_common.xidl); included at the end of its header.
#include <list>

namespace TaskManagement {

// The deployed tasks of a reply, inside the element the caller has entered: enters "list", empties the
// list, then appends a default task and reads it in place per "item" while the next child is one. Errors
// pass to the caller; the tasks read before stay.
inline void ReadDeployedTaskList(Serialization::Deserializer& deserializer, std::list<DeployedTask>& tasks) {
  Serialization::Form<std::list<DeployedTask>>::ReadItems(deserializer, tasks);
}

}  // namespace TaskManagement
