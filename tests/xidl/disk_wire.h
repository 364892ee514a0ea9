#pragma once
// The wire of disk-model records as a request writer standing at no module's version writes them, for the
// tests of the families that send them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "configuration_wire.h"
#include "core/common/guid.h"
#include "core/common/text.h"
#include "family_host.h"
#include "support/openssl_obscurer.h"

namespace disktest {

using xidltest::Traits;

// The request writer stands at no module's version, so every record it meets switches and says so.
inline const std::string kNull = "<shared_ptr><raw_ptr><ptr_mark>0</ptr_mark></raw_ptr></shared_ptr>";
inline const std::string kUnset = "<checked_type><is_init>0</is_init></checked_type>";
inline const std::string kObscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";

inline std::string Obscured(const std::u16string& plain) {
  return Common::ToUtf8(test::OpenSslObscure(plain).c_str()) + kObscuredTrait;
}
inline std::string Logon(const std::string& user, const std::string& password,
                         const std::string& version = " version=\"1\"") {
  return "<LoginCredentials" + version + "><UserName>" + user + "</UserName><Password>" + password + "</Password>" +
         Traits("AccessManagement::Logon") + "</LoginCredentials>";
}
inline std::string Set(const std::string& value) {
  return "<checked_type><is_init>1</is_init><value>" + value + "</value></checked_type>";
}
inline std::string Element(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}
// A GUID the test spells out; a text that does not parse fails the test.
inline Common::Guid G(const char* text) {
  Common::Guid guid;
  EXPECT_TRUE(Common::ParseGuid(guid, text)) << text;
  return guid;
}

// The fields of a computer identifier; `inner` says the writer already stands at 54 (inside a view).
inline std::string IdentifierFields(uint32_t id, const std::string& uri, const std::u16string& password,
                                    const std::string& user, const std::string& userPassword) {
  return "<ID>" + std::to_string(id) + "</ID><SliceUri>" + uri + "</SliceUri><Password>" + Obscured(password) +
         "</Password>" + Logon(user, userPassword);
}

// A record of unset optionals, each given by name, with some members spelled out.
inline std::string Unset(std::initializer_list<const char*> names) {
  std::string out;
  for (const char* name : names) out += Element(name, kUnset);
  return out;
}

inline std::string BackupParametersWire(const std::string& splitSize) {
  return Unset({"TargetArchiveUri", "LoginCredentials", "DiskWriteSpeedLimitValue", "DiskWriteSpeedLimitPercent",
                "NetworkWriteSpeedLimitValue", "NetworkWriteSpeedLimitPercent"}) +
         Element("SplitSize", splitSize) +
         Unset({"EncryptionParams", "Description", "AdditionalInformation", "CompressionAlgorithm",
                "CompressionBlockSize", "MyBackupType", "FastIncremental", "ExcludePagefiles", "CheckFileTimeStamp",
                "UseVSS", "MultivolumeSnapshot", "ChunkBlockSize", "ResetFreeBlocksList", "UseSafeEditing",
                "ContinueLastSlice", "Masks", "ExcludeHidden", "ExcludeSystem", "SetLevel", "ExcludePYX",
                "AskOverwrite", "DualPath", "MediaSelectionRule", "AskForFirstMedia", "MediaComponents",
                "DisableDedupeAtSource", "DismountMedia", "UseNativeVssProvider", "DeleteOldSlicesDuringBackup",
                "SnapshotStorage", "FtpConfiguration", "SaveSoftwareRaidConfiguration", "OnlineBackup", "LegacyMode",
                "UserDefinedLabel"}) +
         "<MetaInformation><map></map></MetaInformation>" +
         Unset({"DualPathCredentials", "UseVssFlags", "LvmSnapshots", "BackupCataloging", "MediaEjectingRules",
                "CacheFSMeta", "FixedDriveBehaviorOnRemovable", "CbtMode", "PreserveTapesPosition", "IgnoreBadSectors",
                "ForceVssFullBackup", "IncludeMasks", "ArchiveSlicing", "InternalDeduplication", "VolumeTrackerID",
                "FullBackupIsProhibited", "TapeSet", "Archive3"}) +
         "<Tapes version=\"55\">" + configwire::DefaultTapeFields() +
         Traits("ConfigurationManagement::TapeBackupConfiguration") + "</Tapes><VolumeConfiguration version=\"55\">" +
         configwire::DefaultVolumeFields() + Traits("ConfigurationManagement::VolumeConfiguration") +
         "</VolumeConfiguration>" +
         Unset({"MaxReadThreadCount", "TriggeredByPatchMgr", "CbtValidation", "BackupLevel", "Notarize"});
}

inline std::string RestoreOptionsWire() {
  return Unset({"PreCmd", "PostCmd", "PreSnapshotCmd", "PostSnapshotCmd", "UseActiveRestore", "ValidateBefore",
                "ValidateAfter", "CheckFS"}) +
         Element("ChangeSid", Set("1")) +
         Unset({"RebootAfterOperation", "Priority", "RunBareMetalRestore", "FtpConfiguration",
                "IncrementalRestorePreviousSliceGuid", "DiskRestore", "LoadAllSlices", "FileOperations"}) +
         Element("FixBootability", Set("1")) + Element("MakeDisksOnline", Set("1")) + Unset({"UseIncrementalRestore"}) +
         Element("MaxWriteThreadCount", Set("1"));
}

}  // namespace disktest
