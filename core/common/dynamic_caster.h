#pragma once
// Asking an object, by the name of an interface, for its sub-object of that interface. Hosts and peer
// libraries call through this table, so the order of its virtual operations is fixed.
#include <map>
#include <string>
#include <typeinfo>

namespace Common {

class DynamicCaster {
 public:
  virtual ~DynamicCaster();
  // The sub-object registered under the exact name, or null (also for a null name).
  virtual void* Cast(const char* name) = 0;
};

// The one answering implementation: a virtual base of every class that answers casts, so an object has
// exactly one map, filled by its constructors and only read afterwards.
class DynamicCasterImpl : public virtual DynamicCaster {
 public:
  ~DynamicCasterImpl() override;
  void* Cast(const char* name) override;

  // Sets the entry for the name (inserted or replaced); a null name or pointer is ignored.
  void RegisterCast(const char* name, void* pointer);

 private:
  std::map<std::string, void*> casts_;
};

// The key under which interface I is registered: the mangled name of the type "pointer to I", as in
// "PN17ArchiveManagement14ArchiveManagerE".
template <typename I>
const char* CastName() {
  return typeid(I*).name();
}

}  // namespace Common
