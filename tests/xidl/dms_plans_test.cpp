// The archive-maintenance plan types and the activity types: only ever written, by the type check-in.
#include <gtest/gtest.h>

#include "core/common/text.h"
#include "enterprise/serialize/whole_containers.h"
#include "family_host.h"
#include "support/openssl_obscurer.h"
#include "xidl/activity_common.h"
#include "xidl/dms_common.h"

namespace {

using xidltest::Packet;
using xidltest::Traits;
using xidltest::Written;

const std::string kObscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";

std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }

std::string Logon(const std::string& name, const std::string& user = "", const std::string& password = "") {
  return "<" + name + " version=\"1\"><UserName>" + user + "</UserName><Password>" + password + "</Password>" +
         Traits("AccessManagement::Logon") + "</" + name + ">";
}

std::string Password(const std::string& name, const std::u16string& plain) {
  return "<" + name + ">" + Obscured(plain) + kObscuredTrait + "</" + name + ">";
}

TEST(DmsPlans, TraitLists) {
  const std::pair<const TypeTraitsList& (*)(), const char*> lists[] = {
      {&DMS::GetValidationParametersTraits, "DMS::ValidationParameters"},
      {&DMS::GetValidationPlanTraits, "DMS::ValidationPlan"},
      {&DMS::GetExportPlanTraits, "DMS::ExportPlan"},
      {&DMS::GetDeleteSlicesPlanTraits, "DMS::DeleteSlicesPlan"},
      {&DMS::GetConsolidatePlanTraits, "DMS::ConsolidatePlan"},
      {&DMS::GetDeleteArchivesPlanTraits, "DMS::DeleteArchivesPlan"},
      {&DMS::GetDeleteSlicesByFilterPlanTraits, "DMS::DeleteSlicesByFilterPlan"},
      {&DMS::GetDeleteSlicesByFilter2PlanTraits, "DMS::DeleteSlicesByFilter2Plan"},
      {&DMS::GetConvertToFullPlanTraits, "DMS::ConvertToFullPlan"},
      {&DMS::GetArchiveEventInfoTraits, "DMS::ArchiveEventInfo"},
      {&Tol::GetActivityOriginTraits, "Tol::ActivityOrigin"},
      {&Tol::GetActivityTimePeriodTraits, "Tol::ActivityTimePeriod"},
  };
  for (const auto& [accessor, name] : lists) {
    SCOPED_TRACE(name);
    xidltest::ExpectTypeTraits(accessor, name);
  }
}

// Passwords go out obscured, even empty ones, and only their elements carry the "Obscured" trait.
TEST(DmsPlans, PasswordsCredentialsAndLists) {
  DMS::DeleteSlicesPlan slices;
  slices.DeleteSlicesTargets = {u"bsp://a", u"bsp://b"};
  slices.ArchivePassword = u"p\u00E4ss";
  slices.LocationCredentials = {u"u", u"p"};
  slices.ArchiveName = u"n";
  EXPECT_EQ(Written([&](auto& w) { DMS::WriteDeleteSlicesPlan(w, slices); }),
            Packet("<DeleteSlicesTargets><vector><item>bsp://a</item><item>bsp://b</item></vector>"
                   "</DeleteSlicesTargets>" + Password("ArchivePassword", u"p\u00E4ss") +
                   Logon("LocationCredentials", "u", "p") + "<ConsolidateBackup>1</ConsolidateBackup>"
                   "<ArchiveName>n</ArchiveName>"));
  EXPECT_EQ(Written([](auto& w) { DMS::WriteConvertToFullPlan(w, DMS::ConvertToFullPlan{}); }),
            Packet("<Targets><vector></vector></Targets>" + Password("ArchivePassword", u"") +
                   Logon("LocationCredentials")));
  // Written at version 1 the credentials switch nothing.
  EXPECT_EQ(Written([](auto& w) { DMS::WriteDeleteArchivesPlan(w, DMS::DeleteArchivesPlan{}); }, 1),
            Packet("<ArchivesUri><vector></vector></ArchivesUri><LocationCredentials><UserName></UserName><Password>"
                   "</Password>" + Traits("AccessManagement::Logon") + "</LocationCredentials>"));
}

TEST(DmsPlans, ArchiveValuesUnderTheirOwnVersion) {
  DMS::ConsolidatePlan consolidate;
  consolidate.TargetUri = u"t";
  consolidate.Options.ConsolidationMode = 2;
  EXPECT_EQ(Written([&](auto& w) { DMS::WriteConsolidatePlan(w, consolidate); }, 7),
            Packet("<TargetUri>t</TargetUri>" + Password("ArchivePassword", u"") + Logon("LocationCredentials") +
                   "<Options version=\"18\"><ConsolidationMode>2</ConsolidationMode>" +
                   Traits("ArchiveManagement::ConsolidateOptions") + "</Options>"));
  const std::string filter2 = Written([](auto& w) { DMS::WriteDeleteSlicesByFilter2Plan(w, DMS::DeleteSlicesByFilter2Plan{}); });
  EXPECT_NE(filter2.find("<Filter version=\"18\"><BackupSetTraitsList><optional_type><is_null>1</is_null>"
                         "</optional_type></BackupSetTraitsList>" + Traits("ArchiveManagement::DeleteSliceFilter2") +
                         "</Filter>"),
            std::string::npos)
      << filter2;
  const std::string filter = Written([](auto& w) { DMS::WriteDeleteSlicesByFilterPlan(w, DMS::DeleteSlicesByFilterPlan{}); });
  EXPECT_NE(filter.find("<Filter version=\"18\"><SliceAge version=\"1\"><PeriodType>4</PeriodType>"), std::string::npos);
  EXPECT_NE(filter.find("<KeepLastSlice>1</KeepLastSlice>"), std::string::npos);
}

