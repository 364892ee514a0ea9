#include "enterprise/common/por/types_mismatch.h"

#include <vector>

#include "core/common/assert.h"
#include "core/common/log.h"
#include "core/common/messages.h"
#include "core/common/text.h"
#include "enterprise/common/por/module_error.h"

namespace Por {
namespace Util {
namespace Detail {

namespace {

constexpr const char* kSource = "enterprise/common/por/types_mismatch";
constexpr std::uint32_t kStackLogLevel = 2;
constexpr const char* kTypeNames[] = {"nil",    "boolean", "byte",   "sbyte",  "word",   "sword",
                                      "dword",  "sdword",  "qword",  "sqword", "double", "blob",
                                      "guid",   "string",  "error",  "array",  "composite"};

void LogLine(const std::u16string& format, const std::vector<std::u16string>& arguments) {
  std::u16string text;
  Common::FormatText(text, format, arguments);
  Common::LogText(kStackLogLevel, 0, 0, text.c_str());
}

bool LogFrame(void*, std::uint32_t frameIndex, const char* line) {
  LogLine(u"Stack frame {0}: '{1}'", {Common::ToUtf16(std::to_string(frameIndex).c_str()), Common::ToUtf16(line)});
  return true;
}

}  // namespace

std::u16string GetTypeName(std::uint32_t kind) {
  if (kind < sizeof kTypeNames / sizeof kTypeNames[0]) return Common::ToUtf16(kTypeNames[kind]);
  return Common::ToUtf16(std::to_string(kind).c_str());
}

void LogStack(const char* where) {
  std::u16string name;
  Common::Utf8ToUtf16(name, where, Common::kUpToNul);
  LogLine(u"Stack logging from '{0}'", {name});
  BacktraceContext context;
  context.maxFrames = 32;
  context.lineCallback = LogFrame;
  PrintBacktrace(context);
}

Common::Error MakeTypeMismatchError(std::uint32_t expected, std::uint32_t actual) {
  LogStack("Por::Util::Detail::MakeTypeMismatchError");
  return Por::Detail::MakeModuleError(kErrorTypeMismatch, Common::Msg::POR_TYPE_MISMATCH,
                                      {0x3E0B7C5A91D24F86ULL, kSource, "MakeTypeMismatchError", 62},
                                      {GetTypeName(expected), GetTypeName(actual)});
}

Common::Error MakePropertyTypeMismatchError(const Name& property, std::uint32_t expected, std::uint32_t actual) {
  LogStack("Por::Util::Detail::MakePropertyTypeMismatchError");
  std::u16string name;
  Common::Utf8ToUtf16(name, property.GetText(), Common::kUpToNul);
  return Por::Detail::MakeModuleError(kErrorTypeMismatch, Common::Msg::POR_PROPERTY_TYPE_MISMATCH,
                                      {0xA4F19D03C86E2B57ULL, kSource, "MakePropertyTypeMismatchError", 69},
                                      {name, GetTypeName(expected), GetTypeName(actual)});
}

}  // namespace Detail
}  // namespace Util
}  // namespace Por
