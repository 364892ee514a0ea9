#include "enterprise/common/por/serialize/por_serializer.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/common/assert.h"
#include "core/common/messages.h"
#include "enterprise/common/por/bulk_fill.h"
#include "core/common/mutex.h"
#include "core/common/text.h"
#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_util.h"

namespace Por {
namespace Serialization {

namespace {

using Construction::UnitFactory;
using Construction::UnitPtr;

constexpr const char* kSource = "enterprise/common/por/serialize/por_serializer";

// Trait names the nodes add; literals, so they carry their hashes.
const Name kVersionTrait = "Version";
const Name kIsContainerTrait = "IsContainer";
const Name kIsReferenceTrait = "IsReference";
const Name kIsPolymorphTrait = "IsPolymorph";
const Name kIsOptionalTrait = "IsOptional";
const Name kIsRecursiveTrait = "IsRecursive";
const Name kIsEmptyTrait = "IsEmpty";

// Child names the pointer, optional and polymorphic conventions use.
constexpr const char kRawPtr[] = "raw_ptr";
constexpr const char kPtrMark[] = "ptr_mark";
constexpr const char kPtrValue[] = "ptr_value";
constexpr const char kIsNull[] = "is_null";
constexpr const char kIsInit[] = "is_init";
constexpr const char kValue[] = "value";
constexpr const char kClassId[] = "ClassID";
constexpr const char kObject[] = "Object";

std::u16string Wide(const std::string& text) {
  std::u16string out;
  Common::Utf8ToUtf16(out, text.c_str(), Common::kUpToNul);
  return out;
}

}  // namespace

Common::Error MakeSerializationError(Common::MessageRef message, const Common::SourceLocation& location,
                                     const std::string& element, const std::string& child) {
  const char16_t* format = Common::GetMessageText(message);
  std::u16string text;
  Common::FormatText(text, format != nullptr ? format : u"", {Wide(element), Wide(child)});
  return Common::Error(kErrorSerialization, text.c_str(), location);
}

namespace {

// One trait of a writer's trait list. Its name goes through UTF-16 so that a broken UTF-8 sequence becomes
// U+FFFD, as every other text of a unit would.
void AddMetaInfoTrait(Construction::Unit& unit, UnitFactory& factory, const ::Serialization::MetaInfoTrait& entry) {
  UnitPtr value;
  if (entry.kind != nullptr && std::strcmp(entry.kind, "StringValue") == 0) {
    std::u16string text;
    if (entry.value != nullptr) Common::Utf8ToUtf16(text, entry.value, Common::kUpToNul);
    value = factory.CreateString(text);
  } else if (entry.kind != nullptr && std::strcmp(entry.kind, "NilValue") == 0) {
    value = factory.CreateNil();
  } else {
    // No value unit: the factory refuses the trait below with the null-unit error.
    Common::SafeAssert("false && \"Unknown trait value type!\"", kSource, 151);
  }
  std::u16string wideName;
  Common::Utf8ToUtf16(wideName, entry.name != nullptr ? entry.name : "", Common::kUpToNul);
  std::string name;
  Common::Utf16ToUtf8(name, wideName.c_str(), Common::kUpToNul);
  Util::AddTrait(unit, Name(std::move(name)), std::move(value), factory);
}

void AddTraitList(Construction::Unit& unit, UnitFactory& factory, const TypeTraitsList& list) {
  if (!list) return;
  for (const auto& entry : *list) AddMetaInfoTrait(unit, factory, entry);
}

// The traits an element gives the unit written or opened with it.
void Decorate(Construction::Unit& unit, const ElementDescriptor& element, UnitFactory& factory) {
  if (element.version != 0) Util::AddTrait(unit, kVersionTrait, factory.CreateUInt64(element.version), factory);
  AddTraitList(unit, factory, element.typeTraits);
  AddTraitList(unit, factory, element.fieldTraits);
}

void AddStringTrait(Construction::Unit& unit, const Name& name, const std::string& text, UnitFactory& factory) {
  Util::AddTrait(unit, name, factory.CreateString(Wide(text)), factory);
}

struct AutoPtrHolder {
  UnitPtr unit;
};

struct NamedAutoPtrHolder : AutoPtrHolder {
  Name name;
};

// One open element with content: collects its children's units and, when closed, hands its own unit to
// its parent under its own element.
class ProcessingNode {
 public:
  virtual ~ProcessingNode() = default;
  virtual UnitPtr TakeUnit() = 0;
  // Takes the child's unit out of *unit (a node that refuses the child leaves it there).
  virtual void Process(const ElementDescriptor& child, UnitPtr* unit) = 0;
  virtual const ElementDescriptor& GetElement() const = 0;
  virtual void Finalize() = 0;
};

class SimpleNode : public ProcessingNode {
 public:
  UnitPtr TakeUnit() override { return std::move(unit_); }
  const ElementDescriptor& GetElement() const override { return element_; }
  void Finalize() override {
    if (parent_ == nullptr) return;
    if (!unit_) {
      throw MakeSerializationError(Common::Msg::POR_SERIALIZE_NO_VALUE,
                                   {0x5C2E81F4A7B3D609ULL, kSource, "Finalize", 214}, element_.name);
    }
    Decorate(*unit_, element_, *factory_);
    parent_->Process(element_, &unit_);
  }

