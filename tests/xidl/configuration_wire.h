#pragma once
// Default configuration records as packets hold them inside a record written at the configuration
// module's version 55 (their nested records need not switch, their logons and periods switch to 1, their
// times of day to the schedule module's 7), written out by hand for the tests of the families that send them.
#include <string>

#include "family_host.h"

namespace configwire {

// One nested record: its fields, then the trait list of its configuration type. A record written from another
// module's version switches to 55 and says so: `attributes` is then kAt55.
inline const std::string kAt55 = " version=\"55\"";
inline std::string Section(const std::string& element, const std::string& type, const std::string& fields,
                           const std::string& attributes = "") {
  return "<" + element + attributes + ">" + fields + xidltest::Traits("ConfigurationManagement::" + type) + "</" +
         element + ">";
}

// A logon: its own module's version 1, the two texts as written (in the clear), its trait list.
inline std::string Logon(const std::string& element, const std::string& user, const std::string& password) {
  return "<" + element + " version=\"1\"><UserName>" + user + "</UserName><Password>" + password + "</Password>" +
         xidltest::Traits("AccessManagement::Logon") + "</" + element + ">";
}
inline std::string DefaultLogon(const std::string& element) { return Logon(element, "", ""); }

// A time period: its own module's version 1 and its trait list.
inline std::string Period(const std::string& element, int type, int value) {
  return "<" + element + " version=\"1\"><PeriodType>" + std::to_string(type) + "</PeriodType><Value>" +
         std::to_string(value) + "</Value>" + xidltest::Traits("Common::TimePeriod") + "</" + element + ">";
}

// An absent optional: the flag only, no value.
inline std::string Null(const std::string& element) {
  return "<" + element + "><optional_type><is_null>1</is_null></optional_type></" + element + ">";
}

// An empty container field in its wrapper ("vector" or "list").
inline std::string Empty(const std::string& element, const std::string& wrapper = "vector") {
  return "<" + element + "><" + wrapper + "></" + wrapper + "></" + element + ">";
}

inline std::string DefaultTraceFields() {
  return "<TraceState>0</TraceState><TraceLevel>3</TraceLevel><IsGlobalConfigurationUsed>1</IsGlobalConfigurationUsed>";
}

inline std::string DefaultCommonNotifyFields() {
  return "<Notify>0</Notify><Commands>0</Commands><Target></Target><CumulativeReport>0</CumulativeReport>"
         "<CumulativeReportTimeout>720</CumulativeReportTimeout>";
}

// An error-handling record; its holders start some of its numbers elsewhere than its own defaults.
inline std::string ErrorFields(bool silent, int periodType, int periodValue, int attempts) {
  return std::string("<SilentMode>") + (silent ? "1" : "0") + "</SilentMode><ReattemptOnError>1</ReattemptOnError>" +
         Period("ReattemptTimeFrame", periodType, periodValue) + "<ReattemptsCount>" + std::to_string(attempts) +
         "</ReattemptsCount><IgnoreErrors>1</IgnoreErrors>";
}

inline std::string DefaultErrorFields() { return ErrorFields(false, 1, 30, 30); }

inline std::string DefaultEmailFields() {
  return Section("CommonNotify", "CommonNotifyConfiguration", DefaultCommonNotifyFields()) +
         "<From></From><LogOnToIncoming>0</LogOnToIncoming><IncomingServerAddress></IncomingServerAddress>"
         "<IncomingServerPort>110</IncomingServerPort>" + DefaultLogon("IncomingServerLogon") +
         "<UseSpecifiedOutgoing>0</UseSpecifiedOutgoing><OutgoingServerAddress></OutgoingServerAddress>"
         "<OutgoingServerPort>25</OutgoingServerPort>" + DefaultLogon("OutgoingServerLogon") +
         "<Encryption>0</Encryption><Subject></Subject>" +
         Section("RetryConfiguration", "ErrorConfiguration", DefaultErrorFields()) +
         "<EmailServiceProvider>0</EmailServiceProvider>";
}

inline std::string DefaultCommandFields() {
  return "<Command></Command><CommandArguments></CommandArguments><WorkingDirectory></WorkingDirectory>"
         "<WaitCommandComplete>1</WaitCommandComplete><ContinueOnCommandError>0</ContinueOnCommandError>";
}

inline std::string DefaultSnmpTraceFields() {
  return Section("CommonTrace", "TraceConfiguration", DefaultTraceFields()) + "<Address></Address><Community></Community>";
}

inline std::string DefaultNotificationFields() {
  return Section("Winpopup", "CommonNotifyConfiguration", DefaultCommonNotifyFields()) +
         Section("Email", "EmailNotifyConfiguration", DefaultEmailFields());
}

inline std::string DefaultPrePostCommandFields() {
  return Section("PreCommands", "CommandConfiguration", DefaultCommandFields()) +
         "<UseDefaultCommands>1</UseDefaultCommands>" +
         Section("PostCommands", "CommandConfiguration", DefaultCommandFields()) +
         "<UsePreCommands>0</UsePreCommands><UsePostCommands>0</UsePostCommands>";
}

// The sections that backup and restore configurations share, each in its element.
inline std::string DefaultEventTrace() {
  return Section("EventTrace", "EventTraceConfiguration",
                 Section("WindowsEventLog", "TraceConfiguration", DefaultTraceFields()) +
                     Section("Snmp", "SnmpTraceConfiguration", DefaultSnmpTraceFields()));
}

inline std::string DefaultNotification() {
  return Section("Notification", "NotificationConfiguration", DefaultNotificationFields());
}

inline std::string DefaultPrePostCommands(const std::string& element) {
  return Section(element, "PrePostCommandConfiguration", DefaultPrePostCommandFields());
}

inline std::string DefaultFtpConfiguration() {
  return Section("FtpConfiguration", "FtpConnectionConfiguration",
                 "<ConnectionMode>0</ConnectionMode><ServerCommandPort>21</ServerCommandPort>");
}

inline std::string DefaultArchiveProtectionFields() {
  return "<UsePassword>0</UsePassword><Algorithm>3</Algorithm>" + DefaultLogon("PasswordUrl") +
         Null("PreviousPasswordUrl") + DefaultLogon("CentralizedPasswordID");
}

inline std::string DefaultVolumeFields() {
  return "<UseMultiVolumeSnapshot>1</UseMultiVolumeSnapshot><UseVolumeShadowService>1</UseVolumeShadowService>"
         "<UseNativeVssProvider>0</UseNativeVssProvider><UseVssFlags>16</UseVssFlags><ForceVssFullBackup>0"
         "</ForceVssFullBackup><ForceDisableImplicitExclusions>0</ForceDisableImplicitExclusions>"
         "<UseAllVssWritersExceptDisabled>0</UseAllVssWritersExceptDisabled>";
}

inline std::string DefaultTapeFields() {
  return "<TapeSet></TapeSet><OverwriteDataOnTape>0</OverwriteDataOnTape><PreserveTapesPosition>1"
         "</PreserveTapesPosition>" + Empty("Devices") + Null("Multistreaming") + Null("Multiplexing");
}

inline std::string DefaultFileSecurity(const std::string& element) {
  return Section(element, "FileSecurityConfiguration", "<PreserveSecuritySettings>1</PreserveSecuritySettings>");
}

inline std::string Speed(const std::string& element) {
  return Section(element, "SpeedConfiguration", "<Mode>0</Mode><Value>100</Value>");
}

inline std::string Priority(const std::string& element, int priority) {
  return Section(element, "PriorityConfiguration", "<Priority>" + std::to_string(priority) + "</Priority>");
}

// How many backups may run at once; an absent number writes the flag only.
inline std::string SimultaneousBackups(const std::string& element, bool limited) {
  return Section(element, "SimultaneousBackupsConfiguration",
                 limited ? "<SimultaneousBackupsNumber><optional_type><is_null>0</is_null><value>2</value>"
                           "</optional_type></SimultaneousBackupsNumber>"
                         : Null("SimultaneousBackupsNumber"));
}

// The ten sections of a default restore configuration.
inline std::string DefaultRestoreFields() {
  return DefaultEventTrace() + DefaultNotification() + DefaultPrePostCommands("PrePostCommands") +
         Priority("RestorePriority", 3) +
         DefaultFileSecurity("FilesSecurity") + Section("ErrorHandling", "ErrorConfiguration", DefaultErrorFields()) +
         Section("Additional", "AdditionalRestoreConfiguration",
                 "<SetCurrentDateTime>0</SetCurrentDateTime><ValidateBackupBefore>0</ValidateBackupBefore>"
                 "<CheckFileSystemAfter>0</CheckFileSystemAfter><ChangeSIDAfter>0</ChangeSIDAfter>"
                 "<SilentReboot>0</SilentReboot><RebootAfterOperation>0</RebootAfterOperation>"
                 "<RunBareMetalRestoreTask>1</RunBareMetalRestoreTask>" +
                     DefaultFtpConfiguration() +
                     "<RestoreMountPointContent>0</RestoreMountPointContent><IncrementalRollback>1</IncrementalRollback>") +
         Section("VMPowerManagement", "VMPowerManagementConfiguration",
                 "<PowerOffBeforeStart>1</PowerOffBeforeStart><PowerOnAfterFinish>0</PowerOnAfterFinish>") +
         Section("DiskRestore", "DiskRestoreConfiguration", "<EnableResizeFromTapes>0</EnableResizeFromTapes>") +
         Section("FileRestore", "FileRestoreConfiguration",
                 "<EnablePreloadingForTapes>0</EnablePreloadingForTapes><PreloadingPathForTapes></PreloadingPathForTapes>");
}

// A time of day in its element: the schedule module's version 7 and its trait list.
inline std::string Midnight(const std::string& element) {
  return "<" + element + " version=\"7\"><Second>0</Second><Minute>0</Minute><Hour>0</Hour>" +
         xidltest::Traits("ScheduleManagement::TimeOfDay") + "</" + element + ">";
}

inline std::string DefaultDiskBackupFields() {
  return "<SectorBySector>0</SectorBySector><CacheFSMeta>0</CacheFSMeta>" + Empty("ApplicationsToProtect") +
         "<Express>1</Express>" + Null("ForensicData") +
         Section("OneClickRecovery", "OneClickRecoveryConfiguration", "<Enabled>0</Enabled>" + Null("Credentials")) +
         Section("RebootSysinfo", "RebootSysinfoConfiguration",
                 "<IsEnabled>0</IsEnabled><LocationKind>0</LocationKind><LocationUri></LocationUri>"
                 "<LocationStrid></LocationStrid><RelativePath></RelativePath>" +
                     DefaultLogon("LocationCredentials"));
}

inline std::string DefaultAdditionalBackupFields() {
  return "<OverwriteDataOnTape>0</OverwriteDataOnTape><AskForFirstMedia>0</AskForFirstMedia><ResetArchiveBit>0"
         "</ResetArchiveBit><SyntheticBackup>0</SyntheticBackup><WakeOnLan>0</WakeOnLan><DismountMedia>0"
         "</DismountMedia><MediaSelectionRule>128</MediaSelectionRule><DisableDedupeAtSource>0"
         "</DisableDedupeAtSource><RebootAfterOperation>0</RebootAfterOperation><DeleteOldSlicesDuringBackup>0"
         "</DeleteOldSlicesDuringBackup>" + DefaultFtpConfiguration() +
         "<SaveSoftwareRaidConfiguration>1</SaveSoftwareRaidConfiguration><BackupMountPointContent>0"
         "</BackupMountPointContent>" + Null("MediaEjectingRules") +
         "<FixedDriveBehaviorOnRemovable>1</FixedDriveBehaviorOnRemovable><PreserveTapesPosition>1"
         "</PreserveTapesPosition><WeeklyBackupDay>1</WeeklyBackupDay><BackupConsolidation>0</BackupConsolidation>"
         "<BackupValidation>0</BackupValidation><InheritArchiveSecurity>0</InheritArchiveSecurity>";
}

inline std::string DefaultDisasterRecoveryPlanFields() {
  return "<IsEnabled>0</IsEnabled>" + Section("Email", "EmailNotifyConfiguration", DefaultEmailFields()) +
         "<SaveToFile>0</SaveToFile><DrpFilePath></DrpFilePath>" + DefaultLogon("FileLocationCredentials");
}

inline std::string DefaultVMBackupFields() {
  return Section("Snapshot", "VMSnapshotConfiguration",
                 Section("RetryConfiguration", "ErrorConfiguration", ErrorFields(false, 2, 5, 3)) +
                     "<Quiesce>1</Quiesce><ConsistencyPolicy>2</ConsistencyPolicy>") +
         "<WithHWSnapshot>0</WithHWSnapshot><MaxNumberOfSnapshots>3</MaxNumberOfSnapshots>"
         "<UnsupportedDiskBehavour>0</UnsupportedDiskBehavour>";
}

// The 38 members of a default backup configuration, in their order: the priority starts at 2 here and the
// centralized simultaneous backups without a number, unlike those types' own defaults.
inline std::string DefaultBackupFields() {
  return DefaultEventTrace() + DefaultNotification() +
         Section("ArchiveProtection", "ArchiveProtectionConfiguration", DefaultArchiveProtectionFields()) +
         DefaultPrePostCommands("PrePostCommands") + DefaultPrePostCommands("PrePostDataCommands") +
         Section("FileLevelBackupSnapshot", "FileLevelBackupSnapshotConfiguration", "<Mode>1</Mode>") +
         Section("Volumes", "VolumeConfiguration", DefaultVolumeFields()) +
         Section("CompressionLevel", "CompressionLevelConfiguration", "<Level>1</Level>") +
         Priority("BackupPriority", 2) + Speed("DiskSpeed") + Speed("NetworkSpeed") +
         Section("IncrementalBackup", "IncrementalBackupConfiguration", "<FastBackup>1</FastBackup><CbtUsage>1</CbtUsage>") +
         Section("ArchiveSplitting", "ArchiveSplittingConfiguration", "<SplitSize>9223372036854775807</SplitSize>") +
         Section("FilesSecurity", "ArchiveFileSecurityConfiguration",
                 DefaultFileSecurity("CommonSecurityConfiguration") + "<StoreAsDecrypted>0</StoreAsDecrypted>") +
         Section("MediaConfiguration", "MediaComponentsConfiguration", Empty("Components", "list")) +
         Section("ErrorHandling", "BackupErrorConfiguration",
                 Section("CommonErrorHandling", "ErrorConfiguration", ErrorFields(true, 1, 30, 30)) +
                     "<IgnoreBadSectors>0</IgnoreBadSectors>") +
         Section("IntermediateLocation", "IntermediateLocationConfiguration",
                 "<UseDualDestination>0</UseDualDestination><Path></Path><DeleteWhen>0</DeleteWhen>" +
                     DefaultLogon("LocationCredentials") + "<DualDestinationType>0</DualDestinationType>") +
         Section("TaskStartConditions", "SchedulerTaskStartConditions",
                 "<WaitUntilMet>1</WaitUntilMet><RunAnyway>0</RunAnyway>" + Period("RunAnywayAfterPeriod", 3, 1)) +
         Section("TaskFailureHandling", "SchedulerTaskFailureHandling",
                 "<ContinueExecuting>1</ContinueExecuting><RetryFailedTask>0</RetryFailedTask><RetryAttempts>1"
                 "</RetryAttempts>" + Period("PeriodBetweenRetryAttempts", 3, 1)) +
         Section("Exclusions", "ExclusionsInfo",
                 "<ExcludeHidden>0</ExcludeHidden><ExcludeSystem>0</ExcludeSystem>" + Empty("ExclusionMasks") +
                     Empty("InclusionMasks")) +
         Section("Additional", "AdditionalBackupConfiguration", DefaultAdditionalBackupFields()) +
         Section("SnapshotStorage", "SnapshotStorageConfiguration",
                 "<StoragePath></StoragePath><AbsoluteSize>0</AbsoluteSize><RelativeSize>20</RelativeSize>"
                 "<CacheDriveMinimumFreeSpaceBytes>18446744073709551615</CacheDriveMinimumFreeSpaceBytes>") +
         Section("LvmSnapshots", "LvmSnapshotsConfiguration", "<UseLvmSnapshots>0</UseLvmSnapshots>") +
         SimultaneousBackups("SimultaneousBackups", true) +
         Section("DisasterRecoveryPlan", "DisasterRecoveryPlanConfiguration", DefaultDisasterRecoveryPlanFields()) +
         Section("BackupCataloging", "BackupCatalogingConfiguration", "<IsEnabled>0</IsEnabled>") +
         Section("DiskBackup", "DiskBackupConfiguration", DefaultDiskBackupFields()) +
         SimultaneousBackups("CentralizedSimultaneousBackups", false) +
         Section("VMBackup", "VMBackupConfiguration", DefaultVMBackupFields()) +
         Section("YolmBackup", "YolmBackupConfiguration", "<MsSqlTruncateLogs>1</MsSqlTruncateLogs>") +
         Section("Alerts", "AlertsConfiguration",
                 Section("NoBackupForXDays", "NoBackupForXDaysAlert", "<Enabled>0</Enabled><Days>5</Days>")) +
         "<ArchiveFormat>2</ArchiveFormat>" + Section("Tapes", "TapeBackupConfiguration", DefaultTapeFields()) +
         Section("Scheduling", "SchedulingConfiguration", "<Type>2</Type>" + Period("DistributedByTimeConfiguration", 2, 30)) +
         "<Notarized>0</Notarized>" +
         Section("TaskExecutionWindow", "TaskExecutionWindowConfiguration",
                 "<Mode>0</Mode>" + Midnight("StartTime") + "<IntervalInSeconds>0</IntervalInSeconds>") +
         Section("TaskExecutionWindowEx", "TaskExecutionWindowConfigurationEx",
                 "<Enabled>0</Enabled>" + Empty("Presets") + Empty("Timetable")) +
         Null("Cdp");
}

}  // namespace configwire
