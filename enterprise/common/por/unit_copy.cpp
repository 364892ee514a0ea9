#include "enterprise/common/por/unit_copy.h"

#include "enterprise/common/por/bulk_fill.h"
#include "enterprise/common/por/types_mismatch.h"

namespace Por {
namespace Util {

namespace {

// What every part of one copy works with: the factory that makes the new units and the fill through which
// their traits go in (the source's set order need not be one in which each lands at the end: values
// holding NaN doubles). Properties are set one by one: they come in name order, each at the end.
struct CopyContext {
  Construction::UnitFactory& factory;
  Por::Detail::BulkFill fill;
};

// Copies one unit: its value, then its traits. A later Process replaces (and destroys) the earlier result.
class UnitCopier final : public ItemProcessor<const View::Unit> {
 public:
  explicit UnitCopier(CopyContext& context) : context_(&context) {}
  bool Process(const View::Unit& source) override;
  Construction::UnitPtr TakeResult() { return std::move(result_); }

 private:
  CopyContext* context_;
  Construction::UnitPtr result_;
};

// Copies one element of the source array and appends it to the new one.
class ArrayValueFitter final : public ItemProcessor<const View::Unit> {
 public:
  ArrayValueFitter(CopyContext& context, Construction::ArrayValue& target) : context_(&context), target_(&target) {}
  bool Process(const View::Unit& element) override {
    UnitCopier copier(*context_);
    copier.Process(element);
    target_->PushBack(copier.TakeResult());
    return false;
  }

 private:
  CopyContext* context_;
  Construction::ArrayValue* target_;
};

// Copies one property of the source composite and sets it on the new one.
class CompositeValueFitter final : public ItemProcessor<const View::Property> {
 public:
  CompositeValueFitter(CopyContext& context, Construction::CompositeValue& target)
      : context_(&context), target_(&target) {}
  bool Process(const View::Property& property) override {
    UnitCopier copier(*context_);
    copier.Process(property.GetUnit());
    target_->Set(context_->factory.CreateProperty(property.GetName(), copier.TakeResult()));
    return false;
  }

 private:
  CopyContext* context_;
  Construction::CompositeValue* target_;
};

// Copies one trait of the source and adds it to the new unit's traits; the value's copy is settled first.
class TraitsFitter final : public ItemProcessor<const View::Trait> {
 public:
  TraitsFitter(CopyContext& context, Construction::Unit& target) : context_(&context), target_(&target) {}
  bool Process(const View::Trait& trait) override {
    Por::Detail::BulkFill& fill = context_->fill;
    const std::size_t mark = fill.Mark();
    UnitCopier copier(*context_);
    copier.Process(trait.GetValue());
    fill.Settle(mark);
    fill.AddTrait(*target_, context_->factory.CreateTrait(trait.GetName(), copier.TakeResult()));
    return false;
  }

 private:
  CopyContext* context_;
  Construction::Unit* target_;
};

class ArrayValueAccessor final : public Construction::ArrayVisitor {
 public:
  ArrayValueAccessor(CopyContext& context, const View::ArrayValue& source) : context_(&context), source_(&source) {}
  void Visit(Construction::ArrayValue& target) override {
    ArrayValueFitter fitter(*context_, target);
    source_->ForEach(fitter);
  }
  using Construction::ArrayVisitor::Visit;

 private:
  CopyContext* context_;
  const View::ArrayValue* source_;
};

class CompositeValueAccessor final : public Construction::CompositeVisitor {
 public:
  CompositeValueAccessor(CopyContext& context, const View::CompositeValue& source)
      : context_(&context), source_(&source) {}
  void Visit(Construction::CompositeValue& target) override {
    CompositeValueFitter fitter(*context_, target);
    source_->ForEach(fitter);
  }
  using Construction::CompositeVisitor::Visit;

 private:
  CopyContext* context_;
  const View::CompositeValue* source_;
};

// Makes the new unit for the source's kind.
class UnitValueCopier {
 public:
  UnitValueCopier(CopyContext& context, Construction::UnitPtr& result)
      : context_(&context), factory_(&context.factory), result_(&result) {}

  void operator()(const View::NilValue&) { *result_ = factory_->CreateNil(); }
  void operator()(const View::ScalarValue<bool>& v) { *result_ = factory_->CreateBool(v.Get()); }
  void operator()(const View::ScalarValue<unsigned char>& v) { *result_ = factory_->CreateUInt8(v.Get()); }
  void operator()(const View::ScalarValue<signed char>& v) { *result_ = factory_->CreateInt8(v.Get()); }
  void operator()(const View::ScalarValue<unsigned short>& v) { *result_ = factory_->CreateUInt16(v.Get()); }
  void operator()(const View::ScalarValue<short>& v) { *result_ = factory_->CreateInt16(v.Get()); }
  void operator()(const View::ScalarValue<unsigned int>& v) { *result_ = factory_->CreateUInt32(v.Get()); }
  void operator()(const View::ScalarValue<int>& v) { *result_ = factory_->CreateInt32(v.Get()); }
  void operator()(const View::ScalarValue<unsigned long long>& v) { *result_ = factory_->CreateUInt64(v.Get()); }
  void operator()(const View::ScalarValue<long long>& v) { *result_ = factory_->CreateInt64(v.Get()); }
  void operator()(const View::ScalarValue<double>& v) { *result_ = factory_->CreateDouble(v.Get()); }
  void operator()(const View::BlobValue& v) { *result_ = factory_->CreateBlob(v.Get()); }
  void operator()(const View::GuidValue& v) { *result_ = factory_->CreateGuid(v.Get()); }
  void operator()(const View::StringValue& v) { *result_ = factory_->CreateString(v.Get()); }
  void operator()(const View::ErrorValue& v) { *result_ = factory_->CreateError(v.Get()); }
  void operator()(const View::ArrayValue& source) {
    Construction::UnitPtr array = factory_->CreateArray();
    ArrayValueAccessor accessor(*context_, source);
    array->Accept(accessor);
    *result_ = std::move(array);
  }
  void operator()(const View::CompositeValue& source) {
    Construction::UnitPtr composite = factory_->CreateComposite();
    CompositeValueAccessor accessor(*context_, source);
    composite->Accept(accessor);
    *result_ = std::move(composite);
  }

 private:
  CopyContext* context_;
  Construction::UnitFactory* factory_;
  Construction::UnitPtr* result_;
};

bool UnitCopier::Process(const View::Unit& source) {
  Construction::UnitPtr made;
  UnitValueCopier valueCopier(*context_, made);
  View::Detail::UnitVisitorAdaptor<UnitValueCopier> adaptor(valueCopier);
  source.Accept(adaptor);
  if (made) {
    TraitsFitter fitter(*context_, *made);
    source.GetTraits().ForEach(fitter);
  }
  result_ = std::move(made);
  return false;
}

}  // namespace

Construction::UnitPtr CopyUnit(const View::Unit& source, Construction::UnitFactory& factory) {
  CopyContext context{factory, {}};  // first, so that its fill outlives a copy that fails half made
  UnitCopier copier(context);
  copier.Process(source);
  context.fill.Settle();
  return copier.TakeResult();
}

}  // namespace Util
}  // namespace Por