 protected:
  SimpleNode(ProcessingNode* parent, const ElementDescriptor& element, UnitFactory& factory, const char* kindName)
      : parent_(parent), element_(element), factory_(&factory), kindName_(kindName) {}

  ProcessingNode* parent_;
  ElementDescriptor element_;
  UnitPtr unit_;
  UnitFactory* factory_;
  const char* kindName_;
};

// Passes its one child's unit up as its own; a later child replaces an earlier one.
class BridgeNode final : public SimpleNode {
 public:
  BridgeNode(ProcessingNode* parent, const ElementDescriptor& element, UnitFactory& factory)
      : SimpleNode(parent, element, factory, "BridgeNode") {}
  void Process(const ElementDescriptor&, UnitPtr* unit) override { unit_ = std::move(*unit); }
};

// A structure: every child becomes a property, unless the children are exactly a class id and a composite
// object, which is then the unit itself.
class CompositeNode final : public SimpleNode {
 public:
  CompositeNode(ProcessingNode* parent, const ElementDescriptor& element, UnitFactory& factory)
      : SimpleNode(parent, element, factory, "CompositeNode") {}

  void Process(const ElementDescriptor& child, UnitPtr* unit) override {
    if (!*unit) Common::SafeAssert("value.get()", kSource, 176);
    NamedAutoPtrHolder holder;
    holder.unit = std::move(*unit);
    holder.name = Name(child.name);
    children_.push_back(std::move(holder));
  }

  void Finalize() override {
    if (!FoldPolymorph()) {
      UnitPtr composite = factory_->CreateComposite();
      {
        // All the children are known: set in bulk, a later child of a name replacing an earlier one. The
        // composite is settled here, so that a failed allocation leaves EndElement as any other error of the
        // node does; the fill, should it go unsettled, only lets go of the composite.
        Por::Detail::BulkFill fill;
        for (auto& child : children_) fill.AddProperty(*composite, child.name, std::move(child.unit), *factory_);
        fill.Settle();
      }
      children_.clear();
      unit_ = std::move(composite);
    }
    SimpleNode::Finalize();
  }

 private:
  bool FoldPolymorph() {
    if (children_.size() != 2) return false;
    NamedAutoPtrHolder* classId = nullptr;
    NamedAutoPtrHolder* object = nullptr;
    for (auto& child : children_) {
      if (std::strcmp(child.name.GetText(), kClassId) == 0) classId = &child;
      if (std::strcmp(child.name.GetText(), kObject) == 0) object = &child;
    }
    if (classId == nullptr || object == nullptr || !object->unit || !Util::IsComposite(*object->unit)) return false;
    unit_ = std::move(object->unit);
    Util::AddTrait(*unit_, kIsPolymorphTrait, std::move(classId->unit), *factory_);
    children_.clear();
    return true;
  }

