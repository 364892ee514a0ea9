#pragma once

#include "enterprise/common/por/unit.h"

namespace Por {
namespace Construction {

// Makes units and the holders of properties and traits. The first seventeen operations follow the kind
// order; every unit starts with an empty trait set and is owned by the caller.
class UnitFactory : private Common::NonCopyable {
 public:
  virtual ~UnitFactory() = default;

  virtual UnitPtr CreateNil() = 0;
  virtual UnitPtr CreateBool(bool value) = 0;
  virtual UnitPtr CreateUInt8(unsigned char value) = 0;
  virtual UnitPtr CreateInt8(signed char value) = 0;
  virtual UnitPtr CreateUInt16(unsigned short value) = 0;
  virtual UnitPtr CreateInt16(short value) = 0;
  virtual UnitPtr CreateUInt32(unsigned int value) = 0;
  virtual UnitPtr CreateInt32(int value) = 0;
  virtual UnitPtr CreateUInt64(unsigned long long value) = 0;
  virtual UnitPtr CreateInt64(long long value) = 0;
  virtual UnitPtr CreateDouble(double value) = 0;
  virtual UnitPtr CreateBlob(const Blob& value) = 0;
  virtual UnitPtr CreateGuid(const Guid& value) = 0;
  virtual UnitPtr CreateString(const String& value) = 0;
  // The no-error value is held as it is; any other chain is copied deep, so the unit shares no record
  // with the argument.
  virtual UnitPtr CreateError(const Common::Error& value) = 0;
  virtual UnitPtr CreateArray() = 0;
  virtual UnitPtr CreateComposite() = 0;
  // Both take the unit (the caller's pointer is emptied); a null unit raises 0xFA000B "POR: Null units are
  // forbidden.".
  virtual TraitPtr CreateTrait(const Name& name, UnitPtr value) = 0;
  virtual PropertyPtr CreateProperty(const Name& name, UnitPtr unit) = 0;
};

// The factory that keeps its units in memory. It has no state, so one instance serves every thread and
// units of different instances may be mixed in one tree.
class InMemoryUnitFactory : public UnitFactory {
 public:
  InMemoryUnitFactory() = default;
  ~InMemoryUnitFactory() override = default;

  // The process-wide instance, made on first use under the library's recursive creation lock.
  static InMemoryUnitFactory* GetInstance();

  UnitPtr CreateNil() override;
  UnitPtr CreateBool(bool value) override;
  UnitPtr CreateUInt8(unsigned char value) override;
  UnitPtr CreateInt8(signed char value) override;
  UnitPtr CreateUInt16(unsigned short value) override;
  UnitPtr CreateInt16(short value) override;
  UnitPtr CreateUInt32(unsigned int value) override;
  UnitPtr CreateInt32(int value) override;
  UnitPtr CreateUInt64(unsigned long long value) override;
  UnitPtr CreateInt64(long long value) override;
  UnitPtr CreateDouble(double value) override;
  UnitPtr CreateBlob(const Blob& value) override;
  UnitPtr CreateGuid(const Guid& value) override;
  UnitPtr CreateString(const String& value) override;
  UnitPtr CreateError(const Common::Error& value) override;
  UnitPtr CreateArray() override;
  UnitPtr CreateComposite() override;
  TraitPtr CreateTrait(const Name& name, UnitPtr value) override;
  PropertyPtr CreateProperty(const Name& name, UnitPtr unit) override;
};

}  // namespace Construction
}  // namespace Por
