/*
 * Keeps typed objects as views of a unit tree: a root that is shared, and a bare branch pointer
 * into it. MakeConstructedState builds a composite, lets the class's construction function stamp
 * it and wraps it in an ObjectState, from which BaseObject takes its fields. The accessors check
 * those fields on use, so an object made without a state can exist but fails once its data is
 * asked for. A separate registry maps class names to construction functions.
 */
#include "enterprise/common/por/plain_object.h"

#include <map>

#include "core/common/messages.h"
#include "core/common/text.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/types_mismatch.h"
#include "enterprise/common/por/unit_copy.h"

namespace Por {

namespace {

constexpr const char* kSource = "enterprise/common/por/plain_object";

const Name kIsTrait = "Is";

// Being noreturn, it lets the accessors use the checked field right after the call without another
// branch.
[[noreturn]] void ThrowUninitialized(const char* function, std::uint32_t line, std::uint64_t tag) {
  throw Detail::MakeModuleError(kErrorObject, Common::Msg::POR_UNINITIALIZED_OBJECT, {tag, kSource, function, line});
}

// A text record with the catalogue text's "{0}" filled with the property's name.
Common::Error MakePropertyError(std::uint32_t code, Common::MessageRef message, const Name& property,
                                const Common::SourceLocation& location) {
  // A missing catalogue text gives an empty message, so the error still carries its code and
  // location.
  const char16_t* format = Common::GetMessageText(message);
  std::u16string text;
  Common::FormatText(text, format != nullptr ? format : u"", {Common::ToUtf16(property.GetText())});
  return Common::Error(code, text.c_str(), location);
}

// Holds no state, so a single instance can serve every object.
class ThrowingErrorHandler final : public ErrorHandler {
 public:
  void PropertyNotFound(const Name& property) override {
    throw MakePropertyError(kErrorPropertyNotFound, Common::Msg::POR_PROPERTY_NOT_FOUND, property,
                            {0x6E1A93C54B07D2F8ULL, kSource, "PropertyNotFound", 52});
  }
  void PropertyTypeMismatch(const Name& property, std::uint32_t expected, std::uint32_t actual) override {
    // The name goes through UTF-16 so that a broken UTF-8 sequence reads as U+FFFD in the text.
    std::u16string wide;
    Common::Utf8ToUtf16(wide, property.GetText(), Common::kUpToNul);
    std::string narrow;
    Common::Utf16ToUtf8(narrow, wide.c_str(), Common::kUpToNul);
    // This Name owns its text, so the error does not depend on the local buffers.
    throw Util::Detail::MakePropertyTypeMismatchError(Name(std::move(narrow)), expected, actual);
  }
  void PropertyProcessingError(const Name& property, const Common::Error& error) override {
    Common::Error raised = MakePropertyError(kErrorObject, Common::Msg::POR_PROPERTY_PROCESSING_ERROR, property,
                                             {0x0D5B7E2A96C314F1ULL, kSource, "PropertyProcessingError", 62});
    // The reason must be attached before the throw, which makes the exception object from raised.
    Common::SetErrorReason(raised, error);
    throw raised;
  }
};

// Lives to the end of the process: objects destroyed late may still name it.
ThrowingErrorHandler& DefaultHandler() {
  static ThrowingErrorHandler* handler = new ThrowingErrorHandler();
  return *handler;
}

// Both BaseObject constructors set a handler that is not null, which lets Handler() dereference it
// without a check.
ErrorHandler* OrDefault(ErrorHandler* handler) { return handler != nullptr ? handler : &DefaultHandler(); }

// The class registry: written only while the library loads, read afterwards.
class ConstructionDynamicContext : private Common::NonCopyable {
 public:
  std::map<std::u16string, ConstructionFunction> classes;
};

// A plain pointer is null before any dynamic initialisation runs, so static initialisers in other
// files can register classes in whatever order they run.
ConstructionDynamicContext* gRegistry = nullptr;

// Resetting the pointer makes a lookup after teardown answer null instead of reading a deleted
// map.
struct RegistryTeardown {
  ~RegistryTeardown() {
    delete gRegistry;
    gRegistry = nullptr;
  }
};

// Holds the root tree for a shared branch pointer; the branch itself is never deleted through it.
struct RootHolder {
  std::shared_ptr<Construction::Unit> root;
  // Does nothing on purpose: the root is released when the deleter itself is destroyed along with
  // the last copy of the pointer.
  void operator()(Construction::Unit*) const {}
};

}  // namespace

ErrorHandler::~ErrorHandler() = default;

ErrorHandler& GetDefaultErrorHandler() { return DefaultHandler(); }

// Members are initialised in the order they are declared, so Root must stay ahead of Branch, which
// starts out at the root unit.
ObjectState::ObjectState(Construction::UnitPtr root, Construction::UnitFactory* factory, ErrorHandler* handler)
    : Root(std::move(root)), Branch(Root.get()), Factory(factory), Handler(OrDefault(handler)) {}

BaseObject::BaseObject() : handler_(&DefaultHandler()) {}

// The handler is defaulted again because the state's fields are public and may have changed since
// it was built.
BaseObject::BaseObject(const ObjectState& state)
    : root_(state.Root),
      branch_(state.Branch),
      factory_(state.Factory),
      handler_(OrDefault(state.Handler)),
      defaultUnitProvider_(state.DefaultUnitProvider) {}

BaseObject::~BaseObject() = default;

const std::shared_ptr<Construction::Unit>& BaseObject::Root() const {
  if (!root_) ThrowUninitialized("Root", 259, 0x8C42F1D07A3E65B9ULL);
  return root_;
}

Construction::Unit& BaseObject::Branch() const {
  if (branch_ == nullptr) ThrowUninitialized("Branch", 252, 0x3B97E0A4C5D21F68ULL);
  return *branch_;
}

Construction::UnitFactory& BaseObject::Factory() const {
  if (factory_ == nullptr) ThrowUninitialized("Factory", 245, 0xF4A60C1B83E97D25ULL);
  return *factory_;
}

// A default-constructed object lacks both, so it reports the missing factory.
Construction::UnitPtr BaseObject::CloneUnit() const {
  Construction::UnitFactory& factory = Factory();  // the factory is checked before the branch
  return Util::CopyUnit(Branch(), factory);
}

// A missing provider raises the internal error text rather than the uninitialized-object one,
// under the same code.
const Construction::Unit* BaseObject::DefaultValue() const {
  if (defaultUnitProvider_ == nullptr) {
    const char16_t* text = Common::GetMessageText(Common::Msg::POR_INTERNAL_ERROR);
    throw Common::Error(kErrorObject, text != nullptr ? text : u"",
                        {0x57D3A8E61F0C49B2ULL, kSource, "DefaultValue", 330});
  }
  return defaultUnitProvider_();
}

std::shared_ptr<Construction::Unit> BaseObject::SharedBranch() const {
  std::shared_ptr<Construction::Unit> root = Root();  // the root is checked before the branch
  // The result has its own control block, so its use count does not include the holders of Root().
  return std::shared_ptr<Construction::Unit>(&Branch(), RootHolder{std::move(root)});
}

std::u16string MakeClassName(const char* name) {
  std::u16string wide;
  // The cast stops sign extension: where char is signed, byte 0xE9 would otherwise widen to 0xFFE9
  // instead of 0x00E9. A null name gives an empty string.
  for (const char* c = name; c != nullptr && *c != '\0'; ++c) wide.push_back(static_cast<unsigned char>(*c));
  return wide;
}

Util::UnitBuildChain StampClassName(Util::UnitBuildChain chain, const std::u16string& className) {
  return chain.Trait(kIsTrait).String(className).End();
}

// The factory must not be null, since it is dereferenced at once; a null handler is fine.
ObjectState MakeConstructedState(ConstructionFunction construct, Construction::UnitFactory* factory,
                                 ErrorHandler* handler) {
  Util::UnitBuildChain chain(*factory);
  chain.Composite();
  // The construction function gets a copy of the chain and closes only its trait, so this End
  // closes the composite. The unit is then taken from the local chain, which relies on copies
  // sharing one build.
  construct(chain).End();
  return ObjectState(chain.TakeUnit(), factory, handler);
}

void RegisterConstructionClass(const std::u16string& className, ConstructionFunction construct) {
  // Created at the first registration, so that the registry is deleted at exit.
  static RegistryTeardown teardown;
  if (gRegistry == nullptr) gRegistry = new ConstructionDynamicContext();
  gRegistry->classes[className] = construct;
}

ConstructionFunction FindConstructionClass(const std::u16string& className) {
  if (gRegistry == nullptr) return nullptr;
  // Uses find rather than operator[], so looking up an unknown name adds no entry.
  const auto found = gRegistry->classes.find(className);
  return found == gRegistry->classes.end() ? nullptr : found->second;
}

}  // namespace Por
