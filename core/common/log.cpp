#include "core/common/log.h"

#include <atomic>
#include <string>
#include <vector>

#include "core/common/assert_internal.h"
#include "core/common/log_registry.h"
#include "core/common/mutex.h"

namespace Common {

namespace {

struct Registry {
  std::vector<Log::Sink*> sinks;
  std::vector<Log::Callbacks> callbacks;
};

// Absent until installed; in the library's own use it never is, and a dispatch then takes no lock.
// Dispatch runs under the (recursive) mutex, so a sink may log again.
Mutex registryMutex;
std::atomic<Registry*> registry{nullptr};

// The registry to dispatch to, with the mutex held; null (and no lock taken) when none is installed.
class LockedRegistry {
 public:
  LockedRegistry() {
    if (registry.load(std::memory_order_acquire) == nullptr) return;
    registryMutex.Lock();
    locked_ = true;
    current_ = registry.load(std::memory_order_relaxed);
  }
  ~LockedRegistry() {
    if (locked_) registryMutex.Unlock();
  }
  LockedRegistry(const LockedRegistry&) = delete;
  LockedRegistry& operator=(const LockedRegistry&) = delete;
  Registry* operator->() const { return current_; }
  explicit operator bool() const { return current_ != nullptr; }

 private:
  bool locked_ = false;
  Registry* current_ = nullptr;
};

bool Passes(int32_t level) { return Log::kThreshold <= level; }

void DispatchText(int32_t level, uint32_t facility, uint32_t code, const char16_t* text) {
  LockedRegistry current;
  if (!current) return;
  for (Log::Sink* sink : current->sinks)
    if (sink->WantsAllLevels() || Passes(level)) sink->LogText(nullptr, level, facility, code, text);
  if (!Passes(level)) return;
  for (const Log::Callbacks& record : current->callbacks) {
    if (record.textWithSource)
      record.textWithSource(nullptr, level, facility, code, text);
    else if (record.text)
      record.text(level, facility, code, text);
  }
}

}  // namespace

void LogError(int32_t level, const Error& error) {
  LockedRegistry current;
  if (!current) return;
  for (Log::Sink* sink : current->sinks)
    if (sink->WantsAllLevels() || Passes(level)) sink->LogError(nullptr, level, error);
  if (!Passes(level)) return;
  for (const Log::Callbacks& record : current->callbacks) {
    if (record.errorWithSource) {
      record.errorWithSource(nullptr, level, error);
    } else if (record.error) {
      record.error(level, error);
    } else if (record.textWithSource || record.text) {
      uint32_t code = error.GetCode();
      std::u16string text = error.GetText();
      if (record.textWithSource)
        record.textWithSource(nullptr, level, code >> 16, code & 0xFFFF, text.c_str());
      else
        record.text(level, code >> 16, code & 0xFFFF, text.c_str());
    }
  }
}

void LogText(int32_t level, uint32_t facility, uint32_t code, const char16_t* text) {
  DispatchText(level, facility, code, text);
}

namespace Log {

Sink::~Sink() = default;
bool Sink::WantsAllLevels() const { return false; }

void InstallRegistry() {
  ScopedLock<Mutex> guard(registryMutex);
  if (!registry.load()) registry.store(new Registry, std::memory_order_release);
}

void RemoveRegistry() {
  ScopedLock<Mutex> guard(registryMutex);
  delete registry.exchange(nullptr);
}

void AddSink(Sink& sink) {
  ScopedLock<Mutex> guard(registryMutex);
  if (Registry* current = registry.load()) current->sinks.push_back(&sink);
}

void AddCallbacks(const Callbacks& callbacks) {
  ScopedLock<Mutex> guard(registryMutex);
  if (Registry* current = registry.load()) current->callbacks.push_back(callbacks);
}

}  // namespace Log

}  // namespace Common

void TraceTextHook(int32_t level, uint32_t facility, uint32_t code, const char* text) {
  if (text == nullptr) {
    Common::LogText(level, facility, code, nullptr);
    return;
  }
  std::u16string wide;
  for (const char* p = text; *p; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
  Common::LogText(level, facility, code, wide.c_str());
}

namespace {
// The assertion facility sends its messages here from the moment the library is loaded.
[[maybe_unused]] const bool assertOutputInstalled = (SetAssertTextOutput(&TraceTextHook), true);
}  // namespace
