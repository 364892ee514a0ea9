#include "enterprise/common/por/const_data_accessor.h"

#include "core/common/messages.h"
#include "core/common/text.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/unit_util.h"
#include "enterprise/common/por/map_lookup.h"

namespace Por {
namespace Util {

namespace {
constexpr std::uint32_t kErrorElementNotFound = 0xFA0020;
constexpr const char* kSource = "enterprise/common/por/const_data_accessor";
}  // namespace

ConstDataAccessor::ConstDataAccessor(const View::Unit* unit) : unit_(unit) {}

ConstDataAccessor::ConstDataAccessor(std::shared_ptr<const View::Unit> root, const Name& missing)
    : root_(std::move(root)), unit_(nullptr), missing_(missing) {}

ConstDataAccessor::ConstDataAccessor(std::shared_ptr<const View::Unit> root, const View::Unit* unit,
                                     const Name& missing)
    : root_(std::move(root)), unit_(unit), missing_(missing) {}

ConstDataAccessor ConstDataAccessor::Child(const Name& name) const {
  if (unit_ != nullptr) {
    if (const View::Unit* found = FindMapElement(unit_, name)) return ConstDataAccessor(root_, found, Name());
    return ConstDataAccessor(root_, nullptr, name);
  }
  // The first missing name of a path survives every further step.
  return ConstDataAccessor(root_, nullptr, missing_);
}

void ConstDataAccessor::EnsureUnitIsValid() const {
  if (unit_ != nullptr) return;
  std::u16string name;
  if (missing_.GetText() != nullptr) Common::Utf8ToUtf16(name, missing_.GetText(), Common::kUpToNul);
  const Common::SourceLocation location =
      root_ ? Common::SourceLocation{0x7A2C5E9B14F063D8ULL, kSource, "EnsureUnitIsValid", 122}
            : Common::SourceLocation{0xC61F08D3A5B7E294ULL, kSource, "EnsureUnitIsValid", 125};
  throw ModuleError(Por::Detail::MakeModuleError(kErrorElementNotFound, Common::Msg::POR_ELEMENT_NOT_FOUND, location,
                                                 {name}));
}

const View::Unit& ConstDataAccessor::GetUnit() const {
  EnsureUnitIsValid();
  return *unit_;
}

const String& ConstDataAccessor::GetString() const { return GetStringValue(GetUnit()); }

}  // namespace Util
}  // namespace Por
