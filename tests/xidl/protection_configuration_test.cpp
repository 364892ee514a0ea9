// The configuration manager (component 182) end to end through the library and the fake host, the
// configuration objects in their envelope, and the defaults of the configuration types.
#include <gtest/gtest.h>

#include <list>
#include <memory>

#include "configuration_wire.h"
#include "core/common/text.h"
#include "enterprise/serialize/whole_containers.h"
#include "envelope_text.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/protection_configuration_common.h"
#include "xidl/protection_configuration_types.h"

namespace {

using namespace ConfigurationManagement;
using Objects = std::list<std::shared_ptr<ConfigurationBase>>;
using xidltest::Traits;

struct Manager : xidltest::HostProxy<ConfigurationManager> {
  void Reply(const char* method, const std::string& body) {
    channel->Script(test::ReplyWith(test::ReplyPacket("ConfigurationManager", method, body)));
  }
};

const xidltest::EnvelopeText kConfiguration("ConfigurationBase");

// An object of the list: its envelope as an item; the kind's fields in "impl".
std::string Item(const std::string& envelope) { return "<item>" + envelope + "</item>"; }
std::string Envelope(uint32_t kind, const std::string& impl) { return Item(kConfiguration.Of(kind, impl)); }
std::string EmptyItem() { return Item(kConfiguration.Around("")); }

std::string Configuration(const std::string& items) {
  return "<configuration><list>" + items + "</list></configuration>";
}

TEST(ConfigurationManager, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&ConfigurationManager::GetConfiguration), 2u);
  EXPECT_EQ(SlotOf(&ConfigurationManager::SetConfiguration), 3u);
}

TEST(ConfigurationManager, RequestOfEveryMethod) {
  xidltest::ExpectRequests<ConfigurationManager>(
      {
          {1, "GetConfiguration", 1,
           [](ConfigurationManager& m) {
             Objects objects;
             return m.GetConfiguration({0, 8}, false, objects);
           },
           "<categories><list><item>0</item><item>8</item></list></categories><getDefault>0</getDefault>"
           "<configuration><list></list></configuration>"},
          // The caller's current list travels with the request.
          {1, "GetConfiguration", 1,
           [](ConfigurationManager& m) {
             auto zeft = std::make_shared<ZeftConfiguration>();
             zeft->WorkingDirectory = u"/var/z";
             Objects objects{zeft};
             return m.GetConfiguration({}, true, objects);
           },
           "<categories><list></list></categories><getDefault>1</getDefault>"
           "<configuration><list>" + Envelope(16, "<WorkingDirectory>/var/z</WorkingDirectory>") +
               "</list></configuration>"},
          {2, "SetConfiguration", 1, [](ConfigurationManager& m) { return m.SetConfiguration({}); },
           "<configuration><list></list></configuration>"},
          {2, "SetConfiguration", 1,
           [](ConfigurationManager& m) {
             auto wumo = std::make_shared<WumoConfiguration>();
             wumo->Category = 13;
             auto catalog = std::make_shared<CatalogConfiguration>();
             catalog->MaxSizePerArchive = 4096;
             return m.SetConfiguration({wumo, nullptr, catalog});
           },
           "<configuration><list>" +
               Envelope(13, "<Reporting version=\"55\"><IsEnabled>0</IsEnabled>" +
                                Traits("ConfigurationManagement::WumoReportingConfiguration") +
                                "</Reporting><Category>13</Category>") +
               EmptyItem() +
               Envelope(15, "<Enabled>1</Enabled><MaxSizePerArchive>4096</MaxSizePerArchive>") +
               "</list></configuration>"},
      });
}

