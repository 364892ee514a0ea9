#include "enterprise/common/por/unit_copy.h"

#include "enterprise/common/por/bulk_fill.h"
#include "enterprise/common/por/types_mismatch.h"

namespace Por {
namespace Util {

namespace {

// Copies one unit: its value, then its traits. A later Process replaces (and destroys) the earlier result.
// The traits go in through the copy's fill: the source's set order need not be one in which each lands at
// the end (values holding NaN doubles).
class UnitCopier final : public ItemProcessor<const View::Unit> {
 public:
  UnitCopier(Construction::UnitFactory& factory, Por::Detail::BulkFill& fill) : factory_(&factory), fill_(&fill) {}
  bool Process(const View::Unit& source) override;
  Construction::UnitPtr TakeResult() { return std::move(result_); }

 private:
  Construction::UnitFactory* factory_;
  Por::Detail::BulkFill* fill_;
  Construction::UnitPtr result_;
};

// Copies one element of the source array and appends it to the new one.
class ArrayValueFitter final : public ItemProcessor<const View::Unit> {
 public:
  ArrayValueFitter(Construction::UnitFactory& factory, Por::Detail::BulkFill& fill, Construction::ArrayValue& target)
      : factory_(&factory), fill_(&fill), target_(&target) {}
  bool Process(const View::Unit& element) override {
    UnitCopier copier(*factory_, *fill_);
    copier.Process(element);
    target_->PushBack(copier.TakeResult());
    return false;
  }

 private:
  Construction::UnitFactory* factory_;
  Por::Detail::BulkFill* fill_;
  Construction::ArrayValue* target_;
};

// Copies one property of the source composite and sets it on the new one.
class CompositeValueFitter final : public ItemProcessor<const View::Property> {
 public:
  CompositeValueFitter(Construction::UnitFactory& factory, Por::Detail::BulkFill& fill, Construction::CompositeValue& target)
      : factory_(&factory), fill_(&fill), target_(&target) {}
  bool Process(const View::Property& property) override {
    UnitCopier copier(*factory_, *fill_);
    copier.Process(property.GetUnit());
    target_->Set(factory_->CreateProperty(property.GetName(), copier.TakeResult()));
    return false;
  }

 private:
  Construction::UnitFactory* factory_;
  Por::Detail::BulkFill* fill_;
  Construction::CompositeValue* target_;
};

// Copies one trait of the source and adds it to the new unit's traits; the value's copy is settled first.
class TraitsFitter final : public ItemProcessor<const View::Trait> {
 public:
  TraitsFitter(Construction::UnitFactory& factory, Por::Detail::BulkFill& fill, Construction::Unit& target)
      : factory_(&factory), fill_(&fill), target_(&target) {}
  bool Process(const View::Trait& trait) override {
    const std::size_t mark = fill_->Mark();
    UnitCopier copier(*factory_, *fill_);
    copier.Process(trait.GetValue());
    fill_->Settle(mark);
    fill_->AddTrait(*target_, factory_->CreateTrait(trait.GetName(), copier.TakeResult()));
    return false;
  }

 private:
  Construction::UnitFactory* factory_;
  Por::Detail::BulkFill* fill_;
  Construction::Unit* target_;
};

class ArrayValueAccessor final : public Construction::ArrayVisitor {
 public:
  ArrayValueAccessor(Construction::UnitFactory& factory, Por::Detail::BulkFill& fill, const View::ArrayValue& source)
      : factory_(&factory), fill_(&fill), source_(&source) {}
  void Visit(Construction::ArrayValue& target) override {
    ArrayValueFitter fitter(*factory_, *fill_, target);
    source_->ForEach(fitter);
  }
  using Construction::ArrayVisitor::Visit;

 private:
  Construction::UnitFactory* factory_;
  Por::Detail::BulkFill* fill_;
  const View::ArrayValue* source_;
};

class CompositeValueAccessor final : public Construction::CompositeVisitor {
 public:
  CompositeValueAccessor(Construction::UnitFactory& factory, Por::Detail::BulkFill& fill, const View::CompositeValue& source)
      : factory_(&factory), fill_(&fill), source_(&source) {}
  void Visit(Construction::CompositeValue& target) override {
    CompositeValueFitter fitter(*factory_, *fill_, target);
    source_->ForEach(fitter);
  }
  using Construction::CompositeVisitor::Visit;

 private:
  Construction::UnitFactory* factory_;
  Por::Detail::BulkFill* fill_;
  const View::CompositeValue* source_;
};

// Makes the new unit for the source's kind.
class UnitValueCopier {
 public:
  UnitValueCopier(Construction::UnitFactory& factory, Por::Detail::BulkFill& fill, Construction::UnitPtr& result)
      : factory_(&factory), fill_(&fill), result_(&result) {}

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
    ArrayValueAccessor accessor(*factory_, *fill_, source);
    array->Accept(accessor);
    *result_ = std::move(array);
  }
  void operator()(const View::CompositeValue& source) {
    Construction::UnitPtr composite = factory_->CreateComposite();
    CompositeValueAccessor accessor(*factory_, *fill_, source);
    composite->Accept(accessor);
    *result_ = std::move(composite);
  }

 private:
  Construction::UnitFactory* factory_;
  Por::Detail::BulkFill* fill_;
  Construction::UnitPtr* result_;
};

bool UnitCopier::Process(const View::Unit& source) {
  Construction::UnitPtr made;
  UnitValueCopier valueCopier(*factory_, *fill_, made);
  View::Detail::UnitVisitorAdaptor<UnitValueCopier> adaptor(valueCopier);
  source.Accept(adaptor);
  if (made) {
    TraitsFitter fitter(*factory_, *fill_, *made);
    source.GetTraits().ForEach(fitter);
  }
  result_ = std::move(made);
  return false;
}

}  // namespace

Construction::UnitPtr CopyUnit(const View::Unit& source, Construction::UnitFactory& factory) {
  Por::Detail::BulkFill fill;  // first, so that it outlives a copy that fails half made
  UnitCopier copier(factory, fill);
  copier.Process(source);
  fill.Settle();
  return copier.TakeResult();
}

}  // namespace Util
}  // namespace Por
