#pragma once
// The virtual classes a host compiles against, as their declarations give them: virtual operations in slot
// order, data members in declaration order. Nothing of the library is included.
//
// The host module (host_view_classes.cc) includes this at global scope, so its classes bear the product's
// names, as a real host's do; the test includes it inside a namespace of its own, which gives it the same
// layouts and tables to look through without a second definition of the library's names. The includer brings
// <cstdint>, <list>, <map>, <memory>, <set>, <string> and <vector> first. The destructors are defined by the host
// module only: they count what the host's objects see destroyed.

namespace Common {
struct LittleEndian;
// 16 bytes without alignment.
template <typename Order>
struct GuidTemplate {
  uint8_t bytes[16];
};

// The cast-by-name root and its one implementation, a virtual base.
class DynamicCaster {
 public:
  virtual ~DynamicCaster();
  virtual void* Cast(const char* name) = 0;
};

class DynamicCasterImpl : public virtual DynamicCaster {
 public:
  ~DynamicCasterImpl() override;
  void* Cast(const char* name) override;
  void RegisterCast(const char* name, void* pointer);

 private:
  std::map<std::string, void*> casts_;
};
}  // namespace Common

namespace Serialization {
class Serializer;
class Deserializer;

// An object written by its class id: its own content, its reading, its id, then the destructor pair.
class Serializable {
 public:
  virtual void Serialize(Serializer& serializer) const = 0;
  virtual void Deserialize(Deserializer& deserializer) = 0;
  virtual uint32_t GetClassId() const = 0;
  virtual ~Serializable();
};
}  // namespace Serialization

namespace Core {
class Script : public Serialization::Serializable, public virtual Common::DynamicCasterImpl {
 public:
  ~Script() override;
};
}  // namespace Core

// A script class of the host's own, under class id 7; it writes no content of its own and counts the calls
// of its writing.
namespace HostScripts {
class Nightly : public Core::Script {
 public:
  void Serialize(Serialization::Serializer& serializer) const override;
  void Deserialize(Serialization::Deserializer& deserializer) override;
  uint32_t GetClassId() const override { return 7; }
  ~Nightly() override;
  mutable int serialized = 0;
};
}  // namespace HostScripts

namespace Core {
// The disk models' optional: the flag `is_init` (true while a value is held), then the value.
template <typename T>
struct Optional {
  bool is_init = false;
  T value{};
};
}  // namespace Core

namespace ConfigurationManagement {

// The destructor pair, the inherited cast, then the kind.
class ConfigurationBase : public Common::DynamicCasterImpl {
 public:
  ~ConfigurationBase() override;
  virtual uint32_t GetKind() const = 0;
};

class CatalogConfiguration : public ConfigurationBase {
 public:
  CatalogConfiguration();
  ~CatalogConfiguration() override;
  uint32_t GetKind() const override { return 15; }
  bool Enabled = true;
  uint32_t MaxSizePerArchive = 0;
};

}  // namespace ConfigurationManagement

namespace ScheduleManagement {

// The three families: the tag's operation in slot 0, the complete and the deleting destructor after it.
class Calendar {
 public:
  virtual uint32_t GetPolyType() const = 0;
  virtual ~Calendar();
};

class Alarm {
 public:
  virtual uint32_t GetPolyType() const = 0;
  virtual ~Alarm();
  bool OnceADayFlag = false;
};

class Condition {
 public:
  virtual uint32_t GetPolyType() const = 0;
  virtual ~Condition();
};

class DailyCalendar : public Calendar {
 public:
  uint32_t GetPolyType() const override { return 1; }
  ~DailyCalendar() override;
  uint16_t DayInterval = 0;
};

class StartupAlarm : public Alarm {
 public:
  uint32_t GetPolyType() const override { return 8; }
  ~StartupAlarm() override;
};

class LogonAlarm : public Alarm {
 public:
  uint32_t GetPolyType() const override { return 2; }
  ~LogonAlarm() override;
  std::u16string Sid;
  uint32_t SessType = 0;
};

class DestinationAvailableCondition : public Condition {
 public:
  uint32_t GetPolyType() const override { return 4; }
  ~DestinationAvailableCondition() override;
  std::u16string HostName;
  uint32_t Port = 0;
};

class BatteryLevelEnoughCondition : public Condition {
 public:
  uint32_t GetPolyType() const override { return 16384; }
  ~BatteryLevelEnoughCondition() override;
  uint32_t DemandedPercent = 0;
};

}  // namespace ScheduleManagement