// A reply's objects replace the caller's list, in reply order; the old objects are released.
TEST(ConfigurationManager, ReplyObjectsReplaceTheList) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  m.Reply("GetConfiguration",
          Configuration(Envelope(16, "<WorkingDirectory>w</WorkingDirectory>") +
                        Envelope(14, "<Category>17</Category>") +  // the fields decide the kind
                        EmptyItem() +
                        Envelope(12, "<DumpProcessorScriptToFile>1</DumpProcessorScriptToFile>")));
  auto old = std::make_shared<CatalogConfiguration>();
  Objects objects{old};
  EXPECT_EQ(m.api->GetConfiguration({16}, false, objects).GetCode(), 0u);
  EXPECT_EQ(old.use_count(), 1);
  ASSERT_EQ(objects.size(), 4u);
  auto it = objects.begin();
  auto* zeft = static_cast<ZeftConfiguration*>((*it)->Cast("PN23ConfigurationManagement17ZeftConfigurationE"));
  ASSERT_NE(zeft, nullptr);
  EXPECT_EQ(zeft->WorkingDirectory, u"w");
  ++it;
  ASSERT_NE((*it)->Cast("PN23ConfigurationManagement17WumoConfigurationE"), nullptr);
  EXPECT_EQ((*it)->GetKind(), 17u);
  EXPECT_EQ(*++it, nullptr);
  auto* disks = static_cast<DiskManagementConfiguration*>(
      (*++it)->Cast("PN23ConfigurationManagement27DiskManagementConfigurationE"));
  ASSERT_NE(disks, nullptr);
  EXPECT_TRUE(disks->DumpProcessorScriptToFile);
  EXPECT_FALSE(disks->LoadLocalComputer);
}

TEST(ConfigurationManager, RepliesThatLeaveTheListOrStopIt) {
  struct Case {
    const char* label;
    std::string body;
    size_t entries;  // -1: the caller's list as it was
  } cases[] = {
      {"no configuration: untouched", "", size_t(-1)},
      {"configuration without list: untouched", "<configuration></configuration>", size_t(-1)},
      {"empty list: emptied", Configuration(""), 0},
      {"another child ends the list",
       Configuration(Envelope(15, "") + Envelope(16, "") + "<other/>" + Envelope(15, "")), 2},
      {"reordered fields inside impl", Configuration(Envelope(15, "<MaxSizePerArchive>3</MaxSizePerArchive>"
                                                                  "<Enabled>0</Enabled>")),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Manager m;
    ASSERT_NE(m.api, nullptr);
    m.Reply("GetConfiguration", c.body);
    auto old = std::make_shared<ZeftConfiguration>();
    Objects objects{old};
    EXPECT_EQ(m.api->GetConfiguration({}, false, objects).GetCode(), 0u);
    if (c.entries == size_t(-1)) {
      ASSERT_EQ(objects.size(), 1u);
      EXPECT_EQ(objects.front(), old);
    } else {
      EXPECT_EQ(objects.size(), c.entries);
    }
  }
  Manager m;
  m.Reply("GetConfiguration",
          Configuration(Envelope(15, "<MaxSizePerArchive>3</MaxSizePerArchive><Enabled>0</Enabled>")));
  Objects objects;
  ASSERT_EQ(m.api->GetConfiguration({}, false, objects).GetCode(), 0u);
  auto* catalog = static_cast<CatalogConfiguration*>(
      objects.front()->Cast("PN23ConfigurationManagement20CatalogConfigurationE"));
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->MaxSizePerArchive, 3u);
  EXPECT_FALSE(catalog->Enabled);
}

// An object the reply cannot stand for is an empty entry, and the call's result stands: a kind without a
// class is reported and the next items are read; a known kind without "impl" ends the list after its empty
// entry; an envelope without a kind is an empty pointer, not reported.
TEST(ConfigurationManager, UnknownKindsAndMissingImplAreEmptyEntries) {
  struct Case {
    const char* label;
    std::string item;
    bool readsOn;
    bool reported;
  } cases[] = {
      {"alert kind has no branch", Envelope(9, ""), true, true},
      {"kind 10", Envelope(10, ""), true, true},
      {"kind 23", Envelope(23, ""), true, true},
      {"largest kind", Envelope(4294967295u, ""), true, true},
      {"known kind without impl", Item(kConfiguration.Around(kConfiguration.Tag(0))), false, false},
      {"impl without kind", Item(kConfiguration.Around(kConfiguration.Impl(""))), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Manager m;
    ASSERT_NE(m.api, nullptr);
    m.Reply("GetConfiguration", Configuration(Envelope(16, "") + c.item + Envelope(15, "")));
    Objects objects;
    testing::internal::CaptureStderr();
    const Common::Error result = m.api->GetConfiguration({}, false, objects);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.GetCode(), 0u);
    ASSERT_EQ(objects.size(), c.readsOn ? 3u : 2u);
    EXPECT_NE(objects.front(), nullptr);  // what was read before it stays
    EXPECT_EQ(*std::next(objects.begin()), nullptr);
    if (c.readsOn) {
      EXPECT_NE(objects.back(), nullptr);
    }
    EXPECT_EQ(report.find("Unknown polymorph type of Configuration!\", file "
                          "xidl/protection_configuration_common_polytypes, line 217") != std::string::npos,
              c.reported)
        << report;
  }
}

