/*
 * Makes errors whose records carry a 64-bit TraceLevel behind the text record, and supplies the
 * function table through which such records are read. Both Make functions pass their text to
 * MakeRecord, which allocates the record and writes the number; the Throw functions wrap the
 * result in a ModuleError. The place MakeRecord writes to and the one ReadTraceLevel reads from
 * must stay the same.
 */
#include "enterprise/common/por/module_error.h"

#include <cstring>

#include "core/common/messages.h"

namespace Por {
namespace Detail {

namespace {

constexpr char kTraceLevelField[] = "TraceLevel";

// TraceLevel is the one header field behind the text field.
std::uint64_t ReadTraceLevel(const Common::ErrorRecord* record) {
  std::uint64_t level = 0;
  // Copied bytewise, so the read needs no alignment at this offset. Only records allocated with
  // the extra header bytes may come here.
  std::memcpy(&level, reinterpret_cast<const unsigned char*>(record) + sizeof(Common::TextErrorRecord), sizeof level);
  return level;
}

std::uint64_t GetPorNumberField(const Common::ErrorRecord* record, const char* name) {
  // The null test comes first because strcmp must not be given a null name.
  if (name != nullptr && std::strcmp(name, kTraceLevelField) == 0) return ReadTraceLevel(record);
  return Common::GetDefaultErrorNumberField(record, name);
}

// Error comparison takes only names followed by a comma, so TraceLevel counts and "$module" does
// not; the order of the two matters.
const char* GetPorFieldNames(const Common::ErrorRecord*) { return "TraceLevel,$module"; }

Common::Error MakeRecord(std::uint32_t code, const char16_t* text, const Common::SourceLocation& location) {
  // Code 0 means success: text and location are dropped and no record is allocated.
  if (code == 0) return Common::Error();
  const Common::AllocatedErrorRecord block =
      Common::AllocateTextErrorRecord(kPorErrorRecordType, code, text, location, sizeof(std::uint64_t));
  if (block.record == nullptr) return Common::Error::AdoptNew(nullptr);  // the fallback record, never success
  const std::uint64_t level = 1;
  std::memcpy(block.headerExtra, &level, sizeof level);
  return Common::Error::Adopt(&block.record->header);
}

}  // namespace

// The extern declaration in the header gives this constant external linkage. The entries are
// positional; only the number reader and the field names are this module's own.
const Common::ErrorRecordType kPorErrorRecordType = {
    Common::FreeErrorRecordBlock,
    Common::CloneErrorRecordBlock,
    Common::GetUtf16ErrorRecordText,
    GetPorNumberField,
    Common::GetDefaultErrorAnsiField,
    Common::GetDefaultErrorWideField,
    GetPorFieldNames,
};

Common::Error MakeModuleError(std::uint32_t code, Common::MessageRef message, const Common::SourceLocation& location,
                              const std::vector<std::u16string>& arguments) {
  const char16_t* text = Common::GetMessageText(message);
  // Without arguments the message pointer is passed on untouched, so a "{0}" in it stays as
  // written, and a null text never reaches FormatText.
  if (arguments.empty() || text == nullptr) return MakeRecord(code, text, location);
  std::u16string formatted;
  Common::FormatText(formatted, text, arguments);
  return MakeRecord(code, formatted.c_str(), location);
}

Common::Error MakeModuleErrorWithText(std::uint32_t code, const std::u16string& text,
                                      const Common::SourceLocation& location) {
  return MakeRecord(code, text.c_str(), location);
}

void ThrowModuleError(std::uint32_t code, Common::MessageRef message, const Common::SourceLocation& location) {
  throw ModuleError(MakeModuleError(code, message, location));
}

// The caller passes its own location, so the error names the place of the failed check rather than
// this function.
void ThrowNullUnit(const Common::SourceLocation& location) {
  ThrowModuleError(kErrorNullUnit, Common::Msg::POR_NULL_UNITS, location);
}

}  // namespace Detail
}  // namespace Por