  std::vector<NamedAutoPtrHolder> children_;
};

// A container: every child, whatever its name, becomes an element in arrival order.
class ContainerNode final : public SimpleNode {
 public:
  ContainerNode(ProcessingNode* parent, const ElementDescriptor& element, UnitFactory& factory)
      : SimpleNode(parent, element, factory, "ContainerNode") {}

  void Process(const ElementDescriptor&, UnitPtr* unit) override {
    if (!*unit) Common::SafeAssert("value.get()", kSource, 170);
    AutoPtrHolder holder;
    holder.unit = std::move(*unit);
    items_.push_back(std::move(holder));
  }

  void Finalize() override {
    UnitPtr array = factory_->CreateArray();
    AddStringTrait(*array, kIsContainerTrait, element_.name, *factory_);
    struct Fill final : Construction::ArrayVisitor {
      std::vector<AutoPtrHolder>* items;
      void Visit(Construction::ArrayValue& value) override {
        for (auto& item : *items) value.PushBack(std::move(item.unit));
      }
      using Construction::ArrayVisitor::Visit;
    } fill;
    fill.items = &items_;
    array->Accept(fill);
    items_.clear();
    unit_ = std::move(array);
    SimpleNode::Finalize();
  }

 private:
  std::vector<AutoPtrHolder> items_;
};

// The pointer and optional nodes: their unit is the value child (nil when none came), marked with the
// node's own traits.
class WrappingNode : public SimpleNode {
 public:
  void Finalize() override {
    if (!value_) value_ = factory_->CreateNil();
    Mark(*value_);
    unit_ = std::move(value_);
    SimpleNode::Finalize();
  }

 protected:
  using SimpleNode::SimpleNode;
  virtual void Mark(Construction::Unit& value) = 0;

  UnitPtr value_;
};

// "raw_ptr": the pointee (or nil) marked with the pointer's mark.
class RawPtrNode final : public WrappingNode {
 public:
  RawPtrNode(ProcessingNode* parent, const ElementDescriptor& element, UnitFactory& factory)
      : WrappingNode(parent, element, factory, "RawPtrNode") {}

  void Process(const ElementDescriptor& child, UnitPtr* unit) override {
    if (child.name == kPtrMark) {
      mark_ = std::move(*unit);
    } else if (child.name == kPtrValue) {
      value_ = std::move(*unit);
    } else {
      throw MakeSerializationError(Common::Msg::POR_SERIALIZE_POINTER_CHILD,
                                   {0xB81D4E07C9A3F265ULL, kSource, "Process", 414}, element_.name, child.name);
    }
  }

  void Mark(Construction::Unit& value) override {
    AddStringTrait(value, kIsReferenceTrait, kRawPtr, *factory_);
    Util::AddTrait(value, Name(std::string(kPtrMark)), std::move(mark_), *factory_);
  }

 private:
  UnitPtr mark_;
};

// "shared_ptr" and "auto_ptr": the pointee (or nil), with the class id of a polymorphic pointee.
class SmartPtrNode final : public WrappingNode {
 public:
  SmartPtrNode(ProcessingNode* parent, const ElementDescriptor& element, UnitFactory& factory)
      : WrappingNode(parent, element, factory, "SmartPtrNode") {}

  void Process(const ElementDescriptor& child, UnitPtr* unit) override {
    if (child.name == kClassId) {
      classId_ = std::move(*unit);
    } else {
      value_ = std::move(*unit);
    }
  }

  void Mark(Construction::Unit& value) override {
    AddStringTrait(value, kIsReferenceTrait, element_.name, *factory_);
    if (classId_) Util::AddTrait(value, kIsPolymorphTrait, std::move(classId_), *factory_);
  }

 private:
  UnitPtr classId_;
};

// "optional_type", "optional" and "checked_type": the value (or nil) with the optional's flag.
class OptionalTypeNode final : public WrappingNode {
 public:
  OptionalTypeNode(ProcessingNode* parent, const ElementDescriptor& element, UnitFactory& factory)
      : WrappingNode(parent, element, factory, "OptionalTypeNode") {}