TEST(ConfigurationManager, ListsGoWholeToAContainerAwareSerializer) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  test::ChannelAnswer answer = test::ReplyWith(test::ReplyPacket("ConfigurationManager", "GetConfiguration", ""));
  answer.keepRequest = true;
  m.channel->Script(answer);
  Objects objects{std::make_shared<ZeftConfiguration>()};
  EXPECT_EQ(m.api->GetConfiguration({1, 2}, false, objects).GetCode(), 0u);
  ASSERT_EQ(m.channel->Kept().size(), 1u);
  serialize_test::WholeContainers whole;
  m.channel->Kept()[0]->Write(whole);
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"list:categories", "list:configuration"}));
}

TEST(ConfigurationManager, FailedReplyReadsNothing) {
  Manager m;
  auto old = std::make_shared<ZeftConfiguration>();
  Objects objects{old};
  xidltest::ExpectCallFailsWithTheReplyResult<ConfigurationManager>(
      m, "ConfigurationManager", "GetConfiguration", Configuration(Envelope(15, "")),
      [&objects](ConfigurationManager& api) { return api.GetConfiguration({}, false, objects); });
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects.front(), old);
}

// Every kind with a branch: a default object out and back gives an object of the same class and kind, whose
// packet is the same again.
TEST(ConfigurationEnvelope, EveryKindTravelsAndComesBack) {
  struct Kind {
    uint32_t kind;
    std::shared_ptr<ConfigurationBase> object;
    const char* cast;
  };
  auto wumo = [](uint32_t category) {
    auto w = std::make_shared<WumoConfiguration>();
    w->Category = category;
    return w;
  };
  const Kind kinds[] = {
      {0, std::make_shared<ProtectionConfiguration>(), "PN23ConfigurationManagement23ProtectionConfigurationE"},
      {1, std::make_shared<GeneralConfiguration>(), "PN23ConfigurationManagement20GeneralConfigurationE"},
      {2, std::make_shared<CentralizedConfiguration>(), "PN23ConfigurationManagement24CentralizedConfigurationE"},
      {3, std::make_shared<ManagedMachineConfiguration>(), "PN23ConfigurationManagement27ManagedMachineConfigurationE"},
      {4, std::make_shared<StorageServerConfiguration>(), "PN23ConfigurationManagement26StorageServerConfigurationE"},
      {6, wumo(6), "PN23ConfigurationManagement17WumoConfigurationE"},
      {13, wumo(13), "PN23ConfigurationManagement17WumoConfigurationE"},
      {14, wumo(14), "PN23ConfigurationManagement17WumoConfigurationE"},
      {17, wumo(17), "PN23ConfigurationManagement17WumoConfigurationE"},
      {7, std::make_shared<VMCentralizedConfiguration>(), "PN23ConfigurationManagement26VMCentralizedConfigurationE"},
      {8, std::make_shared<VMConfiguration>(), "PN23ConfigurationManagement15VMConfigurationE"},
      {11, std::make_shared<ReplicationConfiguration>(),
       "PN23ConfigurationManagement24ReplicationConfigurationE"},
      {12, std::make_shared<DiskManagementConfiguration>(), "PN23ConfigurationManagement27DiskManagementConfigurationE"},
      {15, std::make_shared<CatalogConfiguration>(), "PN23ConfigurationManagement20CatalogConfigurationE"},
      {16, std::make_shared<ZeftConfiguration>(), "PN23ConfigurationManagement17ZeftConfigurationE"},
      {18, std::make_shared<HciVmConfiguration>(), "PN23ConfigurationManagement18HciVmConfigurationE"},
      {19, std::make_shared<ScaleVmConfiguration>(), "PN23ConfigurationManagement20ScaleVmConfigurationE"},
      {20, std::make_shared<OVirtVmConfiguration>(), "PN23ConfigurationManagement20OVirtVmConfigurationE"},
      {21, std::make_shared<VeilVmConfiguration>(), "PN23ConfigurationManagement19VeilVmConfigurationE"},
      {22, std::make_shared<NutanixVmConfiguration>(), "PN23ConfigurationManagement22NutanixVmConfigurationE"},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.kind);
    EXPECT_EQ(k.object->GetKind(), k.kind);
    EXPECT_EQ(k.object->Cast(k.cast), k.object.get());
    EXPECT_EQ(k.object->Cast("PN23ConfigurationManagement17ConfigurationBaseE"), nullptr);
    const std::string packet =
        xidltest::Written([&](Serialization::Serializer& s) { WriteConfigurationBasePtr(s, k.object); });
    ASSERT_NE(packet.find("<ConfigurationBase><polyType>" + std::to_string(k.kind) + "</polyType><impl>"),
              std::string::npos)
        << packet;
    Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
    std::shared_ptr<ConfigurationBase> back;
    ReadConfigurationBasePtr(reader, back);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, k.object);
    EXPECT_EQ(back->GetKind(), k.kind);
    EXPECT_EQ(back->Cast(k.cast), back.get());
    EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) { WriteConfigurationBasePtr(s, back); }), packet);
  }
}

