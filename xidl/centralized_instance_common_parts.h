#pragma once
// The condition lists of the centralized instance requests: each entry is written under the node's module
// version, but its "item" carries neither that version nor the node's traits.
#include <list>

#include "enterprise/common/ipc/request_impl.h"

namespace Serialization {

template <typename T>
void WriteUntaggedItems(Serializer& s, const std::list<T>& entries) {
  ElementScope list(s, ElementDescriptor("list"));
  for (const T& entry : entries) {
    VersionScope version(s, XidlStruct<T>::kVersion);
    ElementScope item(s, ElementDescriptor("item"));
    XidlStruct<T>::Write(s, entry);
    item.Close();
  }
  list.Close();
}

// The whole list to a container-aware serializer, else the argument element holding "list".
template <typename T>
void WriteUntaggedList(Serializer& s, const ElementDescriptor& element, const std::list<T>& entries) {
  if (ContainerAwareSerializer* whole = AsContainerAware(s)) {
    ValueIterator<std::list<T>> items(entries);
    whole->WriteListContainer(element, items);
    return;
  }
  ElementScope argument(s, element);
  WriteUntaggedItems(s, entries);
  argument.Close();
}

}  // namespace Serialization

namespace Binding {

template <typename T>
struct UntaggedListArgument {
  static void Write(Serialization::Serializer& serializer, const std::string& name, const std::list<T>& value) {
    Serialization::WriteUntaggedList(serializer, ElementDescriptor(name.c_str()), value);
  }
  static void Read(Serialization::Deserializer& deserializer, const std::string& name, std::list<T>& value) {
    Serialization::Form<std::list<T>>::Read(deserializer, Detail::OutArgumentElement(name), value);
  }
};

}  // namespace Binding
