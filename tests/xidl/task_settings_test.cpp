// The task execution settings, the task configurations that hold them and the slice description: only
// ever written, by the type check-in.
#include <gtest/gtest.h>

#include "family_host.h"
#include "xidl/archive_description_common.h"
#include "xidl/convert_to_vm_configuration_common.h"
#include "xidl/task_configurations_common.h"
#include "xidl/validate_via_run_vm_configuration_common.h"
#include "xidl/task_execution_common.h"

namespace {

using xidltest::Packet;
using xidltest::Traits;
using xidltest::Written;

std::string Version(bool tagged) { return tagged ? " version=\"1\"" : ""; }

std::string Period(const char* name, uint32_t type, uint32_t value, bool tagged) {
  return std::string("<") + name + Version(tagged) + "><PeriodType>" + std::to_string(type) + "</PeriodType><Value>" +
         std::to_string(value) + "</Value>" + Traits("Common::TimePeriod") + "</" + name + ">";
}

std::string Command(const char* name, bool tagged) {
  return std::string("<") + name + Version(tagged) +
         "><Command></Command><CommandArguments></CommandArguments><WorkingDirectory></WorkingDirectory>"
         "<WaitCommandComplete>1</WaitCommandComplete><ContinueOnCommandError>0</ContinueOnCommandError>" +
         Traits("DMS::TaskExecution::CommandLineConfiguration") + "</" + name + ">";
}

// The fields of each default setting, their nested elements tagged with version 1 when the writer stands
// elsewhere.
std::string ErrorFields(bool tagged) {
  return "<SilentMode>0</SilentMode><ReattemptOnError>1</ReattemptOnError>" +
         Period("ReattemptTimeFrame", 1, 30, tagged) + "<ReattemptsCount>10</ReattemptsCount><IgnoreErrors>0</IgnoreErrors>";
}
std::string FailureFields(bool tagged) {
  return "<RetryFailedTask>0</RetryFailedTask><RetryAttempts>1</RetryAttempts>" +
         Period("PeriodBetweenRetryAttempts", 3, 1, tagged);
}
std::string CommandsFields(bool tagged) {
  return "<UsePreCommand>0</UsePreCommand><UsePostCommand>0</UsePostCommand>" + Command("PreCommand", tagged) +
         Command("PostCommand", tagged);
}
std::string PerformanceFields(bool tagged) {
  return "<Priority>0</Priority><SpeedLimit" + Version(tagged) + "><Mode>0</Mode><Value>100</Value>" +
         Traits("DMS::TaskExecution::SpeedConfiguration") + "</SpeedLimit>";
}

// A nested setting under a writer at version 2: the element tagged 1, the elements inside it not.
std::string Nested(const char* name, const char* type, const std::string& fields) {
  return std::string("<") + name + " version=\"1\">" + fields + Traits(std::string("DMS::TaskExecution::") + type) +
         "</" + name + ">";
}

TEST(TaskExecution, DefaultSettings) {
  for (uint64_t version : {uint64_t{0}, uint64_t{1}, uint64_t{2}}) {
    SCOPED_TRACE(version);
    const bool tagged = version != 1;
    using namespace DMS::TaskExecution;
    EXPECT_EQ(Written([](auto& w) { WriteErrorConfiguration(w, ErrorConfiguration{}); }, version),
              Packet(ErrorFields(tagged)));
    EXPECT_EQ(Written([](auto& w) { WriteTaskFailureHandlingConfiguration(w, TaskFailureHandlingConfiguration{}); },
                      version),
              Packet(FailureFields(tagged)));
    EXPECT_EQ(Written([](auto& w) { WritePrePostCommandsConfiguration(w, PrePostCommandsConfiguration{}); }, version),
              Packet(CommandsFields(tagged)));
    EXPECT_EQ(Written([](auto& w) { WritePerformanceConfiguration(w, PerformanceConfiguration{}); }, version),
              Packet(PerformanceFields(tagged)));
  }
  // Nothing is rejected or replaced.
  DMS::TaskExecution::PerformanceConfiguration performance;
  performance.Priority = 255;
  performance.SpeedLimit.Mode = 4294967295u;
  EXPECT_EQ(Written([&](auto& w) { DMS::TaskExecution::WritePerformanceConfiguration(w, performance); }, 1),
            Packet("<Priority>255</Priority><SpeedLimit><Mode>4294967295</Mode><Value>100</Value>" +
                   Traits("DMS::TaskExecution::SpeedConfiguration") + "</SpeedLimit>"));
}

TEST(TaskConfigurations, DefaultsUnderTheirVersions) {
  const std::string shared = Nested("ErrorHandling", "ErrorConfiguration", ErrorFields(false)) +
                             Nested("TaskFailureHandling", "TaskFailureHandlingConfiguration", FailureFields(false)) +
                             Nested("PrePostCommands", "PrePostCommandsConfiguration", CommandsFields(false));
  const std::string performance = Nested("Performance", "PerformanceConfiguration", PerformanceFields(false));
  // Written under version 2 the replication settings tag only their four nested elements.
  EXPECT_EQ(Written([](auto& w) { DMS::Replicate::WriteReplicateConfig(w, DMS::Replicate::ReplicateConfig{}); }, 2),
            Packet("<CatalogingType>0</CatalogingType><WeeklyBackupDay>0</WeeklyBackupDay><Type></Type>" + performance +
                   shared));
  EXPECT_EQ(Written([](auto& w) { DMS::Cleanup::WriteCleanupConfig(w, DMS::Cleanup::CleanupConfig{}); }, 2),
            Packet("<WeeklyBackupDay>0</WeeklyBackupDay>" + shared));
  EXPECT_EQ(Written([](auto& w) {
              Virtualization::ConvertToVM::WriteConvertConfiguration(w, Virtualization::ConvertToVM::ConvertConfiguration{});
            }, 2),
            Packet("<Priority>0</Priority>" + shared));
  EXPECT_EQ(Written([](auto& w) {
              DMS::Validation::WriteValidateConfiguration(w, DMS::Validation::ValidateConfiguration{});
            }, 2),
            Packet("<Type></Type>" + performance + shared));
  EXPECT_EQ(Written([](auto& w) {
              Virtualization::ValidateViaRunVM::WriteValidateConfiguration(
                  w, Virtualization::ValidateViaRunVM::ValidateConfiguration{});
            }, 2),
            Packet("<Type></Type>" + Period("ConvertToVMTimeut", 4, 0, true) + shared));
  // At version 1 nothing carries a version.
  std::string untagged = "<WeeklyBackupDay>0</WeeklyBackupDay>" + shared;
  for (size_t at; (at = untagged.find(" version=\"1\"")) != std::string::npos;) untagged.erase(at, 12);
  EXPECT_EQ(Written([](auto& w) { DMS::Cleanup::WriteCleanupConfig(w, DMS::Cleanup::CleanupConfig{}); }, 1),
            Packet(untagged));
}

TEST(TaskConfigurations, TraitLists) {
  const std::pair<const TypeTraitsList& (*)(), const char*> lists[] = {
      {&DMS::TaskExecution::GetErrorConfigurationTraits, "DMS::TaskExecution::ErrorConfiguration"},
      {&DMS::TaskExecution::GetCommandLineConfigurationTraits, "DMS::TaskExecution::CommandLineConfiguration"},
      {&DMS::TaskExecution::GetPrePostCommandsConfigurationTraits, "DMS::TaskExecution::PrePostCommandsConfiguration"},
      {&DMS::TaskExecution::GetTaskFailureHandlingConfigurationTraits,
       "DMS::TaskExecution::TaskFailureHandlingConfiguration"},
      {&DMS::TaskExecution::GetSpeedConfigurationTraits, "DMS::TaskExecution::SpeedConfiguration"},
      {&DMS::TaskExecution::GetPerformanceConfigurationTraits, "DMS::TaskExecution::PerformanceConfiguration"},
      {&DMS::Cleanup::GetCleanupConfigTraits, "DMS::Cleanup::CleanupConfig"},
      {&Virtualization::ConvertToVM::GetConvertConfigurationTraits, "Virtualization::ConvertToVM::ConvertConfiguration"},
      {&DMS::Replicate::GetReplicateConfigTraits, "DMS::Replicate::ReplicateConfig"},
      {&DMS::Validation::GetValidateConfigurationTraits, "DMS::Validation::ValidateConfiguration"},
      {&Virtualization::ValidateViaRunVM::GetValidateConfigurationTraits,
       "Virtualization::ValidateViaRunVM::ValidateConfiguration"},
      {&ArchiveManagement::GetSliceDescriptionTraits, "ArchiveManagement::SliceDescription"},
  };
  for (const auto& [accessor, name] : lists) {
    SCOPED_TRACE(name);
    xidltest::ExpectTypeTraits(accessor, name);
  }
}

// A stage description's slices are items under version 1 with the slice description's traits; its
// location and archive switch to their own versions.
TEST(SliceDescription, StageDescriptionNestsItsParts) {
  xidltest::ExpectTypeTraits(&ArchiveManagement::GetStageDescriptionTraits, "ArchiveManagement::StageDescription");
  ArchiveManagement::StageDescription stage;
  EXPECT_NE(Written([&](auto& w) { ArchiveManagement::WriteStageDescription(w, stage); })
                .find("<ArchiveKey></ArchiveKey><Slices><vector></vector></Slices>"),
            std::string::npos);
  stage.Slices.resize(1);
  stage.Slices[0].StreamName = u"st";
  const std::string packet = Written([&](auto& w) { ArchiveManagement::WriteStageDescription(w, stage); }, 18);
  EXPECT_EQ(packet.find("<LocationInfo version=\"12\">"), xidltest::Packet("").find("</XML_SERIALIZER>")) << packet;
  EXPECT_NE(packet.find("<CompressionLevel>3</CompressionLevel>"), std::string::npos);
  EXPECT_NE(packet.find("<LocationVersion><optional_type><is_null>0</is_null><value>2</value></optional_type>"),
            std::string::npos);
  EXPECT_NE(packet.find("<LocationCredentials version=\"1\"><UserName></UserName>"), std::string::npos);
  EXPECT_NE(packet.find("<ArchiveInfo><ArchiveUri></ArchiveUri><Type>1</Type>"), std::string::npos);
  EXPECT_NE(packet.find("<Slices><vector><item version=\"1\"><SliceInfo version=\"18\"><SliceUri>"), std::string::npos) << packet;
  EXPECT_NE(packet.find("<StreamName>st</StreamName>" + Traits("ArchiveManagement::SliceDescription") +
                        "</item></vector></Slices>"),
            std::string::npos);
}

TEST(SliceDescription, SliceInfoSwitchesToTheArchiveVersion) {
  ArchiveManagement::SliceDescription description;
  description.SliceInfo.SliceUri = u"bsp://s";
  description.SliceKey = u"k";
  for (uint64_t version : {uint64_t{1}, uint64_t{18}}) {
    SCOPED_TRACE(version);
    const std::string packet = Written([&](auto& w) { ArchiveManagement::WriteSliceDescription(w, description); }, version);
    const std::string head = version == 18 ? "<SliceInfo><SliceUri>bsp://s</SliceUri>"
                                           : "<SliceInfo version=\"18\"><SliceUri>bsp://s</SliceUri>";
    EXPECT_EQ(packet.find(head), xidltest::Packet("").find("</XML_SERIALIZER>")) << packet;
    const std::string tail = Traits("ArchiveManagement::SliceInfo") + "</SliceInfo><SliceKey>k</SliceKey><StreamName>"
                             "</StreamName>";
    EXPECT_NE(packet.find(tail), std::string::npos) << packet;
  }
}

}  // namespace