// A Wumo object whose category names no Wumo kind is never written as the class that kind belongs to.
TEST(ConfigurationEnvelope, WumoWithAStrayCategoryIsWrittenWithoutImpl) {
  for (uint32_t category : {0u, 1u, 9u, 23u}) {
    SCOPED_TRACE(category);
    auto wumo = std::make_shared<WumoConfiguration>();
    wumo->Category = category;
    testing::internal::CaptureStderr();
    const std::string packet =
        xidltest::Written([&](Serialization::Serializer& s) { WriteConfigurationBasePtr(s, wumo); });
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(packet, xidltest::Packet(kConfiguration.Around(kConfiguration.Tag(category))));
    EXPECT_NE(report.find("Assertion failed: !\"Unknown polymorph type of Configuration!\", file "
                          "xidl/protection_configuration_common_polytypes, line 109"),
              std::string::npos)
        << report;
  }
}

// Defaults the types declare, including those a holder sets on its nested members.
TEST(ConfigurationDefaults, DeclaredDefaults) {
  const BackupConfiguration backup;
  const SnapshotStorageConfiguration snapshots;
  const CentralizedConfiguration centralized;
  const ApplianceBindingParams binding;
  const GfsRetentionRules gfs;
  const VMSnapshotConfiguration vmSnapshot;
  struct Row {
    const char* what;
    double actual;
    double expected;
  } rows[] = {
      {"CommandConfiguration.WaitCommandComplete", static_cast<double>(CommandConfiguration{}.WaitCommandComplete), 1},
      {"SnapshotStorage.RelativeSize", static_cast<double>(snapshots.RelativeSize), 20},
      {"SnapshotStorage.CacheDriveMinimumFreeSpaceBytes all ones",
       snapshots.CacheDriveMinimumFreeSpaceBytes == ~uint64_t{0} ? 1.0 : 0.0, 1},
      {"ArchiveSplitting.SplitSize largest", ArchiveSplittingConfiguration{}.SplitSize == INT64_MAX ? 1.0 : 0.0, 1},
      {"Priority.Priority", static_cast<double>(PriorityConfiguration{}.Priority), 3},
      {"Backup.BackupPriority", static_cast<double>(backup.BackupPriority.Priority), 2},
      {"Backup.ArchiveFormat", static_cast<double>(backup.ArchiveFormat), 2},
      {"Backup.SimultaneousBackups present 2",
       !backup.SimultaneousBackups.SimultaneousBackupsNumber.IsNull() &&
               backup.SimultaneousBackups.SimultaneousBackupsNumber.Get() == 2
           ? 1.0
           : 0.0,
       1},
      {"Backup.CentralizedSimultaneousBackups null",
       static_cast<double>(backup.CentralizedSimultaneousBackups.SimultaneousBackupsNumber.IsNull()), 1},
      {"Backup.Cdp null", static_cast<double>(backup.Cdp.IsNull()), 1},
      {"Backup.ErrorHandling SilentMode", static_cast<double>(backup.ErrorHandling.CommonErrorHandling.SilentMode), 1},
      {"Error.SilentMode", static_cast<double>(ErrorConfiguration{}.SilentMode), 0},
      {"Error.ReattemptTimeFrame.PeriodType", static_cast<double>(ErrorConfiguration{}.ReattemptTimeFrame.PeriodType), 1},
      {"Error.ReattemptTimeFrame.Value", static_cast<double>(ErrorConfiguration{}.ReattemptTimeFrame.Value), 30},
      {"VMSnapshot.Retry period type", static_cast<double>(vmSnapshot.RetryConfiguration.ReattemptTimeFrame.PeriodType), 2},
      {"VMSnapshot.Retry period value", static_cast<double>(vmSnapshot.RetryConfiguration.ReattemptTimeFrame.Value), 5},
      {"VMSnapshot.Retry count", static_cast<double>(vmSnapshot.RetryConfiguration.ReattemptsCount), 3},
      {"Centralized.CollectingLogs TraceState", static_cast<double>(centralized.CollectingLogs.TraceState), 1},
      {"Centralized.CollectingLogs TraceLevel", static_cast<double>(centralized.CollectingLogs.TraceLevel), 2},
      {"Trace.TraceLevel", static_cast<double>(TraceConfiguration{}.TraceLevel), 3},
      {"Email.IncomingServerPort", static_cast<double>(EmailNotifyConfiguration{}.IncomingServerPort), 110},
      {"Email.OutgoingServerPort", static_cast<double>(EmailNotifyConfiguration{}.OutgoingServerPort), 25},
      {"ProxyServer.ServerPort", static_cast<double>(ProxyServerConfiguration{}.ServerPort), 8080},
      {"Gfs.Daily", static_cast<double>(gfs.DailyBackupsToKeep.Type * 100 + gfs.DailyBackupsToKeep.Value), 105},
      {"Gfs.Weekly", static_cast<double>(gfs.WeeklyBackupsToKeep.Type * 100 + gfs.WeeklyBackupsToKeep.Value), 201},
      {"Gfs.Monthly", static_cast<double>(gfs.MonthlyBackupsToKeep.Type * 100 + gfs.MonthlyBackupsToKeep.Value), 301},
      {"Binding.SameServerBinding", binding.SameServerBinding, 10000.0},
      {"Binding.BalancingLimit", binding.BalancingLimit, 0.1},
      {"Wumo.Category", static_cast<double>(WumoConfiguration{}.Category), 6},
      {"AlertTimeBased period type", static_cast<double>(AlertTimeBasedOption{}.PermittedPeriodWithoutAgentOnline.PeriodType), 4},
      {"AlertTimeBased value", static_cast<double>(AlertTimeBasedOption{}.PermittedPeriodWithoutAgentOnline.Value), 5},
      {"StorageServer.ClientConnectionLimit", static_cast<double>(StorageServerConfiguration{}.ClientConnectionLimit), 10},
      {"StorageServer.PHashIndexTransactionSize",
       static_cast<double>(StorageServerConfiguration{}.PHashIndexTransactionSize), 500000},
      {"Tape.PreserveTapesPosition", static_cast<double>(TapeBackupConfiguration{}.PreserveTapesPosition), 1},
      {"Multistreaming.SegmentSize", static_cast<double>(MultistreamingOptions{}.SegmentSize), 8388608},
  };
  for (const Row& r : rows) EXPECT_EQ(r.actual, r.expected) << r.what;
  EXPECT_EQ(StorageServerConfiguration{}.VaultMetadataDatabasesPath, u"VaultMetadataDatabases");
}

