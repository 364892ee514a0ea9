// The migration manager (component 189) end to end through the library and the fake host: the request of
// every method, and the six records read back from replies that lack, reorder or garble their fields.
#include <gtest/gtest.h>

#include <functional>

#include "disk_wire.h"
#include "family_checks.h"
#include "logged_errors.h"
#include "xidl/migration_common.h"

namespace {

using namespace MigrationManagement;
using xidltest::Traits;

using Migration = xidltest::HostProxy<MigrationManager>;

// An empty optional is a null mark of 1 without a value element. The disk module's optional fields
// use another wrapper, checked_type with is_init, so the two forms cannot stand in for each other.
const std::string kNull = "<optional_type><is_null>1</is_null></optional_type>";

// The value goes in as it is, so a caller has to pass wire text that is already escaped.
std::string Present(const std::string& value) {
  return "<optional_type><is_null>0</is_null><value>" + value + "</value></optional_type>";
}

// A logon as a request argument (no version, no traits) and as a record's field (its module version 1).
std::string LogonArgument(const std::string& name, const std::string& user, const std::string& password) {
  return "<" + name + "><UserName>" + user + "</UserName><Password>" + password + "</Password></" + name + ">";
}
// A logon states version 1 even inside a record that has switched to 17, as in the target machine
// information of Migrate, because the two module versions differ.
std::string LogonField(const std::string& name, const std::string& user, const std::string& password) {
  return "<" + name + " version=\"1\"><UserName>" + user + "</UserName><Password>" + password + "</Password>" +
         Traits("AccessManagement::Logon") + "</" + name + ">";
}

// A disk with only its index set, as an item of a request writer at no module's version.
std::string DiskItem(const std::string& index) {
  // Type 1 and DeleteOnTermination 1 are the defaults of a disk that are not zero. The reply test
  // below relies on the same two when an item lacks these fields.
  return "<item version=\"17\"><Index>" + index + "</Index><Size>0</Size><Type>1</Type><Volumes><vector></vector>"
         "</Volumes><AllocationType>0</AllocationType><BusNumber>0</BusNumber><DeviceNumber>0</DeviceNumber>"
         "<SectorSize>0</SectorSize><Metadata><list></list></Metadata><Storage></Storage><IsBoot>0</IsBoot>"
         "<DeleteOnTermination>1</DeleteOnTermination><StoragePolicyID></StoragePolicyID>" +
         Traits("MigrationManagement::VMDisk") + "</item>";
}

// The start mode is passed as its constant's name, not as a number, and the description is always
// empty.
std::string ServiceItem(const std::string& name, const std::string& display, const std::string& start) {
  return "<item version=\"17\"><Name>" + name + "</Name><DisplayName>" + display +
         "</DisplayName><Description></Description><Start><StartMode>" + start + "</StartMode></Start>" +
         Traits("MigrationManagement::Service") + "</item>";
}

// A machine configuration named `name` with 2048 of memory, a host, one extra setting and one adapter.
VMConfiguration SampleConfiguration(const std::u16string& name) {
  VMConfiguration configuration;
  configuration.Name = name;
  // Memory, Host and ProcessorsMax are set while optionals such as Processors and ProcessorCores
  // stay empty, so one configuration shows both the present and the null form.
  configuration.Memory.Set(2048);
  configuration.Host.Set(u"esx1");
  // The keys are given as b, then a, but the container is a sorted map, so the wire text has a
  // first.
  configuration.ExtraConfiguration = {{u"b", u"2"}, {u"a", u"1"}};
  NetworkAdapter adapter;
  adapter.Type = 1;
  adapter.NetworkName = u"lan";
  configuration.Network.NetworkAdapters = {adapter};
  configuration.ProcessorsMax.Set(8);
  return configuration;
}
// Its fields; `network` is the version attribute of its network settings (empty inside an element at 17).
std::string SampleConfigurationFields(const std::string& name, const std::string& network) {
  // CreateDummyVM passes the attribute because its argument stands at no module version; Restore
  // passes an empty text because the VM element around it has already switched to 17. The adapter
  // item has no version in either case, as the network settings are at 17 by then.
  return "<Type>23</Type><Storage></Storage><Name>" + name + "</Name><Memory>" + Present("2048") +
         "</Memory><Processors>" + kNull + "</Processors><Disks><vector></vector></Disks><TargetUri></TargetUri>"
         "<Host>" + Present("esx1") + "</Host><ExtraConfiguration><map><item><first>a</first><second>1</second>"
         "</item><item><first>b</first><second>2</second></item></map></ExtraConfiguration><Firmware>0</Firmware>"
         "<ResourcePoolID>" + kNull + "</ResourcePoolID><Network" + network + "><IsTemplate>0</IsTemplate><NetworkAdapters>"
         "<vector><item><Type>1</Type><NetworkName>lan</NetworkName><Connected>1</Connected><Properties><map>"
         "</map></Properties>" + Traits("MigrationManagement::NetworkAdapter") + "</item></vector>"
         "</NetworkAdapters>" + Traits("MigrationManagement::NetworkSettings") + "</Network><InventoryPath>" +
         kNull + "</InventoryPath><ProcessorCores>" + kNull + "</ProcessorCores><Version></Version><ProjectID>" +
         kNull + "</ProjectID><ProcessorsMax>" + Present("8") + "</ProcessorsMax><CoreThreads>" + kNull +
         "</CoreThreads><FlavorID>" + kNull + "</FlavorID>";
}

TEST(MigrationManager, Slots) {
  using xidltest::SlotOf;
  // Methods 1, 7 and 12 stand in slots 2, 8 and 13, each one above its number. The check in the
  // middle narrows down where an inserted or moved virtual method has shifted the table.
  EXPECT_EQ(SlotOf(&MigrationManager::GetVMInformation), 2u);
  EXPECT_EQ(SlotOf(&MigrationManager::Backup), 8u);
  EXPECT_EQ(SlotOf(&MigrationManager::StartStopVM), 13u);
}

TEST(MigrationManager, RequestOfEveryMethod) {
  const AccessManagement::Logon logon{u"root", u"pa<ss"};
  // The opening angle bracket in the password has to go out escaped, or it would start a new
  // element. GetVMInformation and CollectMigrationParameters share this text, as both name the
  // argument credentials.
  const std::string logonArgument = LogonArgument("credentials", "root", "pa&lt;ss");
  xidltest::ExpectRequests<MigrationManager>({
      {1, "GetVMInformation", 1,
       [&](MigrationManager& m) {
         VMInformation information;
         information.Type = 5;
         information.LocationURI = u"l";
         information.Name = u"vm";
         // Resizing adds one default disk, of which only the index is changed: exactly what
         // DiskItem describes. The record is an output of the call, yet its current contents are
         // sent.
         information.Disks.resize(1);
         information.Disks[0].Index = 2;
         information.Memory = 512;
         return m.GetVMInformation(u"vsphere://h", logon, information);
       },
       "<locationURI>vsphere://h</locationURI>" + logonArgument + "<information><Type>5</Type><LocationURI>l"
       "</LocationURI>" + LogonField("LocationCredentials", "", "") + "<Name>vm</Name><Disks><vector>" +
           DiskItem("2") + "</vector></Disks><Memory>512</Memory></information>"},
      {2, "P2VBackup", 1,
       [](MigrationManager& m) {
         // The braces fill the fields in the order of their declaration: volumes, type 5, URI,
         // logon, name, flags 3. Reordering the record's fields would silently change what this
         // call means or stop it from compiling.
         return m.P2VBackup(BackupParameters{{u"C:", u"D:"}, 5, u"esx://t", {u"a", u"b"}, u"copy", 3});
       },
       "<params><Volumes><vector><item>C:</item><item>D:</item></vector></Volumes><TargetVMType>5</TargetVMType>"
       "<TargetURI>esx://t</TargetURI>" + LogonField("TargetCredentials", "a", "b") +
           "<TargetName>copy</TargetName><Flags>3</Flags></params>"},
      {3, "P2VUpdateBackup", 1,
       [](MigrationManager& m) { return m.P2VUpdateBackup(UpdateBackupParameters{u"esx://t", {u"a", u""}, 4}); },
       "<params><TargetURI>esx://t</TargetURI>" + LogonField("TargetCredentials", "a", "") +
           "<TargetVMType>4</TargetVMType></params>"},
      // Pairs keep their order, a repeated key included.
      {4, "P2VRestore", 1,
       [](MigrationManager& m) {
         // The values are 1, then 0, so sorting the pairs would swap them and dropping repeated
         // keys would lose one. Although the element is called Map, its content is a list.
         return m.P2VRestore(RestoreParameters{u"src", {u"u", u"p"}, 23, {{u"k", u"1"}, {u"k", u"0"}}});
       },
       "<params><SourceURI>src</SourceURI>" + LogonField("SourceCredentials", "u", "p") +
           "<SourceVMType>23</SourceVMType><Map><list><item><first>k</first><second>1</second></item><item><first>k"
           "</first><second>0</second></item></list></Map></params>"},
      {5, "Migrate", 1,
       [](MigrationManager& m) {
         // The fields left alone show their defaults in the request: machine type 23 for both
         // source and target, memory 0, and an empty map and disk list.
         MigrationParameters params;
         params.Type = 2;
         params.SourceURI = u"src";
         // The target information switches to 17 and the logon inside it switches again to 1, so
         // both attributes are expected.
         params.TargetVMInformation.Name = u"target";
         params.Flags = 1;
         // The service item states version 17 although the target information before it had
         // already switched to 17: a switch lasts only as long as its element.
         params.AffectedServices = {Service{u"svc", u"Service", u"", IsManual}};
         return m.Migrate(params);
       },
       "<params><SourceURI>src</SourceURI>" + LogonField("SourceCredentials", "", "") +
           "<SourceVMType>23</SourceVMType><TargetVMInformation version=\"17\"><Type>23</Type><LocationURI>"
           "</LocationURI>" + LogonField("LocationCredentials", "", "") + "<Name>target</Name><Disks><vector>"
           "</vector></Disks><Memory>0</Memory>" + Traits("MigrationManagement::VMInformation") +
           "</TargetVMInformation><Type>2</Type><Map><list></list></Map><Flags>1</Flags><AffectedServices><list>" +
           ServiceItem("svc", "Service", "IsManual") + "</list></AffectedServices></params>"},
      {6, "CollectMigrationParameters", 1,
       [&](MigrationManager& m) {
         // The outer braces fill the record, the next pair its list of services. The call also
         // reads a reply into this record, so it has to be a variable.
         CollectInformationParameters info{{Service{u"a", u"A", u"", IsBoot}}};
         return m.CollectMigrationParameters(u"src", logon, 9, info);
       },
       "<sourceURI>src</sourceURI>" + logonArgument + "<type>9</type><info><Services><list>" +
           ServiceItem("a", "A", "IsBoot") + "</list></Services></info>"},
      {7, "Backup", 1,
       [](MigrationManager& m) {
         // The view pointer is never set, and the request carries it in its null form instead of
         // leaving the element out.
         VMBackupParameters params;
         params.Uri = u"vm://1";
         // The mask 3 and, on the next line, the split size 100 are the only optionals set. Both
         // records belong to the disk module, so each switches to version 54 on its own element.
         params.SelectionRules.DeviceSetMask = Core::CheckedOptional<uint32_t>(3);
         params.Parameters.SplitSize = Core::CheckedOptional<uint64_t>(100);
         return m.Backup(params);
       },
       "<params><Uri>vm://1</Uri><DMView>" + disktest::kNull + "</DMView><SelectionRules version=\"54\"><Objects>"
       "<list></list></Objects><DeviceSetMask>" + disktest::Set("3") + "</DeviceSetMask><PropertySetMask>" +
           disktest::kUnset + "</PropertySetMask><MountPoints><set></set></MountPoints><DeviceNames><list></list>"
           "</DeviceNames>" + Traits("DiskManagement::ObjectSelectionRules") +
           "</SelectionRules><Parameters version=\"54\">" + disktest::BackupParametersWire(disktest::Set("100")) +
           Traits("DiskManagement::BackupParameters") + "</Parameters></params>"},
      {8, "CreateDummyVM", 1,
       [](MigrationManager& m) {
         // The configuration is a named variable because the call also writes the reply back into
         // it.
         VMConfiguration desired = SampleConfiguration(u"dummy");
         return m.CreateDummyVM(desired);
       },
       "<desiredVM>" + SampleConfigurationFields("dummy", " version=\"17\"") + "</desiredVM>"},
      // The disk configurations are of module version 1, so each switches the writer and says so.
      {9, "Restore", 1,
       [](MigrationManager& m) {
         VMRestoreParameters params;
         params.VM = SampleConfiguration(u"r");
         params.Flags = 2;
         VMDiskConfiguration disk;
         disk.ID = u"d0";
         disk.Capacity = 10;
         // Bus is set and Target is not, so the disk item shows a present and a null optional side
         // by side.
         disk.Bus.Set(1);
         params.DiskRecoveryConfigurations = {disk};
         return m.Restore(params);
       },
       "<params><VM version=\"17\">" + SampleConfigurationFields("r", "") + Traits("MigrationManagement::VMConfiguration") +
           "</VM><DMView>" + disktest::kNull + "</DMView><Flags>2</Flags><DiskRecoveryConfigurations><vector>"
           "<item version=\"1\"><ID>d0</ID><Storage></Storage><Provisioning>1</Provisioning><Interface>0</Interface>"
           "<Capacity>10</Capacity><DeleteOnTermination>0</DeleteOnTermination><StoragePolicyID></StoragePolicyID>"
           "<Metadata><list></list></Metadata><Bus>" + Present("1") + "</Bus><Target>" + kNull + "</Target>" +
           Traits("MigrationManagement::VMDiskConfiguration") + "</item></vector></DiskRecoveryConfigurations>"
           "</params>"},
      {10, "GetVMInfoFromMeta", 1,
       [](MigrationManager& m) {
         VMInfo info;
         info.Type = u"vmware";
         info.ProcessorsCount = 2;
         // The one default adapter is connected and of type 0. Its item states version 17, unlike
         // the adapter in SampleConfigurationFields, because the summary around it is an argument
         // that has not switched.
         info.NetworkAdapters.resize(1);
         return m.GetVMInfoFromMeta(u"<vmx/>", info);
       },
       "<meta>&lt;vmx/></meta><info><Type>vmware</Type><Name></Name><ProcessorsCount>2</ProcessorsCount>"
       "<MemorySize>0</MemorySize><GuestOS></GuestOS><Disks><vector></vector></Disks><NetworkAdapters><vector>"
       "<item version=\"17\"><Type>0</Type><NetworkName></NetworkName><Connected>1</Connected><Properties><map>"
       "</map></Properties>" + Traits("MigrationManagement::NetworkAdapter") + "</item></vector></NetworkAdapters>"
       "<Version></Version><ProcessorCores>0</ProcessorCores></info>"},
      // The archive's password travels obscured inside the identifier; the storage logon as a logon.
      {11, "ConvertArchive", 2,
       [](MigrationManager& m) {
         ConvertArchiveParameters params;
         // The identifier switches to version 54 and the machine configuration after it to 17, so
         // one request holds records of two modules, each stating its own version.
         params.SourceArchive.ID = 3;
         params.SourceArchive.SliceUri = u"bsp://s";
         params.SourceArchive.Password = u"arch";
         params.SourceArchive.LoginCredentials = {u"lu", u"lp"};
         params.VM.Name = u"conv";
         params.Flags = 1;
         // Inside an optional the version and the traits belong to the value element.
         // StorageCredentials itself carries neither.
         params.StorageCredentials.Set(AccessManagement::Logon{u"su", u"sp"});
         // The braces give size 64 and storage ds1. Each hint is a record of its own, so its item
         // switches to 17 and ends with its traits.
         params.DisksLayoutHints = {{64, u"ds1"}};
         return m.ConvertArchive(params);
       },
       "<params><SourceArchive version=\"54\">" + disktest::IdentifierFields(3, "bsp://s", u"arch", "lu", "lp") +
           Traits("DiskManagement::ComputerIdentifier") + "</SourceArchive><VM version=\"17\"><Type>23</Type>"
           "<Storage></Storage><Name>conv</Name><Memory>" + kNull + "</Memory><Processors>" + kNull +
           "</Processors><Disks><vector></vector></Disks><TargetUri></TargetUri><Host>" + kNull +
           "</Host><ExtraConfiguration><map></map></ExtraConfiguration><Firmware>0</Firmware><ResourcePoolID>" + kNull +
           "</ResourcePoolID><Network><IsTemplate>0</IsTemplate><NetworkAdapters><vector></vector></NetworkAdapters>" +
           Traits("MigrationManagement::NetworkSettings") + "</Network><InventoryPath>" + kNull +
           "</InventoryPath><ProcessorCores>" + kNull + "</ProcessorCores><Version></Version><ProjectID>" + kNull +
           "</ProjectID><ProcessorsMax>" + kNull + "</ProcessorsMax><CoreThreads>" + kNull + "</CoreThreads><FlavorID>" +
           kNull + "</FlavorID>" + Traits("MigrationManagement::VMConfiguration") + "</VM><Flags>1</Flags>"
           "<StorageCredentials><optional_type><is_null>0</is_null><value version=\"1\"><UserName>su</UserName>"
           "<Password>sp</Password>" + Traits("AccessManagement::Logon") + "</value></optional_type>"
           "</StorageCredentials><DisksLayoutHints><vector><item version=\"17\"><Size>64</Size><Storage>ds1"
           "</Storage>" + Traits("MigrationManagement::DiskLayoutHint") + "</item></vector></DisksLayoutHints>"
           "</params>"},
      // The power state comes before the machine type.
      {12, "StartStopVM", 15,
       [](MigrationManager& m) {
         // The two numbers differ, so swapping the power state and the machine type would change
         // the body. The GUID goes out in upper case without braces.
         return m.StartStopVM(Common::Guid("01234567-89AB-CDEF-0123-456789ABCDEF"), 1, 65535);
       },
       "<vmID>01234567-89AB-CDEF-0123-456789ABCDEF</vmID><powerState>1</powerState><vmType>65535</vmType>"},
  });
}

// A reply's record is read field by field into the caller's: what the reply lacks keeps the caller's value.
TEST(MigrationManager, MachineInformationComesBackFieldByField) {
  Migration m;
  ASSERT_NE(m.api, nullptr);
  // The elements stand in another order than the writer's, and LocationURI is missing, so the
  // result depends on lookup by name.
  m.channel->Script(test::ReplyWith(Migration::Reply(
      "GetVMInformation",
      "<information><Memory>4096</Memory><Name>back</Name><Disks><vector><item><Index>4</Index><Size>9</Size>"
      "</item></vector></Disks><LocationCredentials><Password>x</Password><UserName>op</UserName>"
      "</LocationCredentials><Type>abc</Type></information>")));
  VMInformation information;
  // The type starts at 7, so the expected 0 shows that the text abc was read and stored, not
  // skipped.
  information.Type = 7;
  information.LocationURI = u"kept";
  EXPECT_EQ(m.api->GetVMInformation(u"l", {}, information).GetCode(), 0u);
  EXPECT_EQ(information.Type, 0u);  // a malformed number reads as 0
  EXPECT_EQ(information.LocationURI, u"kept");
  EXPECT_EQ(information.Name, u"back");
  EXPECT_EQ(information.Memory, 4096u);
  EXPECT_EQ(information.LocationCredentials.UserName, u"op");
  EXPECT_EQ(information.LocationCredentials.Password, u"x");
  // The size is asserted and not just expected, because the checks below index the vector and
  // would run past the end of an empty one.
  ASSERT_EQ(information.Disks.size(), 1u);
  // An item without Type and DeleteOnTermination has the disk's defaults.
  EXPECT_EQ(information.Disks[0].Index, 4u);
  EXPECT_EQ(information.Disks[0].Size, 9u);
  EXPECT_EQ(information.Disks[0].Type, 1u);
  EXPECT_TRUE(information.Disks[0].DeleteOnTermination);

  Migration failing;
  xidltest::ExpectCallFailsWithTheReplyResult<MigrationManager>(
      failing, "MigrationManager", "GetVMInformation", "<information><Name>back</Name></information>",
      [](MigrationManager& api) {
        VMInformation kept;
        // The reply names the machine back but carries an error result, so the caller's own name
        // has to stay.
        kept.Name = u"mine";
        Common::Error e = api.GetVMInformation(u"l", {}, kept);
        EXPECT_EQ(kept.Name, u"mine");
        return e;
      });
}

TEST(MigrationManager, CollectedServices) {
  // The start mode IsBoot reads back as 3, the number the first case expects.
  const std::string service = "<item><Name>s</Name><Start><StartMode>IsBoot</StartMode></Start></item>";
  struct Case {
    const char* label;
    std::string body;
    std::vector<std::u16string> names;
    // The start modes are compared as numbers because a reply can give one, such as 7, that has no
    // constant.
    std::vector<uint32_t> starts;
    size_t logged;
  };
  // In the first case the service t has no start mode and gets 0, and the service after the
  // foreign element is not read. The texts isboot and 7 give 0 and 7, each with one logged error.
  // Without a list the old service stays, with IsSystem as 4.
  const Case cases[] = {
      {"three items, then another element ends the list",
       "<info><Services><list>" + service + service +
           "<item><Description>d</Description><Name>t</Name></item><other/>" + service +
           "</list></Services></info>",
       {u"s", u"s", u"t"}, {3, 3, 0}, 0},
      {"a name in the wrong case is no constant: logged and read as a number",
       "<info><Services><list><item><Start><StartMode>isboot</StartMode></Start></item></list></Services></info>",
       {u""}, {0}, 1},
      {"a number after the same log", "<info><Services><list><item><Start><StartMode>7</StartMode></Start></item>"
                                      "</list></Services></info>",
       {u""}, {7}, 1},
      {"an empty list empties", "<info><Services><list></list></Services></info>", {}, {}, 0},
      {"no list: kept", "<info><Services></Services></info>", {u"old"}, {4}, 0},
      {"no info: kept", "<other/>", {u"old"}, {4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Migration m;
    ASSERT_NE(m.api, nullptr);
    m.channel->Script(test::ReplyWith(Migration::Reply("CollectMigrationParameters", c.body)));
    CollectInformationParameters info{{Service{u"old", u"", u"", IsSystem}}};
    EXPECT_EQ(m.api->CollectMigrationParameters(u"s", {}, 1, info).GetCode(), 0u);
    // The library's log is its own; the same reader in this program shows what it logs.
    const size_t logged = xidltest::LoggedEnumErrors([&] {
      // The reader takes the fields of the record without the info element, so the text is cut
      // from the opening Services tag up to the closing info tag. A body without Services is not
      // read at all, and its count stays 0.
      const size_t at = c.body.find("<Services>");
      if (at != std::string::npos) {
        xidltest::ReadBody(c.body.substr(at, c.body.rfind("</info>") - at), CollectInformationParameters{});
      }
    });
    EXPECT_EQ(logged, c.logged);
    std::vector<std::u16string> names;
    std::vector<uint32_t> starts;
    for (const Service& s : info.Services) {
      names.push_back(s.Name);
      starts.push_back(static_cast<uint32_t>(s.Start));
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(starts, c.starts);
  }
}

TEST(MigrationManager, DummyMachineConfigurationFromTheReply) {
  struct Case {
    const char* label;
    std::string fields;
    // Each case looks at other fields, so it brings its own check of the configuration that the
    // call leaves behind.
    std::function<void(const VMConfiguration&)> check;
  };
  const Case cases[] = {
      {"no desiredVM: unchanged", "", [](const VMConfiguration& c) {
         EXPECT_EQ(c.Name, u"mine");
         EXPECT_EQ(c.Memory.Get(), 1u);
         EXPECT_EQ(c.Host.Get(), u"h");
       }},
      // Out-arguments are found by name: an element before the record does not hide it.
      {"found after another element", "<other>1</other><desiredVM><Name>n2</Name></desiredVM>",
       [](const VMConfiguration& c) {
         EXPECT_EQ(c.Name, u"n2");
         EXPECT_EQ(c.Host.Get(), u"h");
       }},
      {"memory not null without a value reads as empty",
       "<desiredVM><Memory><optional_type><is_null>0</is_null></optional_type></Memory></desiredVM>",
       [](const VMConfiguration& c) {
         // Memory starts at 1. A mark that says not null but has no value clears the field; it
         // neither keeps 1 nor stores 0.
         EXPECT_FALSE(c.Memory.HasValue());
         EXPECT_EQ(c.Name, u"mine");
       }},
      {"a host without optional_type is kept; a null one empties",
       "<desiredVM><Host></Host><ResourcePoolID>" + kNull + "</ResourcePoolID><Processors>" + Present("6") +
           "</Processors></desiredVM>",
       [](const VMConfiguration& c) {
         // The three optionals differ in what they hold: without the wrapper Host keeps h, the
         // null mark takes the pool away, and Processors goes from empty to 6.
         EXPECT_EQ(c.Host.Get(), u"h");
         EXPECT_FALSE(c.ResourcePoolID.HasValue());
         EXPECT_EQ(c.Processors.Get(), 6u);
       }},
      {"host null empties it", "<desiredVM><Host>" + kNull + "</Host></desiredVM>",
       [](const VMConfiguration& c) { EXPECT_FALSE(c.Host.HasValue()); }},
      {"a repeated key keeps its first value; a bare adapter is connected",
       "<desiredVM><FlavorID>" + Present("m1") + "</FlavorID><ExtraConfiguration><map><item><first>k</first><second>"
       "1</second></item><item><first>k</first><second>2</second></item></map></ExtraConfiguration><Network>"
       "<NetworkAdapters><vector><item><Type>3</Type></item></vector></NetworkAdapters></Network><Name>n</Name>"
       "<Firmware>x1</Firmware></desiredVM>",
       [](const VMConfiguration& c) {
         // The first pair with the key k wins, so the value is 1 and not 2. The caller's old pair
         // is gone, as a map in the reply replaces the whole container.
         EXPECT_EQ(c.ExtraConfiguration, (std::map<std::u16string, std::u16string>{{u"k", u"1"}}));
         ASSERT_EQ(c.Network.NetworkAdapters.size(), 1u);
         EXPECT_EQ(c.Network.NetworkAdapters[0].Type, 3u);
         EXPECT_TRUE(c.Network.NetworkAdapters[0].Connected);
         EXPECT_EQ(c.Network.NetworkAdapters[0].NetworkName, u"");
         EXPECT_EQ(c.Name, u"n");
         EXPECT_EQ(c.Firmware, 0u);  // a malformed number reads as 0
         EXPECT_EQ(c.FlavorID.Get(), u"m1");
       }},
      {"a map item without its second ends the map with the items before",
       "<desiredVM><ExtraConfiguration><map><item><first>a</first><second>1</second></item><item><first>b</first>"
       "</item><item><first>c</first><second>3</second></item></map></ExtraConfiguration><Version>v</Version>"
       "</desiredVM>",
       [](const VMConfiguration& c) {
         // The item b has no second, so the map ends there and c is lost although it is complete.
         // The old pair does not come back, and the fields after the map are still read, as
         // Version shows.
         EXPECT_EQ(c.ExtraConfiguration, (std::map<std::u16string, std::u16string>{{u"a", u"1"}}));
         EXPECT_EQ(c.Version, u"v");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Migration m;
    ASSERT_NE(m.api, nullptr);
    m.channel->Script(test::ReplyWith(Migration::Reply("CreateDummyVM", c.fields)));
    VMConfiguration configuration;
    configuration.Name = u"mine";
    configuration.Memory.Set(1);
    configuration.Host.Set(u"h");
    configuration.ResourcePoolID.Set(u"pool");
    // Firmware starts at 9, so the 0 in the case with the text x1 shows that the malformed number
    // was stored and the field not passed over.
    configuration.Firmware = 9;
    configuration.ExtraConfiguration = {{u"old", u"x"}};
    // The same object is sent as the request and filled from the reply, so a field missing from
    // the reply still has the value set above.
    EXPECT_EQ(m.api->CreateDummyVM(configuration).GetCode(), 0u);
    c.check(configuration);
  }
}

// Each view pointer in a reply becomes a view of its own: the caller's old view, shared elsewhere, stays as it was.
TEST(MigrationManager, RestoreAndBackupReadTheirViewsAndDisks) {
  // A mark of 1 announces an object and the value element holds its fields, here a view with ID 5.
  const std::string view = "<DMView><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value><ID>5</ID></ptr_value>"
                           "</raw_ptr></shared_ptr></DMView>";
  Migration m;
  ASSERT_NE(m.api, nullptr);
  m.channel->Script(test::ReplyWith(Migration::Reply(
      "Restore",
      "<params><Flags>4</Flags>" + view +
          "<DiskRecoveryConfigurations><vector><item><Storage>ds</Storage><Bus><optional_type><is_null>0</is_null>"
          "</optional_type></Bus><Target>" + Present("2") + "</Target><Metadata><list><item><Key><ID>k</ID></Key>"
          "<Value>AQI=</Value></item><other/><item/></list></Metadata></item><item><ID>d1</ID></item></vector>"
          "</DiskRecoveryConfigurations><VM><Name>restored</Name></VM></params>")));
  VMRestoreParameters params;
  // The test keeps its own pointer to the view it passes in. If the reader filled the existing
  // object and did not make a new one, the ID 1 seen through this pointer would turn into 5.
  auto shared = std::make_shared<DiskManagement::View>();
  shared->ID = 1;
  params.DMView = shared;
  params.VM.Storage = u"kept";
  // Three default disks go in and the reply has two, so a size of 2 shows that the vector is
  // replaced, neither extended nor overwritten item by item.
  params.DiskRecoveryConfigurations.resize(3);
  EXPECT_EQ(m.api->Restore(params).GetCode(), 0u);
  EXPECT_EQ(params.Flags, 4u);
  ASSERT_NE(params.DMView, nullptr);
  EXPECT_NE(params.DMView, shared);
  EXPECT_EQ(params.DMView->ID, 5u);
  EXPECT_EQ(shared->ID, 1u);
  EXPECT_EQ(params.VM.Name, u"restored");
  // The nested machine configuration is read into the caller's like the record around it: Storage
  // stays as set and Type stays at its default 23, though the reply gives only a name.
  EXPECT_EQ(params.VM.Storage, u"kept");
  EXPECT_EQ(params.VM.Type, 23u);
  ASSERT_EQ(params.DiskRecoveryConfigurations.size(), 2u);
  const VMDiskConfiguration& first = params.DiskRecoveryConfigurations[0];
  // Disk items are built afresh, so what an item lacks takes the record's default: an empty ID
  // and, below, provisioning 1.
  EXPECT_EQ(first.ID, u"");
  EXPECT_EQ(first.Storage, u"ds");
  EXPECT_EQ(first.Provisioning, 1u);
  // The mark says not null but no value follows, which reads as empty, as for the memory of a
  // machine configuration above.
  EXPECT_FALSE(first.Bus.HasValue());
  EXPECT_EQ(first.Target.Get(), 2u);
  // The metadata list ends at the foreign element, so the empty item behind it is not counted: one
  // entry, not two.
  ASSERT_EQ(first.Metadata.size(), 1u);
  EXPECT_EQ(first.Metadata.front().Key.ID, "k");
  // AQI= is the base64 form of the two bytes 1 and 2.
  EXPECT_EQ(first.Metadata.front().Value, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(params.DiskRecoveryConfigurations[1].ID, u"d1");

  // A null mark leaves a pointer that owns nothing; a mark without its value keeps the caller's view.
  for (const auto& [body, expectNull] : {std::pair{std::string("<ptr_mark>0</ptr_mark>"), true},
                                         std::pair{std::string("<ptr_mark>1</ptr_mark>"), false}}) {
    SCOPED_TRACE(body);
    Migration b;
    ASSERT_NE(b.api, nullptr);
    b.channel->Script(test::ReplyWith(Migration::Reply(
        "Backup", "<params><Uri>u2</Uri><DMView><shared_ptr><raw_ptr>" + body +
                      "</raw_ptr></shared_ptr></DMView><SelectionRules><DeviceSetMask><checked_type><is_init>1"
                      "</is_init><value>6</value></checked_type></DeviceSetMask></SelectionRules><Parameters>"
                      "<Notarize><checked_type><is_init>1</is_init><value>1</value></checked_type></Notarize>"
                      "</Parameters></params>")));
    VMBackupParameters backup;
    // The call gets the view that the test also holds, so afterwards it can be told whether the
    // pointer was cleared or left alone.
    backup.DMView = shared;
    EXPECT_EQ(b.api->Backup(backup).GetCode(), 0u);
    EXPECT_EQ(backup.Uri, u"u2");
    EXPECT_EQ(backup.DMView == nullptr, expectNull);
    if (!expectNull) {
      // Comparing shared pointers compares addresses, so this asks for the caller's very object
      // and not for a copy with the same ID.
      EXPECT_EQ(backup.DMView, shared);
    }
    // The selection rules and the parameters follow the view in the reply. They must be read in
    // both cases, so an incomplete pointer does not end the reading of the record.
    EXPECT_EQ(backup.SelectionRules.DeviceSetMask.Get(), 6u);
    EXPECT_TRUE(backup.Parameters.Notarize.Get());
  }
}

TEST(MigrationManager, MachineSummaryFromMetadata) {
  Migration m;
  ASSERT_NE(m.api, nullptr);
  // The reply gives its fields out of order and leaves out Name, so the name set below has to
  // survive the call.
  m.channel->Script(test::ReplyWith(Migration::Reply(
      "GetVMInfoFromMeta",
      "<info><ProcessorCores>4</ProcessorCores><GuestOS>linux</GuestOS><NetworkAdapters><vector><item><Properties>"
      "<map><item><first>mac</first><second>00:11</second></item></map></Properties></item></vector>"
      "</NetworkAdapters><MemorySize>18446744073709551615</MemorySize><Type>hyperv</Type></info>")));
  VMInfo info;
  info.Name = u"kept";
  EXPECT_EQ(m.api->GetVMInfoFromMeta(u"meta", info).GetCode(), 0u);
  EXPECT_EQ(info.Type, u"hyperv");
  EXPECT_EQ(info.Name, u"kept");
  EXPECT_EQ(info.GuestOS, u"linux");
  // This is 2 to the power of 64 minus 1, the largest value of the field. Reading it through a
  // signed or narrower type would lose it.
  EXPECT_EQ(info.MemorySize, 18446744073709551615ull);
  EXPECT_EQ(info.ProcessorCores, 4u);
  ASSERT_EQ(info.NetworkAdapters.size(), 1u);
  // The adapter in the reply has nothing but its properties. A missing key makes at throw, which
  // fails the test instead of adding an empty entry.
  EXPECT_EQ(info.NetworkAdapters[0].Properties.at(u"mac"), u"00:11");
}

// The six methods that send only read nothing but the result: an error result comes back as the call's.
TEST(MigrationManager, SendOnlyMethodsReturnTheReplyResult) {
  // The method's name is kept beside the call because the scripted reply has to be made for that
  // method. Default arguments will do, as only the returned result matters.
  const std::vector<std::pair<const char*, std::function<Common::Error(MigrationManager&)>>> calls = {
      {"P2VBackup", [](MigrationManager& m) { return m.P2VBackup({}); }},
      {"P2VUpdateBackup", [](MigrationManager& m) { return m.P2VUpdateBackup({}); }},
      {"P2VRestore", [](MigrationManager& m) { return m.P2VRestore({}); }},
      {"Migrate", [](MigrationManager& m) { return m.Migrate({}); }},
      {"ConvertArchive", [](MigrationManager& m) { return m.ConvertArchive({}); }},
      {"StartStopVM", [](MigrationManager& m) { return m.StartStopVM({}, 0, 0); }},
  };
  for (const auto& [method, call] : calls) {
    SCOPED_TRACE(method);
    // Every method gets a proxy of its own, so a reply scripted for one call cannot be taken by
    // the next.
    Migration m;
    // The reply also holds a params element with flags. These methods have no output to read it
    // into, so it must not affect the error that comes back.
    xidltest::ExpectCallFailsWithTheReplyResult<MigrationManager>(m, "MigrationManager", method,
                                                                  "<params><Flags>1</Flags></params>", call);
  }
}

}  // namespace
