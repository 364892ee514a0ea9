#pragma once

// Errors of the object representation (facility 0xFA) and the Por error record.
//
// The Por record extends the UTF-16 text record by one header field, TraceLevel (always 1 for the records
// made here); its field-name list is "TraceLevel,$module" and every other field is answered as by the
// plain records. Holders and algorithms throw these errors as Por::ModuleError, which a handler for
// Common::Error catches as well.

#include <cstdint>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/common/message.h"

namespace Por {

inline constexpr std::uint32_t kErrorTypeMismatch = 0xFA000A;
inline constexpr std::uint32_t kErrorNullUnit = 0xFA000B;
inline constexpr std::uint32_t kErrorOutOfRange = 0xFA000F;

// A Common::Error thrown under a type of its own; it adds no state.
class ModuleError : public Common::Error {
 public:
  explicit ModuleError(const Common::Error& error) noexcept : Common::Error(error) {}
};

namespace Detail {

// The record type of Por errors.
extern const Common::ErrorRecordType kPorErrorRecordType;

// An error with a Por record: the catalogue message's text, referenced while it lies in the current
// catalogue; with arguments, the message's "{0}", "{1}"... filled in and the result copied into the record.
Common::Error MakeModuleError(std::uint32_t code, Common::MessageRef message, const Common::SourceLocation& location,
                              const std::vector<std::u16string>& arguments = {});

// An error with a Por record holding a copy of the given text.
Common::Error MakeModuleErrorWithText(std::uint32_t code, const std::u16string& text,
                                      const Common::SourceLocation& location);

[[noreturn]] void ThrowModuleError(std::uint32_t code, Common::MessageRef message,
                                   const Common::SourceLocation& location);

// 0xFA000B "POR: Null units are forbidden." as Por::ModuleError.
[[noreturn]] void ThrowNullUnit(const Common::SourceLocation& location);

}  // namespace Detail
}  // namespace Por