// The default e-mail setting as written inside a record at version 55: the logons and the period switch to
// version 1, the nested records carry none.
TEST(ConfigurationDefaults, EmailSettingInsideARecord) {
  EXPECT_EQ(xidltest::Written([](Serialization::Serializer& s) { WriteEmailNotifyConfiguration(s, {}); }, 55),
            xidltest::Packet(configwire::DefaultEmailFields()));
}

// The ten sections of the default restore configuration, in table order, inside a record at version 55.
TEST(ConfigurationDefaults, RestoreSectionsInsideARecord) {
  EXPECT_EQ(xidltest::Written([](Serialization::Serializer& s) { WriteRestoreConfiguration(s, {}); }, 55),
            xidltest::Packet(configwire::DefaultRestoreFields()));
}

// The 38 members of the default backup configuration, in table order, inside a record at version 55.
TEST(ConfigurationDefaults, BackupSectionsInsideARecord) {
  EXPECT_EQ(xidltest::Written([](Serialization::Serializer& s) { WriteBackupConfiguration(s, {}); }, 55),
            xidltest::Packet(configwire::DefaultBackupFields()));
}

// Written by its own writer while the serializer stands at version 1: the nested records switch to 55, the
// logons stay at 1 and carry none.
TEST(ConfigurationDefaults, EmailSettingAtVersionOne) {
  const std::string packet =
      xidltest::Written([](Serialization::Serializer& s) { WriteEmailNotifyConfiguration(s, {}); }, 1);
  EXPECT_NE(packet.find("<CommonNotify version=\"55\"><Notify>"), std::string::npos) << packet;
  EXPECT_NE(packet.find("<RetryConfiguration version=\"55\"><SilentMode>"), std::string::npos) << packet;
  EXPECT_NE(packet.find("<IncomingServerLogon><UserName>"), std::string::npos) << packet;
  EXPECT_NE(packet.find("<ReattemptTimeFrame version=\"1\">"), std::string::npos) << packet;
}