  void Process(const ElementDescriptor& child, UnitPtr* unit) override {
    if (child.name == kIsNull || child.name == kIsInit) {
      flag_.name = Name(child.name);
      flag_.unit = std::move(*unit);
    } else if (child.name == kValue) {
      UnitPtr received = std::move(*unit);
      if (received && Util::HasTrait(*received, kIsOptionalTrait)) {
        // An optional of an optional: the inner one is kept apart so that both sets of traits survive.
        value_ = factory_->CreateComposite();
        Util::AddProperty(*value_, Name(std::string(kValue)), std::move(received), *factory_);
        Util::AddNilTrait(*value_, kIsRecursiveTrait, *factory_);
      } else {
        value_ = std::move(received);
      }
    } else {
      throw MakeSerializationError(Common::Msg::POR_SERIALIZE_OPTIONAL_CHILD,
                                   {0x27F6A3C1E05D9B48ULL, kSource, "Process", 521}, element_.name, child.name);
    }
  }

  void Mark(Construction::Unit& value) override {
    AddStringTrait(value, kIsOptionalTrait, element_.name, *factory_);
    Util::AddTrait(value, flag_.name, std::move(flag_.unit), *factory_);
  }

 private:
  NamedAutoPtrHolder flag_;
};

using NodePtr = std::shared_ptr<ProcessingNode>;
using NodeMaker = NodePtr (*)(ProcessingNode* parent, const ElementDescriptor& element, UnitFactory& factory);

// The category elements and the nodes they open at once.
class ProcessingNodeFactory {
 public:
  static const ProcessingNodeFactory& Instance();

  NodeMaker Find(const std::string& name) const {
    const auto found = makers_.find(name);
    return found == makers_.end() ? nullptr : found->second;
  }

 private:
  template <class Node>
  static NodePtr Create(ProcessingNode* parent, const ElementDescriptor& element, UnitFactory& factory) {
    return std::make_shared<Node>(parent, element, factory);
  }

  ProcessingNodeFactory()
      : makers_{{"vector", Create<ContainerNode>},       {"map", Create<ContainerNode>},
                {"multimap", Create<ContainerNode>},     {"set", Create<ContainerNode>},
                {"list", Create<ContainerNode>},         {kRawPtr, Create<RawPtrNode>},
                {"shared_ptr", Create<SmartPtrNode>},    {"auto_ptr", Create<SmartPtrNode>},
                {"optional_type", Create<OptionalTypeNode>}, {"optional", Create<OptionalTypeNode>},
                {"checked_type", Create<OptionalTypeNode>}} {}

  std::map<std::string, NodeMaker> makers_;
};

SemaphoreRecursiveLock gNodeFactoryLock;
std::atomic<ProcessingNodeFactory*> gNodeFactory{nullptr};

struct NodeFactoryTeardown {
  ~NodeFactoryTeardown() {
    delete gNodeFactory.exchange(nullptr);
    gNodeFactoryLock.Destroy();
  }
} gNodeFactoryTeardown;

const ProcessingNodeFactory& ProcessingNodeFactory::Instance() {
  if (ProcessingNodeFactory* made = gNodeFactory.load(std::memory_order_acquire)) return *made;
  Common::ScopedLock<SemaphoreRecursiveLock> guard(gNodeFactoryLock);
  if (gNodeFactory.load(std::memory_order_relaxed) == nullptr) {
    gNodeFactory.store(new ProcessingNodeFactory(), std::memory_order_release);
  }
  return *gNodeFactory.load(std::memory_order_relaxed);
}

class PORSerializer final : public PorAwareSerializer {
 public:
  PORSerializer(UnitFactory& factory, UnitPtr* result)
      : root_(nullptr, ElementDescriptor(), factory), result_(result), factory_(&factory) {
    RegisterCast(::Serialization::kPorAwareSerializerCast, static_cast<PorAwareSerializer*>(this));
  }
  ~PORSerializer() override = default;

