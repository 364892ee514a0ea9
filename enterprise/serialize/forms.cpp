#include "enterprise/serialize/forms.h"

#include <locale>
#include <sstream>

#include <cerrno>
#include <cstdlib>

#include "core/common/assert.h"
#include "core/common/log.h"
#include "core/common/messages.h"
#include "core/common/text.h"
#include "enterprise/serialize/blowfish_obscurer.h"

namespace Serialization {

ContainerIterator::~ContainerIterator() = default;
ContainerAwareSerializer::~ContainerAwareSerializer() = default;

ContainerAwareSerializer* AsContainerAware(Serializer& serializer) {
  return static_cast<ContainerAwareSerializer*>(serializer.Cast(kContainerAwareSerializerCast));
}

std::string MapKeyName(const std::u16string& key) {
  std::string name;
  Common::Utf16ToUtf8(name, key.data(), key.size());
  return name;
}

std::string MapKeyName(const Common::Guid& key) { return Common::GuidToString(key); }

namespace {

// Logged at level 3 and asserted: an enumeration value or name without a constant.
void ReportEnumMismatch(const EnumSites& sites, const char* function, uint32_t line, uint64_t tag,
                        Common::MessageRef text, int32_t assertLine) {
  Common::LogError(Common::LogLevel::kEnumWithoutMatch,
                   Common::Error(kErrorInvalidEnumValue, Common::GetMessageText(text),
                                 Common::SourceLocation{tag, sites.file, function, line}));
  Common::SafeAssert("!\"Unknown value of enum!\"", "../../../enterprise/serialize/utils", assertLine);
}

// Read the way formatted stream input of a signed 64-bit number reads: leading white space, an optional
// sign, the digits up to the first other character; no number gives 0 (and out-of-range the nearest limit).
int64_t ParseLeadingDecimal(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  int64_t value = 0;
  in >> value;
  return value;
}

}  // namespace

void WriteEnumName(Serializer& s, const char* typeName, const EnumConstant* constants, size_t count,
                   const EnumSites& sites, int64_t value) {
  const ElementDescriptor child(typeName);
  for (size_t i = 0; i < count; ++i) {
    if (constants[i].value == value) {
      s.WriteUtf8String(child, constants[i].name);
      return;
    }
  }
  // Enumerations are held in 32 bits: the number goes out as their signed 32-bit value.
  const std::string number = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(value)));
  ReportEnumMismatch(sites, "operator<<", sites.writeLine, sites.writeTag, Common::Msg::SERIALIZER_INVALID_ENUM_VALUE,
                     104);
  s.WriteUtf8String(child, number);
}

int64_t ReadEnumName(Deserializer& d, const char* typeName, const EnumConstant* constants, size_t count,
                     const EnumSites& sites) {
  std::string name;
  d.ReadUtf8String(ElementDescriptor(typeName), name);
  for (size_t i = 0; i < count; ++i) {
    if (name == constants[i].name) return constants[i].value;
  }
  ReportEnumMismatch(sites, "operator>>", sites.readLine, sites.readTag,
                     Common::Msg::SERIALIZER_ERROR_INVALID_ENUM_VALUE, 115);
  // Nothing is thrown: a name outside the constants is read as the number it begins with (the low 32 bits
  // are what the field keeps), so a value written as decimal text reads back as itself.
  return static_cast<int64_t>(static_cast<uint32_t>(ParseLeadingDecimal(name)));
}

void WriteObscuredField(Serializer& s, const char* name, const std::u16string& value,
                        const TypeTraitsList& fieldTraits) {
  std::u16string obscured;
  ObscureString(obscured, value);
  s.WriteString(ElementDescriptor(name, 0, {}, fieldTraits), obscured);
}

void WriteObscuredField(Serializer& s, const char* name, const std::vector<uint8_t>& value,
                        const TypeTraitsList& fieldTraits) {
  std::vector<uint8_t> obscured;
  ObscureBytes(obscured, value);
  s.WriteBlob(ElementDescriptor(name, 0, {}, fieldTraits), obscured);
}

void ReadObscuredField(Deserializer& d, const char* name, std::u16string& value) {
  try {
    std::u16string obscured;
    d.ReadString(ElementDescriptor(name), obscured);
    // A text that does not unobscure gives the empty password: the field never keeps a password that
    // the reply replaced by something unreadable.
    UnobscureString(value, obscured);
  } catch (const Common::Error&) {
  }
}

}  // namespace Serialization