// A hypervisor registry's items carry their connection type's traits and the module version only when they
// switch the writer to it.
TEST(ConfigurationDefaults, RegistryItemsSwitchToTheModuleVersion) {
  std::vector<ScaleConfiguration> servers(1);
  servers[0].Credentials = u"c";
  servers[0].Address = u"a";
  xidltest::ExpectItemVersionSwitch("Servers", servers, 55, [](const std::string& version) {
    return "<Servers><vector><item" + version + "><Credentials>c</Credentials><Address>a</Address>" +
           Traits("ConfigurationManagement::ScaleConfiguration") + "</item></vector></Servers>";
  });
}

// Missing fields keep their values; the fields after them are still read.
TEST(ConfigurationDefaults, ReadersKeepWhatIsMissing) {
  EmailNotifyConfiguration email;
  email.OutgoingServerLogon.UserName = u"kept";
  email = xidltest::ReadBody("<Encryption>2</Encryption><Subject>s</Subject><IncomingServerPort>995</IncomingServerPort>",
                             email);
  EXPECT_EQ(email.OutgoingServerLogon.UserName, u"kept");
  EXPECT_EQ(email.Encryption, 2u);
  EXPECT_EQ(email.Subject, u"s");
  EXPECT_EQ(email.IncomingServerPort, 995u);

  BackupConfiguration backup;
  backup.Notarized = true;
  backup.Cdp.Set(CdpConfiguration{});
  const BackupConfiguration read =
      xidltest::ReadBody("<ArchiveFormat>7</ArchiveFormat><Cdp><optional_type><is_null>0</is_null></optional_type></Cdp>",
                         backup);
  EXPECT_TRUE(read.Notarized);
  EXPECT_EQ(read.ArchiveFormat, 7u);
  EXPECT_TRUE(read.Cdp.IsNull());  // "value" missing: null, although a value was held
}

// The agents' logon travels with its user and password obscured and marked so; reading gives the plain texts.
TEST(ConfigurationDefaults, AgentLogonIsObscured) {
  Connectivity::Logon logon;
  logon.Computer = "esx-1";
  logon.User = u"root";
  logon.Password = u"p\u00E4ss";
  logon.Port = 443;
  const std::string obscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";
  const std::string packet = xidltest::Written([&](Serialization::Serializer& s) { Connectivity::WriteLogon(s, logon); });
  auto obscured = [](const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); };
  EXPECT_EQ(packet, xidltest::Packet("<Computer>esx-1</Computer><User>" + obscured(u"root") + obscuredTrait +
                                     "</User><Password>" + obscured(u"p\u00E4ss") + obscuredTrait +
                                     "</Password><Port>443</Port>"));
  EXPECT_EQ(packet.find("root"), std::string::npos);
  const Connectivity::Logon back = xidltest::ReadBody(xidltest::PacketBody(packet), Connectivity::Logon{});
  EXPECT_EQ(back.User, u"root");
  EXPECT_EQ(back.Password, u"p\u00E4ss");
  EXPECT_EQ(back.Port, 443u);
  EXPECT_EQ(back.Computer, "esx-1");
}