  ::Serialization::Serializer& WriteBool(const ElementDescriptor& e, bool v) override {
    return AddValue(e, factory_->CreateBool(v));
  }
  ::Serialization::Serializer& WriteUInt8(const ElementDescriptor& e, uint8_t v) override {
    return AddValue(e, factory_->CreateUInt8(v));
  }
  ::Serialization::Serializer& WriteGuid(const ElementDescriptor& e, const Common::Guid& v) override {
    return AddValue(e, factory_->CreateGuid(v));
  }
  ::Serialization::Serializer& WriteError(const ElementDescriptor& e, const Common::Error& v) override {
    // An error's reasons nest below its unit in the blob bound, so a chain can take a tree past it.
    const Common::ErrorRecord* record = v.GetRecord();
    if (record != nullptr && record->reason != nullptr) mayExceed_ = true;
    return AddValue(e, factory_->CreateError(v));
  }
  ::Serialization::Serializer& WriteString(const ElementDescriptor& e, const std::u16string& v) override {
    return AddValue(e, factory_->CreateString(v));
  }
  ::Serialization::Serializer& WriteUInt32(const ElementDescriptor& e, uint32_t v) override {
    return AddValue(e, factory_->CreateUInt32(v));
  }
  ::Serialization::Serializer& WriteDouble(const ElementDescriptor& e, double v) override {
    return AddValue(e, factory_->CreateDouble(v));
  }
  ::Serialization::Serializer& WriteUInt64(const ElementDescriptor& e, uint64_t v) override {
    return AddValue(e, factory_->CreateUInt64(v));
  }
  ::Serialization::Serializer& WriteInt32(const ElementDescriptor& e, int32_t v) override {
    return AddValue(e, factory_->CreateInt32(v));
  }
  ::Serialization::Serializer& WriteInt64(const ElementDescriptor& e, int64_t v) override {
    return AddValue(e, factory_->CreateInt64(v));
  }
  ::Serialization::Serializer& WriteUtf8String(const ElementDescriptor& e, const std::string& v) override {
    return AddValue(e, factory_->CreateString(Wide(v)));
  }
  ::Serialization::Serializer& WriteInt16(const ElementDescriptor& e, int16_t v) override {
    return AddValue(e, factory_->CreateInt16(v));
  }
  ::Serialization::Serializer& WriteUInt16(const ElementDescriptor& e, uint16_t v) override {
    return AddValue(e, factory_->CreateUInt16(v));
  }
  ::Serialization::Serializer& WriteBlob(const ElementDescriptor& e, const std::vector<uint8_t>& v) override {
    return AddValue(e, factory_->CreateBlob(v));
  }
  ::Serialization::Serializer& WriteSharedBlob(const ElementDescriptor& e,
                                               const ::Serialization::SharedBuffer& v) override {
    Blob bytes;
    if (v.size != 0 && v.data) bytes.assign(v.data.get(), v.data.get() + v.size);
    return AddValue(e, factory_->CreateBlob(bytes));
  }
  void GetData(std::vector<uint8_t>& out) override { out.clear(); }
  ::Serialization::SharedBuffer GetSharedData() override { return {}; }

  // With nothing open: an empty descriptor.
  ElementDescriptor GetCurrentElement() const override {
    if (hasPending_) return pendingElement_;
    if (!nodeStack_.empty()) return nodeStack_.back()->GetElement();
    return ElementDescriptor();
  }

  void BeginElement(const ElementDescriptor& element) override {
    if (nodeStack_.size() + (hasPending_ ? 1 : 0) >= kMaxElementDepth) Refuse(element.name, "BeginElement");
    if (const NodeMaker maker = ProcessingNodeFactory::Instance().Find(element.name)) {
      if (hasPending_) Materialise<BridgeNode>();
      nodeStack_.push_back(maker(&Top(), element, *factory_));
      return;
    }
    if (hasPending_) Materialise<CompositeNode>();
    pendingElement_ = element;
    hasPending_ = true;
  }

