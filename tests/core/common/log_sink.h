#pragma once
// A log sink and callback record that keep what the dispatcher hands them.
#include <string>
#include <vector>

#include "core/common/log_registry.h"

namespace test {

struct LogEntry {
  int32_t level = 0;
  uint32_t facility = 0;
  uint32_t code = 0;
  std::u16string text;
  bool isError = false;
  bool nullText = false;
  uint64_t lineTag = 0;  // of a logged error's head record
  uint32_t line = 0;
};

class RecordingSink : public Common::Log::Sink {
 public:
  explicit RecordingSink(bool wantsAll = false) : wantsAll_(wantsAll) {}
  void LogText(const void*, int32_t level, uint32_t facility, uint32_t code, const char16_t* text) override {
    entries.push_back({level, facility, code, text ? text : u"", false, text == nullptr});
  }
  void LogError(const void*, int32_t level, const Common::Error& error) override {
    const Common::ErrorRecord* head = error.GetRecord();
    entries.push_back({level, error.GetCode() >> 16, error.GetCode() & 0xFFFF, error.GetText(), true, false,
                       head ? head->lineTag : 0, head ? head->line : 0});
  }
  bool WantsAllLevels() const override { return wantsAll_; }

  std::vector<LogEntry> entries;

 private:
  bool wantsAll_;
};

// Installs a registry with one sink for the lifetime of a test.
class ScopedLogRegistry {
 public:
  explicit ScopedLogRegistry(RecordingSink& sink) {
    Common::Log::InstallRegistry();
    Common::Log::AddSink(sink);
  }
  ~ScopedLogRegistry() { Common::Log::RemoveRegistry(); }
  ScopedLogRegistry(const ScopedLogRegistry&) = delete;
  ScopedLogRegistry& operator=(const ScopedLogRegistry&) = delete;
};

}  // namespace test
