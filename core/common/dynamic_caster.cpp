/*
 * Answers casts from a map keyed by copies of the names; a pointer given to RegisterCast must
 * already point at the interface's sub-object.
 */
#include "core/common/dynamic_caster.h"

namespace Common {

DynamicCaster::~DynamicCaster() = default;

DynamicCasterImpl::~DynamicCasterImpl() = default;

void* DynamicCasterImpl::Cast(const char* name) {
  if (name == nullptr) return nullptr;
  auto found = casts_.find(name);
  return found == casts_.end() ? nullptr : found->second;
}

void DynamicCasterImpl::RegisterCast(const char* name, void* pointer) {
  if (name == nullptr || pointer == nullptr) return;
  casts_[name] = pointer;
}

}  // namespace Common
