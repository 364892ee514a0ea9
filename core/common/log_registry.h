#pragma once
// Registering with the log dispatcher. The library itself never does; tests use this to see what it logs.
// Not exported.
#include <cstdint>

#include "core/common/error.h"

namespace Common::Log {

// Entries below it reach only sinks that want every level.
inline constexpr int32_t kThreshold = 2;

class Sink {
 public:
  virtual ~Sink();
  virtual void LogText(const void* source, int32_t level, uint32_t facility, uint32_t code,
                       const char16_t* text) = 0;
  virtual void LogError(const void* source, int32_t level, const Error& error) = 0;
  virtual bool WantsAllLevels() const;  // false
};

// Any of the four may be null. Errors go to the first error callback set, else become a text entry for the
// first text callback set (the ones with a source first).
struct Callbacks {
  void (*errorWithSource)(const void* source, int32_t level, const Error& error) = nullptr;
  void (*error)(int32_t level, const Error& error) = nullptr;
  void (*textWithSource)(const void* source, int32_t level, uint32_t facility, uint32_t code,
                         const char16_t* text) = nullptr;
  void (*text)(int32_t level, uint32_t facility, uint32_t code, const char16_t* text) = nullptr;
};

// Installs an empty registry (kept if one is installed); removing it drops every registration.
void InstallRegistry();
void RemoveRegistry();
// Kept in the order of registration; the sink is not owned. Both need an installed registry.
void AddSink(Sink& sink);
void AddCallbacks(const Callbacks& callbacks);

}  // namespace Common::Log