namespace DiskManagementEx {

using Guid = Common::GuidTemplate<Common::LittleEndian>;

enum OperationCode : uint32_t {
  OPERATION_DELETE_VOLUME = 1,
  OPERATION_CREATE_VOLUME = 2,
  OPERATION_CHANGE_VOLUME = 3,
  OPERATION_COPY_VOLUME = 4,
  OPERATION_CONVERT_DISK = 5,
  OPERATION_COPY_DISK = 6,
  OPERATION_MIGRATE_DISKS = 7,
  OPERATION_CONFIGURE_OPERATING_SYSTEM = 8,
  OPERATION_CHANGE_DISK = 9,
};
enum NtSignatureMode : uint32_t { NT_SIGNATURE_NEW = 0, NT_SIGNATURE_LITE = 1, NT_SIGNATURE_COPY = 2 };
enum AnalyseSetValue : uint32_t { NO_MEANING = 0, CAN_BE_FALSE = 1, CAN_BE_TRUE = 2 };

struct SubDisk {
  Guid DiskID{};
  uint64_t Start = 0;
  uint64_t Size = 0;
};
struct SmartSpace {
  Guid DiskID{};
  uint64_t Start = 0;
  uint64_t End = 0;
  uint64_t Size = 0;
};
struct Range {
  uint64_t Min = 0;
  uint64_t Max = 0;
};
struct VolumeLabelConstraints {
  uint32_t MaximumLength = 0;
  std::u16string LegalLettersRegexp;
};

// Contexts and analyses: the destructor pair is their only virtual operation; the tag is the first member.
class Context {
 public:
  virtual ~Context();
  OperationCode Opcode;

 protected:
  explicit Context(OperationCode code) : Opcode(code) {}
};

class DeleteVolumeContext : public Context {
 public:
  DeleteVolumeContext() : Context(OPERATION_DELETE_VOLUME) {}
  ~DeleteVolumeContext() override;
  Guid VolumeID{};
};

class VolumeContext : public Context {
 public:
  ~VolumeContext() override;
  Core::Optional<uint8_t> Letter;
  Core::Optional<uint64_t> Offset;
  Core::Optional<uint64_t> Size;
  Core::Optional<std::u16string> FileSystemType;
  Core::Optional<uint64_t> BlockSize;
  Core::Optional<std::u16string> Label;
  Core::Optional<bool> Boot;
  Core::Optional<bool> System;
  Core::Optional<std::u16string> LayoutType;
  Core::Optional<std::u16string> HumanReadableName;
  Core::Optional<bool> Primary;
  Core::Optional<bool> Active;
  Core::Optional<std::u16string> PartitionType;
  Core::Optional<std::u16string> HiddenType;
  Core::Optional<Guid> TargetSpaceId;
  Core::Optional<Guid> SourceSpaceId;
  Core::Optional<Guid> ResultPartitionId;
  Core::Optional<std::list<SubDisk>> Space;
  Core::Optional<bool> Retained;
  Core::Optional<Guid> OperatingSystemID;

 protected:
  explicit VolumeContext(OperationCode code) : Context(code) {}
};

class CreateVolumeContext : public VolumeContext {
 public:
  CreateVolumeContext() : VolumeContext(OPERATION_CREATE_VOLUME) {}
  ~CreateVolumeContext() override;
};
class ChangeVolumeContext : public VolumeContext {
 public:
  ChangeVolumeContext() : VolumeContext(OPERATION_CHANGE_VOLUME) {}
  ~ChangeVolumeContext() override;
};
class CopyVolumeContext : public VolumeContext {
 public:
  CopyVolumeContext() : VolumeContext(OPERATION_COPY_VOLUME) {}
  ~CopyVolumeContext() override;
};

class CopyDiskContext : public Context {
 public:
  CopyDiskContext() : Context(OPERATION_COPY_DISK) {}
  ~CopyDiskContext() override;
  Guid SourceDiskID{};
  Guid DestinationDiskID{};
  bool ProportionalCopy = true;
  Core::Optional<NtSignatureMode> NTSignatureMode;
};

class Analysis {
 public:
  virtual ~Analysis();
  OperationCode Opcode;

 protected:
  explicit Analysis(OperationCode code) : Opcode(code) {}
};

class DeleteVolumeAnalysis : public Analysis {
 public:
  DeleteVolumeAnalysis() : Analysis(OPERATION_DELETE_VOLUME) {}
  ~DeleteVolumeAnalysis() override;
};

class VolumeAnalysis : public Analysis {
 public:
  explicit VolumeAnalysis(uint32_t code) : Analysis(static_cast<OperationCode>(code)) {}
  ~VolumeAnalysis() override;
  Core::Optional<std::set<uint8_t>> PossibleLetters;
  Core::Optional<std::set<std::u16string>> PossibleFilesystemTypes;
  Core::Optional<std::set<uint64_t>> PossibleBlockSizes;
  Core::Optional<Range> FileSystemSizeLimit;
  Core::Optional<std::vector<SmartSpace>> PossibleSpace;
  Core::Optional<std::vector<Guid>> PossibleTargetSpaces;
  Core::Optional<std::set<AnalyseSetValue>> IsBoot;
  Core::Optional<std::set<AnalyseSetValue>> IsActive;
  Core::Optional<std::set<AnalyseSetValue>> IsLogical;
  Core::Optional<VolumeLabelConstraints> LabelConstraints;
  // Carried in memory only.
  Core::Optional<std::list<uint64_t>> Reserved;
};

class CreateVolumeAnalysis : public VolumeAnalysis {
 public:
  CreateVolumeAnalysis() : VolumeAnalysis(OPERATION_CREATE_VOLUME) {}
  ~CreateVolumeAnalysis() override;
};

}  // namespace DiskManagementEx
