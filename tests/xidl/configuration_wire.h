#pragma once
// Default configuration records as packets hold them inside a record written at the configuration
// module's version 55 (their nested records need not switch, their logons and periods switch to 1),
// written out by hand for the tests of the families that send them.
#include <string>

#include "family_host.h"

namespace configwire {

// One nested record: its fields, then the trait list of its configuration type.
inline std::string Section(const std::string& element, const std::string& type, const std::string& fields) {
  return "<" + element + ">" + fields + xidltest::Traits("ConfigurationManagement::" + type) + "</" + element + ">";
}

inline std::string DefaultLogon(const std::string& element) {
  return "<" + element + " version=\"1\"><UserName></UserName><Password></Password>" +
         xidltest::Traits("AccessManagement::Logon") + "</" + element + ">";
}

inline std::string DefaultTraceFields() {
  return "<TraceState>0</TraceState><TraceLevel>3</TraceLevel><IsGlobalConfigurationUsed>1</IsGlobalConfigurationUsed>";
}

inline std::string DefaultCommonNotifyFields() {
  return "<Notify>0</Notify><Commands>0</Commands><Target></Target><CumulativeReport>0</CumulativeReport>"
         "<CumulativeReportTimeout>720</CumulativeReportTimeout>";
}

inline std::string DefaultErrorFields() {
  return "<SilentMode>0</SilentMode><ReattemptOnError>1</ReattemptOnError><ReattemptTimeFrame version=\"1\">"
         "<PeriodType>1</PeriodType><Value>30</Value>" + xidltest::Traits("Common::TimePeriod") +
         "</ReattemptTimeFrame><ReattemptsCount>30</ReattemptsCount><IgnoreErrors>1</IgnoreErrors>";
}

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

// The ten sections of a default restore configuration.
inline std::string DefaultRestoreFields() {
  return Section("EventTrace", "EventTraceConfiguration",
                 Section("WindowsEventLog", "TraceConfiguration", DefaultTraceFields()) +
                     Section("Snmp", "SnmpTraceConfiguration",
                             Section("CommonTrace", "TraceConfiguration", DefaultTraceFields()) +
                                 "<Address></Address><Community></Community>")) +
         Section("Notification", "NotificationConfiguration",
                 Section("Winpopup", "CommonNotifyConfiguration", DefaultCommonNotifyFields()) +
                     Section("Email", "EmailNotifyConfiguration", DefaultEmailFields())) +
         Section("PrePostCommands", "PrePostCommandConfiguration",
                 Section("PreCommands", "CommandConfiguration", DefaultCommandFields()) +
                     "<UseDefaultCommands>1</UseDefaultCommands>" +
                     Section("PostCommands", "CommandConfiguration", DefaultCommandFields()) +
                     "<UsePreCommands>0</UsePreCommands><UsePostCommands>0</UsePostCommands>") +
         Section("RestorePriority", "PriorityConfiguration", "<Priority>3</Priority>") +
         Section("FilesSecurity", "FileSecurityConfiguration", "<PreserveSecuritySettings>1</PreserveSecuritySettings>") +
         Section("ErrorHandling", "ErrorConfiguration", DefaultErrorFields()) +
         Section("Additional", "AdditionalRestoreConfiguration",
                 "<SetCurrentDateTime>0</SetCurrentDateTime><ValidateBackupBefore>0</ValidateBackupBefore>"
                 "<CheckFileSystemAfter>0</CheckFileSystemAfter><ChangeSIDAfter>0</ChangeSIDAfter>"
                 "<SilentReboot>0</SilentReboot><RebootAfterOperation>0</RebootAfterOperation>"
                 "<RunBareMetalRestoreTask>1</RunBareMetalRestoreTask>" +
                     Section("FtpConfiguration", "FtpConnectionConfiguration",
                             "<ConnectionMode>0</ConnectionMode><ServerCommandPort>21</ServerCommandPort>") +
                     "<RestoreMountPointContent>0</RestoreMountPointContent><IncrementalRollback>1</IncrementalRollback>") +
         Section("VMPowerManagement", "VMPowerManagementConfiguration",
                 "<PowerOffBeforeStart>1</PowerOffBeforeStart><PowerOnAfterFinish>0</PowerOnAfterFinish>") +
         Section("DiskRestore", "DiskRestoreConfiguration", "<EnableResizeFromTapes>0</EnableResizeFromTapes>") +
         Section("FileRestore", "FileRestoreConfiguration",
                 "<EnablePreloadingForTapes>0</EnablePreloadingForTapes><PreloadingPathForTapes></PreloadingPathForTapes>");
}

}  // namespace configwire