// Configuration values switch to version 55, the validation parameters to the module's 7.
TEST(DmsPlans, ValidationAndExport) {
  const std::string speed = "<SpeedLimit version=\"55\"><Mode>0</Mode><Value>100</Value>" +
                            Traits("ConfigurationManagement::SpeedConfiguration") + "</SpeedLimit><AutoRepair>0</AutoRepair>";
  EXPECT_EQ(Written([](auto& w) { DMS::WriteValidationParameters(w, DMS::ValidationParameters{}); }), Packet(speed));
  const std::string plan = "<ValidationTargets><vector></vector></ValidationTargets>" + Password("ArchivePassword", u"") +
                           Logon("LocationCredentials") + "<Parameters%s>" + speed +
                           Traits("DMS::ValidationParameters") + "</Parameters><ArchiveName></ArchiveName>";
  for (uint64_t version : {uint64_t{0}, uint64_t{7}}) {
    SCOPED_TRACE(version);
    std::string expected = plan;
    expected.replace(expected.find("%s"), 2, version == 7 ? "" : " version=\"7\"");
    EXPECT_EQ(Written([](auto& w) { DMS::WriteValidationPlan(w, DMS::ValidationPlan{}); }, version), Packet(expected));
  }

  DMS::ExportPlan plan2;
  plan2.SourceArchivePassword = u"s";
  const std::string packet = Written([&](auto& w) { DMS::WriteExportPlan(w, plan2); }, 7);
  EXPECT_NE(packet.find("<Sources><vector></vector></Sources>" + Logon("SourceLocationCredential") +
                        Password("SourceArchivePassword", u"s") + "<TargetLocationUri></TargetLocationUri>" +
                        Logon("TargetLocationCredential") + Password("TargetArchivePassword", u"") +
                        "<TargetArchiveSettings version=\"18\"><Name></Name>"),
            std::string::npos)
      << packet;
  EXPECT_NE(packet.find("<CatalogingConfiguration version=\"55\"><IsEnabled>0</IsEnabled>" +
                        Traits("ConfigurationManagement::BackupCatalogingConfiguration") +
                        "</CatalogingConfiguration><BackupOptions><optional_type><is_null>1</is_null></optional_type>"
                        "</BackupOptions>"),
            std::string::npos)
      << packet;
}

TEST(DmsPlans, ArchiveEventInfoWritesArchiveCredentialsFirst) {
  DMS::ArchiveEventInfo info;
  info.Uri = u"bsp://x";
  info.LocationCredentials = {u"loc", u""};
  info.ArchiveCredentials = {u"arc", u""};
  info.Attributes = {{"plan", u"p"}, {"Plan", u"P"}};
  EXPECT_EQ(Written([&](auto& w) { DMS::WriteArchiveEventInfo(w, info); }),
            Packet("<Uri>bsp://x</Uri>" + Logon("ArchiveCredentials", "arc") + Logon("LocationCredentials", "loc") +
                   "<Attributes><map><item><first>Plan</first><second>P</second></item><item><first>plan</first>"
                   "<second>p</second></item></map></Attributes>"));
  // A container-aware serializer gets the map whole, one element per key.
  serialize_test::WholeContainers whole;
  DMS::WriteArchiveEventInfo(whole, info);
  EXPECT_EQ(whole.calls, std::vector<std::string>{"map:Attributes"});
  std::vector<uint8_t> bytes;
  whole.inner.GetData(bytes);
  const std::string packet(bytes.begin(), bytes.end());
  EXPECT_NE(packet.find("<whole><Plan>P</Plan><plan>p</plan></whole>"), std::string::npos) << packet;
}

TEST(ActivityTypes, TimesCarryTheirMeasure) {
  const std::string seconds = "<traits><trait  name=\"Measure\" type=\"StringValue\">seconds</trait></traits>";
  for (uint64_t version : {uint64_t{0}, uint64_t{1}, uint64_t{7}}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(Written([](auto& w) { Tol::WriteActivityTimePeriod(w, Tol::ActivityTimePeriod{0, -5, 9}); }, version),
              Packet("<CreationTime>0" + seconds + "</CreationTime><StartTime>-5" + seconds +
                     "</StartTime><FinishTime>9" + seconds + "</FinishTime>"));
    EXPECT_EQ(Written([](auto& w) { Tol::WriteActivityOrigin(w, Tol::ActivityOrigin{}); }, version),
              Packet("<ParentProcess>00000000-0000-0000-0000-000000000000</ParentProcess><ParentActivity>"
                     "00000000-0000-0000-0000-000000000000</ParentActivity>"));
  }
}

}  // namespace