// A serializer of the host's kind, which writes through our packet writer: it notes the element and number
// calls it receives.
class NotingWriter : public serialize_test::WholeContainers {
 public:
  void BeginElement(const ElementDescriptor& e) override {
    calls.push_back("begin " + e.name);
    inner.BeginElement(e);
  }
  void EndElement(const ElementDescriptor& e) override {
    calls.push_back("end " + e.name);
    inner.EndElement(e);
  }
  Serialization::Serializer& WriteUInt32(const ElementDescriptor& e, uint32_t v) override {
    calls.push_back("u32 '" + e.name + "' " + std::to_string(v));
    inner.WriteUInt32(e, v);
    return *this;
  }
  Serialization::Serializer& WriteInt64(const ElementDescriptor& e, int64_t v) override {
    calls.push_back("i64 '" + e.name + "' " + std::to_string(v));
    inner.WriteInt64(e, v);
    return *this;
  }
};

// "WeekStart" is an element opened around its number, which goes inside it under an empty name; in a packet
// that is the number as the element's text, like the plain "DayStart" before it.
TEST(ConfigurationRetention, WeekStartIsWrittenInsideItsOwnElement) {
  for (uint32_t weekStart : {1u, 7u}) {
    SCOPED_TRACE(weekStart);
    GfsRetentionRules gfs;
    gfs.DayStart = -3;
    gfs.WeekStart = weekStart;
    NotingWriter writer;
    writer.SetVersion(55);
    WriteGfsRetentionRules(writer, gfs);
    const std::string week = std::to_string(weekStart);
    EXPECT_EQ(writer.calls, (std::vector<std::string>{
                                "i64 'DayStart' -3", "begin WeekStart", "u32 '' " + week, "end WeekStart",
                                "begin DailyBackupsToKeep", "u32 'Type' 1", "u32 'Value' 5", "end DailyBackupsToKeep",
                                "begin WeeklyBackupsToKeep", "u32 'Type' 2", "u32 'Value' 1", "end WeeklyBackupsToKeep",
                                "begin MonthlyBackupsToKeep", "u32 'Type' 3", "u32 'Value' 1",
                                "end MonthlyBackupsToKeep"}));
    EXPECT_EQ(writer.GetVersion(), 55u);
    std::vector<uint8_t> bytes;
    writer.GetData(bytes);
    const std::string limit = Traits("ConfigurationManagement::RetentionLimit");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              xidltest::Packet("<DayStart>-3</DayStart><WeekStart>" + week +
                               "</WeekStart><DailyBackupsToKeep><Type>1</Type><Value>5</Value>" + limit +
                               "</DailyBackupsToKeep><WeeklyBackupsToKeep><Type>2</Type><Value>1</Value>" + limit +
                               "</WeeklyBackupsToKeep><MonthlyBackupsToKeep><Type>3</Type><Value>1</Value>" + limit +
                               "</MonthlyBackupsToKeep>"));
  }
}

TEST(ConfigurationTraits, ListsNameTheirTypes) {
  xidltest::ExpectTypeTraits(&Connectivity::GetLogonTraits, "Connectivity::Logon");
  xidltest::ExpectTypeTraits(&GetZeftConfigurationTraits, "ConfigurationManagement::ZeftConfiguration");
  xidltest::ExpectTypeTraits(&GetYolmBackupConfigurationTraits, "ConfigurationManagement::YolmBackupConfiguration");
  xidltest::ExpectTypeTraits(&GetWumoConfigurationTraits, "ConfigurationManagement::WumoConfiguration");
  xidltest::ExpectTypeTraits(&GetWumoReportingConfigurationTraits,
                             "ConfigurationManagement::WumoReportingConfiguration");
  xidltest::ExpectTypeTraits(&GetTapeDeviceTraits, "ConfigurationManagement::TapeDevice");
}

}  // namespace