  // With nothing open this does nothing, so a stray close cannot destroy the unit already delivered. After
  // a refusal the elements still open close without building anything.
  void EndElement(const ElementDescriptor&) override {
    if (refused_) {
      if (hasPending_) {
        hasPending_ = false;
      } else if (!nodeStack_.empty()) {
        nodeStack_.pop_back();
      }
      return;
    }
    if (hasPending_) Materialise<CompositeNode>();
    if (nodeStack_.empty()) return;
    nodeStack_.back()->Finalize();
    if (nodeStack_.size() > 1) {
      nodeStack_.pop_back();
      return;
    }
    const NodePtr outermost = std::move(nodeStack_.back());
    nodeStack_.pop_back();
    Deliver(root_.TakeUnit(), outermost->GetElement().name);
  }

  void SetVersion(uint64_t version) override { version_ = version; }
  uint64_t GetVersion() const override { return version_; }

  ::Serialization::Serializer& WriteUnit(const ElementDescriptor& element, const View::Unit* unit) override {
    if (unit == nullptr) {
      UnitPtr nil = factory_->CreateNil();
      Util::AddNilTrait(*nil, kIsEmptyTrait, *factory_);
      return AddValue(element, std::move(nil));
    }
    // A unit too deep to fit anywhere is refused before the (recursive) copy; whether one that fits on its own
    // still fits where it lands is known once the tree is whole (Deliver).
    if (!Util::FitsBlobDepth(*unit)) Refuse(element.name.empty() ? GetCurrentElement().name : element.name, "WriteUnit");
    mayExceed_ = true;
    return AddValue(element, Util::CopyUnit(*unit, *factory_));
  }

 private:
  ProcessingNode& Top() { return nodeStack_.empty() ? static_cast<ProcessingNode&>(root_) : *nodeStack_.back(); }

  template <class Node>
  void Materialise() {
    nodeStack_.push_back(std::make_shared<Node>(&Top(), pendingElement_, *factory_));
    hasPending_ = false;
  }

  // The units built here travel as blobs: a tree deeper than the blob reader accepts is refused, and after a
  // refusal nothing of the run reaches the result. Trees made of elements alone stay within the element
  // bound (one level for a trait beyond it at most); only copied units and error chains can take them deeper.
  [[noreturn]] void Refuse(const std::string& element, const char* function) {
    refused_ = true;
    throw MakeSerializationError(Common::Msg::POR_SERIALIZE_TOO_DEEP, {0x91C07B5E3D24A8F6ULL, kSource, function, 0},
                                 element);
  }

  void Deliver(UnitPtr unit, const std::string& element) {
    if (mayExceed_ && unit && !Util::FitsBlobDepth(*unit)) Refuse(element, "Deliver");
    *result_ = std::move(unit);
  }

  ::Serialization::Serializer& AddValue(const ElementDescriptor& element, UnitPtr unit) {
    if (refused_) return *this;
    Decorate(*unit, element, *factory_);
    if (hasPending_) {
      if (element.name.empty()) {
        Materialise<BridgeNode>();
      } else {
        Materialise<CompositeNode>();
      }
      Top().Process(element, &unit);
    } else if (nodeStack_.empty()) {
      Deliver(std::move(unit), element.name);
    } else {
      Top().Process(element, &unit);
    }
    return *this;
  }

  std::deque<NodePtr> nodeStack_;
  BridgeNode root_;
  ElementDescriptor pendingElement_;
  bool hasPending_ = false;
  bool refused_ = false;
  bool mayExceed_ = false;  // a unit was copied in, or an error with reasons written
  UnitPtr* result_;
  UnitFactory* factory_;
  uint64_t version_ = 0;
};

}  // namespace

std::unique_ptr<::Serialization::Serializer>& CreatePORSerializer(std::unique_ptr<::Serialization::Serializer>& out,
                                                                Construction::UnitFactory& factory,
                                                                Construction::UnitPtr* result) {
  result->reset();
  out = std::make_unique<PORSerializer>(factory, result);
  return out;
}

}  // namespace Serialization
}  // namespace Por
