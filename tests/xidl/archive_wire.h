#pragma once
// The archive records' element shapes as packets hold them, written out by hand for the tests of the
// archive family and of the families that send its records.
#include <cstdint>
#include <string>

#include "family_host.h"

namespace archivewire {

using xidltest::Traits;

inline const std::string kZeroGuid = "00000000-0000-0000-0000-000000000000";

// A time period's start-tag rest and fields: `version` as the start tag says it (the period switches a
// writer not at 1), then ">", the fields and the trait list.
inline std::string Period(uint32_t type, uint32_t value, const std::string& version = " version=\"1\"") {
  return version + "><PeriodType>" + std::to_string(type) + "</PeriodType><Value>" + std::to_string(value) +
         "</Value>" + Traits("Common::TimePeriod");
}

// A default DeleteSliceFilter's fields, as a writer not at version 1 writes them.
inline std::string DefaultCleanupRules() {
  return "<SliceAge" + Period(4, 0) + "</SliceAge><SkipSliceAge" + Period(4, 0) +
         "</SkipSliceAge><SlicesCount>0</SlicesCount><ArchiveSize>0</ArchiveSize><BackupSet>0</BackupSet>"
         "<AffectOtherBackup>0</AffectOtherBackup><KeepLastSlice>1</KeepLastSlice><SlicesUri><vector></vector>"
         "</SlicesUri>";
}

inline std::string DefaultSettings() {
  return "<Name></Name><Description></Description><ProtectedByPassword>0</ProtectedByPassword>"
         "<EncryptionAlgorithm><ArchiveEncryptionAlgorithm>ARCHIVE_ENCRYPTION_ALGORITHM_NONE"
         "</ArchiveEncryptionAlgorithm></EncryptionAlgorithm><CleanupRules>" +
         DefaultCleanupRules() + Traits("ArchiveManagement::DeleteSliceFilter") +
         "</CleanupRules><IsBackupToFile>0</IsBackupToFile><Attributes><map></map></Attributes>"
         "<EncryptionAlgorithmEx>0</EncryptionAlgorithmEx>";
}

// The fields of an archive information whose members are all default but its URI; `settingsVersion` as the
// start tag of "Settings" says it (it switches a writer not at 18).
inline std::string ArchiveInfoFields(const std::string& uri, const std::string& settingsVersion) {
  return "<ArchiveUri>" + uri + "</ArchiveUri><Type>1</Type><CreationTime>0</CreationTime><OwnerID></OwnerID>"
         "<OwnerName></OwnerName><MachineID></MachineID><MachineName></MachineName><InstanceID></InstanceID><Size>0"
         "</Size><DataSize>0</DataSize><SlicesNumber>0</SlicesNumber><Settings" + settingsVersion + ">" +
         DefaultSettings() + Traits("ArchiveManagement::ArchiveSettings") +
         "</Settings><DeduplicatedSize>0</DeduplicatedSize><LastSliceCreationTime>0</LastSliceCreationTime>"
         "<OriginalDataSize>0</OriginalDataSize><Attributes><map></map></Attributes><CompressedDataSize>0"
         "</CompressedDataSize><ForIndexingDataSize>0</ForIndexingDataSize><IsDeleted>0</IsDeleted><MediaIDs><vector>"
         "</vector></MediaIDs><ClusterID></ClusterID><ClusterName></ClusterName><ID>" + kZeroGuid + "</ID><LocationID>" +
         kZeroGuid + "</LocationID><IsImmutable>0</IsImmutable><LogicalSize>0</LogicalSize>";
}

}  // namespace archivewire
