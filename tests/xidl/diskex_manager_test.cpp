// The extended disk manager (component 187) end to end through the library and the fake host: the request
// packet of every method written out by hand, and the out-arguments read from replies that carry every kind
// of context and analysis, unknown kinds, missing envelopes, nested kinds, and missing or reordered fields.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>

#include "core/common/guid.h"
#include "disk_wire.h"
#include "envelope_text.h"
#include "family_checks.h"
#include "xidl/diskex_common.h"

namespace {

using namespace DiskManagementEx;
using xidltest::Traits;

using Manager = xidltest::HostProxy<DiskManagerEx>;

const char kG1[] = "11111111-2222-3333-4444-555555555555";
const char kG2[] = "22222222-0000-0000-0000-00000000000A";
const char kG3[] = "33333333-0000-0000-0000-00000000000B";
const char kG4[] = "44444444-0000-0000-0000-00000000000C";
const char kG5[] = "55555555-0000-0000-0000-00000000000D";
const char kZero[] = "00000000-0000-0000-0000-000000000000";

using disktest::Element;
using disktest::G;

const std::string kNull = "<shared_ptr><raw_ptr><ptr_mark>0</ptr_mark></raw_ptr></shared_ptr>";
std::string Unset(const std::string& name) { return Element(name, "<optional><is_init>0</is_init></optional>"); }
std::string Set(const std::string& name, const std::string& value) {
  return Element(name, "<optional><is_init>1</is_init><value>" + value + "</value></optional>");
}
std::string Code(const std::string& element, const std::string& code) {
  return Element(element, Element("OperationCode", code));
}
const xidltest::EnvelopeText kContext("Context");
const xidltest::EnvelopeText kAnalysis("Analysis");
std::string Logon(const std::string& user, const std::string& password, const std::string& version = " version=\"1\"") {
  return "<LoginCredentials" + version + "><UserName>" + user + "</UserName><Password>" + password + "</Password>" +
         Traits("Common::Credentials") + "</LoginCredentials>";
}

// The view most requests carry: a script, an archive, an ID, credentials and VerifyBefore.
View SmallView() {
  View view;
  view.Script = "list disk";
  view.SourceArchiveUri = u"bsp://a";
  view.ID = G(kG1);
  view.LoginCredentials = {u"admin", u"secret"};
  view.VerifyBefore = true;
  return view;
}
std::string ViewFields(const std::string& script, const std::string& uri, const std::string& target,
                       const std::string& id, const std::string& logon, bool before) {
  return Element("Script", script) + Element("SourceArchiveUri", uri) + Element("Target", target) +
         Element("Source", kNull) + Element("ID", id) + "<CryptoInformation></CryptoInformation>" + logon +
         Element("VerifyBefore", before ? "1" : "0") + "<VerifyAfter>0</VerifyAfter>";
}
const std::string kSmallView =
    Element("view", ViewFields("list disk", "bsp://a", kNull, kG1, Logon("admin", "secret"), true));

std::string DiskFields(const std::string& id, const std::string& size) {
  return Element("ID", id) + Element("Size", size) + "<SubDisks><vector></vector></SubDisks>" +
         Element("GroupID", kZero) + "<BiosNumber>0</BiosNumber><BaseSchema></BaseSchema><Schemes><list></list>"
         "</Schemes><NtNumber>0</NtNumber>" + Element("DiskGuid", kZero) +
         "<NTSignature>0</NTSignature><DeviceName></DeviceName><DiskType></DiskType><IsOffline>0</IsOffline>"
         "<SectorSize>0</SectorSize><DeviceModel></DeviceModel><InterfaceType></InterfaceType>";
}
std::string Pointer(const std::string& value) {
  return "<shared_ptr><raw_ptr><ptr_mark>1</ptr_mark>" + value + "</raw_ptr></shared_ptr>";
}

std::string VolumeContextFields(const std::string& code) {
  return Code("Opcode", code) + Set("Letter", "69") + Unset("Offset") + Set("Size", "1000") +
         Unset("FileSystemType") + Unset("BlockSize") + Unset("PartitionType") + Set("Label", "Data") +
         Unset("LayoutType") + Unset("HumanReadableName") + Unset("Primary") + Unset("Active") + Set("Boot", "0") +
         Unset("System") + Unset("HiddenType") + Unset("TargetSpaceId") + Unset("SourceSpaceId") +
         Unset("ResultPartitionId") +
         Set("Space", "<list><item version=\"3\"><DiskID>" + std::string(kG5) + "</DiskID><Start>0</Start><Size>1000"
                      "</Size>" + Traits("DiskManagementEx::SubDisk") + "</item></list>") +
         Unset("Retained") + Unset("OperatingSystemID");
}

TEST(DiskManagerEx, SlotsFollowTheInterfaceNotTheOrdinals) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&DiskManagerEx::GetView), 2u);
  EXPECT_EQ(SlotOf(&DiskManagerEx::Analyse), 5u);
  EXPECT_EQ(SlotOf(&DiskManagerEx::IsRebootRequired), 8u);
  EXPECT_EQ(SlotOf(&DiskManagerEx::GetCheckpoints), 11u);
  EXPECT_EQ(SlotOf(&DiskManagerEx::SetCheckpoint), 12u);
  EXPECT_EQ(SlotOf(&DiskManagerEx::Perform), 13u);
}


TEST(DiskManagerEx, RequestOfEveryMethod) {
  xidltest::ExpectRequests<DiskManagerEx>({
      {1, "GetView", 1,
       [](DiskManagerEx& m) {
         View view = SmallView();
         ComputerIdentifier id{G(kG2), u"bsp://slice", G(kG3), {u"u", u"p"}};
         return m.GetView(view, id);
       },
       kSmallView + "<compID><ID>" + kG2 + "</ID><ArchiveUri>bsp://slice</ArchiveUri><SliceID>" + kG3 +
           "</SliceID>" + Logon("u", "p") + "</compID>"},
      {2, "Probe", 1,
       [](DiskManagerEx& m) {
         auto copy = std::make_shared<CopyDiskContext>();
         copy->SourceDiskID = G(kG2);
         copy->DestinationDiskID = G(kG3);
         copy->ProportionalCopy = false;
         copy->NTSignatureMode = Core::FlaggedOptional<NtSignatureMode>(NT_SIGNATURE_COPY);
         std::shared_ptr<Context> context = copy;
         return m.Probe(SmallView(), context);
       },
       kSmallView +
           Element("context",
                   kContext.Of("OPERATION_COPY_DISK",
                            Code("Opcode", "OPERATION_COPY_DISK") + Element("SourceDiskID", kG2) +
                                Element("DestinationDiskID", kG3) + "<ProportionalCopy>0</ProportionalCopy>" +
                                Set("NTSignatureMode", "<NtSignatureMode>NT_SIGNATURE_COPY</NtSignatureMode>")))},
      // A view with a computer: the outermost pointer value switches to version 3, the nested one does not.
      {3, "Apply", 1,
       [](DiskManagerEx& m) {
         View view;
         view.Target = std::make_shared<Computer>();
         view.Target->ID = G(kG4);
         auto disk = std::make_shared<Disk>();
         disk->ID = G(kG5);
         disk->Size = 512;
         view.Target->Disks = {disk};
         view.Target->OnlineOperatingSystemID = Core::FlaggedOptional<Common::Guid>(G(kG2));
         std::shared_ptr<Context> none;
         return m.Apply(view, none);
       },
       Element("view",
               ViewFields("", "",
                          Pointer("<ptr_value version=\"3\">" + Element("ID", kG4) +
                                  "<Groups><vector></vector></Groups><Disks><vector><item>" +
                                  Pointer("<ptr_value>" + DiskFields(kG5, "512") + Traits("DiskManagementEx::Disk") +
                                          "</ptr_value>") +
                                  "</item></vector></Disks><OperatingSystems><vector></vector></OperatingSystems>" +
                                  Set("OnlineOperatingSystemID", kG2) + Traits("DiskManagementEx::Computer") +
                                  "</ptr_value>"),
                          kZero, Logon("", ""), false)) +
           Element("context", kContext.Around(""))},
      {4, "Analyse", 1,
       [](DiskManagerEx& m) {
         auto create = std::make_shared<CreateVolumeContext>();
         create->Letter = Core::FlaggedOptional<uint8_t>(69);
         create->Size = Core::FlaggedOptional<uint64_t>(1000);
         create->Label = Core::FlaggedOptional<std::u16string>(u"Data");
         create->Boot = Core::FlaggedOptional<bool>(false);
         create->Space = Core::FlaggedOptional<std::list<SubDisk>>(std::list<SubDisk>{{G(kG5), 0, 1000}});
         std::shared_ptr<Context> context = create;
         std::shared_ptr<Analysis> analysis;
         return m.Analyse(SmallView(), context, analysis);
       },
       kSmallView +
           Element("context", kContext.Of("OPERATION_CREATE_VOLUME",
                                       VolumeContextFields("OPERATION_CREATE_VOLUME"))) +
           Element("analysis", kAnalysis.Around(""))},
      {5, "Refresh", 1,
       [](DiskManagerEx& m) {
         View view = SmallView();
         return m.Refresh(view);
       },
       kSmallView},
      {6, "OptimizeCommands", 1,
       [](DiskManagerEx& m) {
         View view = SmallView();
         return m.OptimizeCommands(view);
       },
       kSmallView},
      {8, "IsRebootRequired", 1,
       [](DiskManagerEx& m) {
         RebootMode mode = NEEDED_AFTER_MANDATORY;
         return m.IsRebootRequired(SmallView(), mode);
       },
       kSmallView + "<mode><RebootMode>NEEDED_AFTER_MANDATORY</RebootMode></mode>"},
      {9, "SetRestoreOptions", 1,
       [](DiskManagerEx& m) {
         RestoreOptions options;
         options.UseActiveRestore = Core::FlaggedOptional<bool>(true);
         return m.SetRestoreOptions(SmallView(), options);
       },
       kSmallView + Element("options", Set("UseActiveRestore", "1"))},
      // The caller's current out-vector travels too.
      {10, "GetAvailableOperations", 1,
       [](DiskManagerEx& m) {
         std::vector<uint32_t> out{1};
         return m.GetAvailableOperations(SmallView(), G(kG2), {5, 7}, out);
       },
       kSmallView + Element("id", kG2) +
           "<operationsIn><vector><item>5</item><item>7</item></vector></operationsIn>"
           "<operationsOut><vector><item>1</item></vector></operationsOut>"},
      // The caller's checkpoints travel whole: each item switches to version 3, its view does not.
      {11, "GetCheckpoints", 1,
       [](DiskManagerEx& m) {
         Checkpoint checkpoint;
         checkpoint.Description = u"before";
         auto del = std::make_shared<DeleteVolumeContext>();
         del->VolumeID = G(kG2);
         checkpoint.Contexts = {del, nullptr};
         checkpoint.RebootRequired = NEEDED_BEFORE;
         std::list<Checkpoint> checkpoints{checkpoint};
         return m.GetCheckpoints(SmallView(), checkpoints);
       },
       kSmallView + "<checkpoints><list><item version=\"3\"><Precondition>" +
           ViewFields("", "", kNull, kZero, Logon("", ""), false) + Traits("DiskManagementEx::View") +
           "</Precondition><Description>before</Description><Contexts><list><item>" +
           kContext.Of("OPERATION_DELETE_VOLUME",
                    Code("Opcode", "OPERATION_DELETE_VOLUME") + Element("VolumeID", kG2)) +
           "</item><item>" + kContext.Around("") + "</item></list></Contexts>"
           "<RebootRequired><RebootMode>NEEDED_BEFORE</RebootMode></RebootRequired>" +
           Traits("DiskManagementEx::Checkpoint") + "</item></list></checkpoints>"},
      {7, "SetCheckpoint", 1,
       [](DiskManagerEx& m) {
         View view = SmallView();
         return m.SetCheckpoint(view, u"step one");
       },
       kSmallView + "<description>step one</description>"},
      {12, "Perform", 1,
       [](DiskManagerEx& m) {
         View view = SmallView();
         return m.Perform(view);
       },
       kSmallView},
  });
}

// ---- Replies -------------------------------------------------------------------------------------------

void Reply(Manager& m, const char* method, const std::string& body) {
  m.channel->Script(test::ReplyWith(Manager::Reply(method, body)));
}

// A reply's view fills the caller's view in place: the whole computer tree, each object new.
TEST(DiskManagerEx, GetViewReadsTheWholeComputerTree) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  const std::string volume =
      "<VolumeFileSystem>" + Pointer("<ptr_value><Label>sys</Label><Size>4096</Size><InodeSize><optional><is_init>1"
                                     "</is_init><value>256</value></optional></InodeSize></ptr_value>") +
      "</VolumeFileSystem><Letter>C</Letter><IsBoot>1</IsBoot><Number>2</Number>";
  const std::string space = Element("ID", kG3) + "<SubDisks><vector><item>" +
                            Pointer("<ptr_value><DiskID>" + std::string(kG5) + "</DiskID><Size>9</Size></ptr_value>") +
                            "</item><item>" + kNull + "</item></vector></SubDisks><SpaceVolume>" +
                            Pointer("<ptr_value>" + volume + "</ptr_value>") + "</SpaceVolume>";
  const std::string os =
      Element("ID", kG4) + "<Type><OperatingSystemType>OS_TYPE_LINUX</OperatingSystemType></Type>"
      "<VersionInformation>" + Set("OSVersion", "<Major>5</Major><Minor>15</Minor>") +
      Set("PlatformType", "<OperatingSystemPlatformType>OS_PLATFORM_ARM64</OperatingSystemPlatformType>") +
      "</VersionInformation><MountPoints><map><item><first>" + kG3 + "</first><second><vector><item><Type>"
      "<MountPointType>MOUNT_POINT_FOLDER</MountPointType></Type><Path>/boot</Path></item></vector></second></item>"
      "</map></MountPoints><DisksOnlineStatuses><map><item><first>" + kG5 + "</first><second>1</second></item>"
      "<item><first>" + kG5 + "</first><second>0</second></item></map></DisksOnlineStatuses>";
  const std::string computer = Element("ID", kG1) + "<Groups><vector><item>" +
                               Pointer("<ptr_value><ID>" + std::string(kG2) + "</ID><Spaces><vector><item>" +
                                       Pointer("<ptr_value>" + space + "</ptr_value>") +
                                       "</item></vector></Spaces><IsForeign>1</IsForeign></ptr_value>") +
                               "</item></vector></Groups><OperatingSystems><vector><item>" +
                               Pointer("<ptr_value>" + os + "</ptr_value>") + "</item></vector></OperatingSystems>";
  // Fields in another order than written; "ID" missing keeps the caller's.
  Reply(m, "GetView",
        "<view><VerifyAfter>1</VerifyAfter><Target>" + Pointer("<ptr_value version=\"3\">" + computer + "</ptr_value>") +
            "</Target><Script>sel</Script><Source>" + kNull +
            "</Source><LoginCredentials><UserName>u</UserName><Password>p</Password></LoginCredentials></view>");
  View view = SmallView();
  view.Source = std::make_shared<Computer>();
  ComputerIdentifier id{G(kG2), u"x", {}, {}};
  ASSERT_EQ(m.api->GetView(view, id).GetCode(), 0u);
  EXPECT_EQ(id.ArchiveUri, u"x");
  EXPECT_EQ(view.Script, "sel");
  EXPECT_EQ(view.ID, G(kG1));
  EXPECT_TRUE(view.VerifyAfter);
  EXPECT_EQ(view.Source, nullptr);
  EXPECT_EQ(view.LoginCredentials.Password, u"p");
  ASSERT_NE(view.Target, nullptr);
  ASSERT_EQ(view.Target->Groups.size(), 1u);
  const DiskGroup& group = *view.Target->Groups[0];
  EXPECT_EQ(group.ID, G(kG2));
  EXPECT_TRUE(group.IsForeign);
  ASSERT_EQ(group.Spaces.size(), 1u);
  const Space& read = *group.Spaces[0];
  ASSERT_EQ(read.SubDisks.size(), 2u);
  EXPECT_EQ(read.SubDisks[0]->Size, 9u);
  EXPECT_EQ(read.SubDisks[1], nullptr);
  ASSERT_NE(read.SpaceVolume, nullptr);
  EXPECT_EQ(read.SpaceVolume->Letter, u"C");
  EXPECT_EQ(read.SpaceVolume->Number, 2u);
  EXPECT_TRUE(read.SpaceVolume->IsBoot);
  ASSERT_NE(read.SpaceVolume->VolumeFileSystem, nullptr);
  EXPECT_EQ(read.SpaceVolume->VolumeFileSystem->Size, 4096u);
  EXPECT_EQ(read.SpaceVolume->VolumeFileSystem->InodeSize, Core::FlaggedOptional<uint32_t>(256));
  EXPECT_TRUE(read.SpaceVolume->VolumeFileSystem->InodeCount.IsNull());
  ASSERT_EQ(view.Target->OperatingSystems.size(), 1u);
  const OperatingSystem& system = *view.Target->OperatingSystems[0];
  EXPECT_EQ(system.Type, OS_TYPE_LINUX);
  EXPECT_EQ(system.VersionInformation.OSVersion.Get().Minor, 15u);
  EXPECT_EQ(system.VersionInformation.PlatformType, Core::FlaggedOptional<OperatingSystemPlatformType>(OS_PLATFORM_ARM64));
  EXPECT_TRUE(system.VersionInformation.ServicePackVersion.IsNull());
  ASSERT_EQ(system.MountPoints.count(G(kG3)), 1u);
  ASSERT_EQ(system.MountPoints.at(G(kG3)).size(), 1u);
  EXPECT_EQ(system.MountPoints.at(G(kG3))[0].Type, MOUNT_POINT_FOLDER);
  EXPECT_EQ(system.MountPoints.at(G(kG3))[0].Path, u"/boot");
  // A repeated key keeps its first entry.
  ASSERT_EQ(system.DisksOnlineStatuses.size(), 1u);
  EXPECT_TRUE(system.DisksOnlineStatuses.at(G(kG5)));
}

// A damaged part of a reply's view costs that part alone: a pointer without its mark keeps the caller's
// computer, a vector item without its mark ends the vector with a null entry, and the later fields are read.
TEST(DiskManagerEx, DamagedPartsOfAViewCostOnlyThemselves) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  Reply(m, "Refresh",
        "<view><Target><shared_ptr><raw_ptr></raw_ptr></shared_ptr></Target><Source>" +
            Pointer("<ptr_value><Disks><vector><item>" + Pointer("<ptr_value><Size>1</Size></ptr_value>") +
                    "</item><item><shared_ptr><raw_ptr></raw_ptr></shared_ptr></item><item>" +
                    Pointer("<ptr_value><Size>3</Size></ptr_value>") + "</item></vector></Disks><OnlineOperatingSystemID>"
                    "<optional><is_init>1</is_init></optional></OnlineOperatingSystemID><ID>" + kG4 +
                    "</ID></ptr_value>") +
            "</Source><VerifyBefore>0</VerifyBefore><LoginCredentials><UserName>n</UserName></LoginCredentials></view>");
  View view = SmallView();
  auto target = std::make_shared<Computer>();
  view.Target = target;
  ASSERT_EQ(m.api->Refresh(view).GetCode(), 0u);
  EXPECT_EQ(view.Target, target);
  ASSERT_NE(view.Source, nullptr);
  ASSERT_EQ(view.Source->Disks.size(), 2u);
  EXPECT_EQ(view.Source->Disks[0]->Size, 1u);
  EXPECT_EQ(view.Source->Disks[1], nullptr);
  EXPECT_TRUE(view.Source->OnlineOperatingSystemID.IsNull());
  EXPECT_EQ(view.Source->ID, G(kG4));
  EXPECT_FALSE(view.VerifyBefore);
  // The user name is read before the missing password stops the credentials.
  EXPECT_EQ(view.LoginCredentials.UserName, u"n");
  EXPECT_EQ(view.LoginCredentials.Password, u"secret");
}

// Refresh, OptimizeCommands, SetCheckpoint and Perform read the view back; Probe, IsRebootRequired and the
// other const views never touch the caller's view.
TEST(DiskManagerEx, OnlyInOutViewsReadTheReply) {
  struct Case {
    const char* method;
    std::function<Common::Error(DiskManagerEx&, View&)> call;
    bool reads;
  } cases[] = {
      {"Refresh", [](DiskManagerEx& m, View& v) { return m.Refresh(v); }, true},
      {"OptimizeCommands", [](DiskManagerEx& m, View& v) { return m.OptimizeCommands(v); }, true},
      {"SetCheckpoint", [](DiskManagerEx& m, View& v) { return m.SetCheckpoint(v, u"d"); }, true},
      {"Perform", [](DiskManagerEx& m, View& v) { return m.Perform(v); }, true},
      {"Probe",
       [](DiskManagerEx& m, View& v) {
         std::shared_ptr<Context> c;
         return m.Probe(v, c);
       },
       false},
      {"IsRebootRequired",
       [](DiskManagerEx& m, View& v) {
         RebootMode mode = NOT_NEEDED;
         return m.IsRebootRequired(v, mode);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Manager m;
    ASSERT_NE(m.api, nullptr);
    Reply(m, c.method, "<view><SourceArchiveUri>bsp://b</SourceArchiveUri></view>");
    View view = SmallView();
    ASSERT_EQ(c.call(*m.api, view).GetCode(), 0u);
    EXPECT_EQ(view.SourceArchiveUri, c.reads ? u"bsp://b" : u"bsp://a");
    EXPECT_EQ(view.Script, "list disk");
  }
}

// Every context kind a reply can name, read into a pointer that held another object.
TEST(DiskManagerEx, ProbeReadsEveryContextKind) {
  struct Case {
    const char* code;
    std::string impl;
    std::function<void(Context*)> check;
  } cases[] = {
      {"OPERATION_DELETE_VOLUME", Element("VolumeID", kG2),
       [](Context* c) {
         auto* d = dynamic_cast<DeleteVolumeContext*>(c);
         ASSERT_NE(d, nullptr);
         EXPECT_EQ(d->VolumeID, G(kG2));
       }},
      {"OPERATION_CREATE_VOLUME", VolumeContextFields("OPERATION_CREATE_VOLUME"),
       [](Context* c) {
         auto* v = dynamic_cast<CreateVolumeContext*>(c);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->Letter, Core::FlaggedOptional<uint8_t>(69));
         EXPECT_EQ(v->Label, Core::FlaggedOptional<std::u16string>(u"Data"));
         EXPECT_EQ(v->Boot, Core::FlaggedOptional<bool>(false));
         ASSERT_FALSE(v->Space.IsNull());
         ASSERT_EQ(v->Space.Get().size(), 1u);
         EXPECT_EQ(v->Space.Get().front().Size, 1000u);
         EXPECT_TRUE(v->Offset.IsNull());
       }},
      // An "impl" without children: every member absent, the code the class's own.
      {"OPERATION_CHANGE_VOLUME", "",
       [](Context* c) {
         auto* v = dynamic_cast<ChangeVolumeContext*>(c);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->Opcode, OPERATION_CHANGE_VOLUME);
         EXPECT_TRUE(v->Size.IsNull());
       }},
      {"OPERATION_COPY_VOLUME", Set("TargetSpaceId", kG3) + Set("Retained", "1"),
       [](Context* c) {
         auto* v = dynamic_cast<CopyVolumeContext*>(c);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->TargetSpaceId, Core::FlaggedOptional<Common::Guid>(G(kG3)));
         EXPECT_EQ(v->Retained, Core::FlaggedOptional<bool>(true));
       }},
      // The code last, as the class writes it.
      {"OPERATION_CONVERT_DISK",
       Element("DiskID", kG2) + Set("PsType", "GPT") + Element("ResultGroupID", kG3) +
           Code("Opcode", "OPERATION_CONVERT_DISK"),
       [](Context* c) {
         auto* v = dynamic_cast<ConvertDiskContext*>(c);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->DiskID, G(kG2));
         EXPECT_EQ(v->PsType, Core::FlaggedOptional<std::u16string>(u"GPT"));
         EXPECT_TRUE(v->TargetGroupID.IsNull());
         EXPECT_EQ(v->ResultGroupID, G(kG3));
       }},
      {"OPERATION_COPY_DISK",
       Element("SourceDiskID", kG2) + Set("NTSignatureMode", "<NtSignatureMode>NT_SIGNATURE_LITE</NtSignatureMode>"),
       [](Context* c) {
         auto* v = dynamic_cast<CopyDiskContext*>(c);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->SourceDiskID, G(kG2));
         EXPECT_TRUE(v->ProportionalCopy);  // absent: the class default
         EXPECT_EQ(v->NTSignatureMode, Core::FlaggedOptional<NtSignatureMode>(NT_SIGNATURE_LITE));
       }},
      {"OPERATION_MIGRATE_DISKS",
       Element("SourceGroupID", kG2) + Set("SourceDisks", "<vector><item>" + std::string(kG4) + "</item><item>" +
                                                              kG5 + "</item></vector>"),
       [](Context* c) {
         auto* v = dynamic_cast<MigrateDisksContext*>(c);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->SourceGroupID, G(kG2));
         EXPECT_EQ(v->SourceDisks, Core::FlaggedOptional<std::vector<Common::Guid>>(std::vector{G(kG4), G(kG5)}));
       }},
      {"OPERATION_CONFIGURE_OPERATING_SYSTEM", Element("OperatingSystemID", kG4) + Set("PrimaryDynamicGroupID", kG2),
       [](Context* c) {
         auto* v = dynamic_cast<ConfigureOperatingSystemContext*>(c);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->OperatingSystemID, G(kG4));
         EXPECT_EQ(v->PrimaryDynamicGroupID, Core::FlaggedOptional<Common::Guid>(G(kG2)));
       }},
      {"OPERATION_CHANGE_DISK", Element("DiskID", kG5) + Set("DiskOnlineStatus", "1"),
       [](Context* c) {
         auto* v = dynamic_cast<ChangeDiskContext*>(c);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->DiskID, G(kG5));
         EXPECT_EQ(v->DiskOnlineStatus, Core::FlaggedOptional<bool>(true));
         EXPECT_TRUE(v->OperatingSystemID.IsNull());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Manager m;
    ASSERT_NE(m.api, nullptr);
    Reply(m, "Probe", "<view><Script>ignored</Script></view>" + Element("context", kContext.Of(c.code, c.impl)));
    auto old = std::make_shared<DeleteVolumeContext>();
    std::shared_ptr<Context> context = old;
    ASSERT_EQ(m.api->Probe(SmallView(), context).GetCode(), 0u);
    ASSERT_NE(context, nullptr);
    EXPECT_NE(context, old);
    EXPECT_EQ(old.use_count(), 1);  // released by the caller's pointer and the request's copy
    c.check(context.get());
  }
}

// The class follows "operationCode"; an "Opcode" naming another code is stored as it is.
TEST(DiskManagerEx, TheEnvelopeCodeChoosesTheClass) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  Reply(m, "Apply",
        Element("context", kContext.Of("OPERATION_CREATE_VOLUME", Code("Opcode", "OPERATION_COPY_VOLUME"))));
  View view;
  std::shared_ptr<Context> context;
  ASSERT_EQ(m.api->Apply(view, context).GetCode(), 0u);
  auto* create = dynamic_cast<CreateVolumeContext*>(context.get());
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->Opcode, OPERATION_COPY_VOLUME);
}

// Every analysis kind, read beside its context.
TEST(DiskManagerEx, AnalyseReadsEveryAnalysisKind) {
  const std::string volume =
      Set("PossibleLetters", "<set><item>69</item><item>67</item><item>69</item></set>") +
      Set("PossibleFilesystemTypes", "<set><item>NTFS</item><item>FAT32</item></set>") +
      Set("FileSystemSizeLimit", "<Min>10</Min><Max>5</Max>") +
      Set("PossibleSpace", "<vector><item><DiskID>" + std::string(kG5) + "</DiskID><Start>1</Start><End>9</End>"
                           "<Size>8</Size></item></vector>") +
      Set("IsBoot", "<set><item><AnalyseSetValue>CAN_BE_TRUE</AnalyseSetValue></item><item><AnalyseSetValue>"
                    "CAN_BE_FALSE</AnalyseSetValue></item></set>") +
      Set("LabelConstraints", "<MaximumLength>11</MaximumLength><LegalLettersRegexp>[A-Z]</LegalLettersRegexp>") +
      Unset("IsActive");
  struct Case {
    std::string code;
    std::string impl;
    std::function<void(Analysis*)> check;
  };
  // The five code-only classes, then the three volume classes.
  std::vector<Case> cases{
      {"OPERATION_DELETE_VOLUME", Code("Opcode", "OPERATION_DELETE_VOLUME"),
       [](Analysis* a) { EXPECT_NE(dynamic_cast<DeleteVolumeAnalysis*>(a), nullptr); }},
      {"OPERATION_CONVERT_DISK", "", [](Analysis* a) { EXPECT_NE(dynamic_cast<ConvertDiskAnalysis*>(a), nullptr); }},
      {"OPERATION_COPY_DISK", Code("Opcode", "OPERATION_COPY_DISK"),
       [](Analysis* a) { EXPECT_NE(dynamic_cast<CopyDiskAnalysis*>(a), nullptr); }},
      {"OPERATION_MIGRATE_DISKS", Code("Opcode", "OPERATION_MIGRATE_DISKS"),
       [](Analysis* a) { EXPECT_NE(dynamic_cast<MigrateDisksAnalysis*>(a), nullptr); }},
      {"OPERATION_CONFIGURE_OPERATING_SYSTEM", Code("Opcode", "OPERATION_CONFIGURE_OPERATING_SYSTEM"),
       [](Analysis* a) { EXPECT_NE(dynamic_cast<ConfigureOperatingSystemAnalysis*>(a), nullptr); }},
  };
  cases.push_back({"OPERATION_CREATE_VOLUME", volume, [](Analysis* a) {
                     auto* v = dynamic_cast<CreateVolumeAnalysis*>(a);
                     ASSERT_NE(v, nullptr);
                     EXPECT_EQ(v->PossibleLetters, Core::FlaggedOptional<std::set<uint8_t>>(std::set<uint8_t>{67, 69}));
                     EXPECT_EQ(v->PossibleFilesystemTypes.Get(), (std::set<std::u16string>{u"FAT32", u"NTFS"}));
                     EXPECT_EQ(v->FileSystemSizeLimit.Get().Min, 10u);
                     EXPECT_EQ(v->FileSystemSizeLimit.Get().Max, 5u);
                     ASSERT_EQ(v->PossibleSpace.Get().size(), 1u);
                     EXPECT_EQ(v->PossibleSpace.Get()[0].End, 9u);
                     EXPECT_EQ(v->IsBoot.Get(), (std::set<AnalyseSetValue>{CAN_BE_FALSE, CAN_BE_TRUE}));
                     EXPECT_TRUE(v->IsActive.IsNull());
                     EXPECT_TRUE(v->IsLogical.IsNull());
                     EXPECT_EQ(v->LabelConstraints.Get().MaximumLength, 11u);
                     EXPECT_EQ(v->LabelConstraints.Get().LegalLettersRegexp, u"[A-Z]");
                   }});
  cases.push_back({"OPERATION_CHANGE_VOLUME", Set("PossibleBlockSizes", "<set><item>4096</item><item>512</item></set>"),
                   [](Analysis* a) {
                     auto* v = dynamic_cast<ChangeVolumeAnalysis*>(a);
                     ASSERT_NE(v, nullptr);
                     EXPECT_EQ(v->PossibleBlockSizes.Get(), (std::set<uint64_t>{512, 4096}));
                     EXPECT_EQ(v->Opcode, OPERATION_CHANGE_VOLUME);
                   }});
  cases.push_back({"OPERATION_COPY_VOLUME", Set("PossibleTargetSpaces", "<vector><item>" + std::string(kG3) +
                                                                            "</item></vector>"),
                   [](Analysis* a) {
                     auto* v = dynamic_cast<CopyVolumeAnalysis*>(a);
                     ASSERT_NE(v, nullptr);
                     EXPECT_EQ(v->PossibleTargetSpaces.Get(), std::vector<Common::Guid>{G(kG3)});
                   }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Manager m;
    ASSERT_NE(m.api, nullptr);
    Reply(m, "Analyse",
          Element("context", kContext.Of("OPERATION_CHANGE_DISK", "")) +
              Element("analysis", kAnalysis.Of(c.code, c.impl)));
    std::shared_ptr<Context> context;
    std::shared_ptr<Analysis> analysis = std::make_shared<CopyDiskAnalysis>();
    ASSERT_EQ(m.api->Analyse(SmallView(), context, analysis).GetCode(), 0u);
    EXPECT_NE(dynamic_cast<ChangeDiskContext*>(context.get()), nullptr);
    c.check(analysis.get());
  }
}

// A reply the caller's pointer cannot stand for: the pointer keeps its object and the call's result stands.
// An empty envelope is an empty pointer on the server's side and changes nothing.
TEST(DiskManagerEx, UnknownKindsAndMissingEnvelopesLeaveThePointer) {
  struct Case {
    const char* label;
    std::string context;
    std::string analysis;
    uint32_t code;
  } cases[] = {
      {"empty context", kContext.Around(""), kAnalysis.Around(""), 0},
      {"no envelope at all", "", "", 0},
      {"code 0", kContext.Of("0", ""), "", 0},
      {"code 10", kContext.Of("10", ""), "", 0},
      {"unknown name", kContext.Of("OPERATION_FORMAT", ""), "", 0},
      {"no analysis answers code 9", "", kAnalysis.Of("OPERATION_CHANGE_DISK", ""), 0},
      {"known code without impl", kContext.Around(kContext.Tag("OPERATION_COPY_DISK")), "", 0},
      {"impl without code", kContext.Around(kContext.Impl(Element("VolumeID", kG2))), "", 0},
      {"code element without a name inside", kContext.Around(kContext.TagHolding("") + kContext.Impl("")), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Manager m;
    ASSERT_NE(m.api, nullptr);
    Reply(m, "Analyse",
          (c.context.empty() ? "" : Element("context", c.context)) +
              (c.analysis.empty() ? "" : Element("analysis", c.analysis)));
    auto heldContext = std::make_shared<MigrateDisksContext>();
    auto heldAnalysis = std::make_shared<DeleteVolumeAnalysis>();
    std::shared_ptr<Context> context = heldContext;
    std::shared_ptr<Analysis> analysis = heldAnalysis;
    testing::internal::CaptureStderr();
    const Common::Error result = m.api->Analyse(SmallView(), context, analysis);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.GetCode(), c.code);
    EXPECT_EQ(context, heldContext);
    EXPECT_EQ(analysis, heldAnalysis);
  }
}

// Contexts inside checkpoints inside the list argument: each checkpoint new, each context its own object.
TEST(DiskManagerEx, GetCheckpointsReadsContextsNestedInCheckpoints) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  const std::string del = "<item>" + kContext.Of("OPERATION_DELETE_VOLUME", Element("VolumeID", kG2)) + "</item>";
  Reply(m, "GetCheckpoints",
        "<checkpoints><list><item><Precondition><Script>a</Script><Target>" +
            Pointer("<ptr_value><ID>" + std::string(kG1) + "</ID></ptr_value>") +
            "</Target></Precondition><Description>one</Description><Contexts><list>" + del + del +
            "<item>" + kContext.Around("") + "</item>" +
            "<item>" + kContext.Of("OPERATION_CHANGE_VOLUME", Set("Size", "7")) + "</item>" +
            "</list></Contexts><RebootRequired><RebootMode>NEEDED_SHUTDOWN</RebootMode></RebootRequired></item>"
            "<item><RebootRequired><RebootMode>NEEDED_AFTER</RebootMode></RebootRequired></item>"
            "<other/><item></item></list></checkpoints>");
  std::list<Checkpoint> checkpoints(3);
  ASSERT_EQ(m.api->GetCheckpoints(SmallView(), checkpoints).GetCode(), 0u);
  ASSERT_EQ(checkpoints.size(), 2u);
  const Checkpoint& first = checkpoints.front();
  EXPECT_EQ(first.Precondition.Script, "a");
  ASSERT_NE(first.Precondition.Target, nullptr);
  EXPECT_EQ(first.Precondition.Target->ID, G(kG1));
  EXPECT_EQ(first.Description, u"one");
  EXPECT_EQ(first.RebootRequired, NEEDED_SHUTDOWN);
  ASSERT_EQ(first.Contexts.size(), 4u);
  auto it = first.Contexts.begin();
  auto* a = dynamic_cast<DeleteVolumeContext*>((it++)->get());
  auto* b = dynamic_cast<DeleteVolumeContext*>((it++)->get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->VolumeID, b->VolumeID);
  EXPECT_EQ(*it++, nullptr);
  auto* change = dynamic_cast<ChangeVolumeContext*>(it->get());
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->Size, Core::FlaggedOptional<uint64_t>(7));
  EXPECT_EQ(checkpoints.back().RebootRequired, NEEDED_AFTER);
  EXPECT_TRUE(checkpoints.back().Contexts.empty());
}

// A context of unknown kind inside a checkpoint is an empty entry: the call's result stands, and what was
// read before and after it stays.
TEST(DiskManagerEx, AnUnknownKindInACheckpointIsAnEmptyContext) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  Reply(m, "GetCheckpoints",
        "<checkpoints><list><item><Contexts><list><item>" +
            kContext.Of("OPERATION_DELETE_VOLUME", "") + "</item><item>" + kContext.Of("12", "") +
            "</item></list></Contexts><Description>kept</Description></item></list></checkpoints>");
  std::list<Checkpoint> checkpoints;
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.api->GetCheckpoints(SmallView(), checkpoints).GetCode(), 0u);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(checkpoints.size(), 1u);
  EXPECT_EQ(checkpoints.front().Description, u"kept");
  ASSERT_EQ(checkpoints.front().Contexts.size(), 2u);
  EXPECT_NE(checkpoints.front().Contexts.front(), nullptr);
  EXPECT_EQ(checkpoints.front().Contexts.back(), nullptr);
}

TEST(DiskManagerEx, RebootModeAndOperationsComeBack) {
  xidltest::ExpectOutArgumentFromReplyBodies<DiskManagerEx, RebootMode>(
      "IsRebootRequired", NEEDED_BEFORE,
      {
          {"named", "<mode><RebootMode>NEEDED_SHUTDOWN</RebootMode></mode>", NEEDED_SHUTDOWN},
          {"missing: kept", "", NEEDED_BEFORE},
          {"unknown name: its number, 0", "<mode><RebootMode>SOMETIMES</RebootMode></mode>", NOT_NEEDED},
          {"a number", "<mode><RebootMode>7</RebootMode></mode>", static_cast<RebootMode>(7)},
      },
      [](DiskManagerEx& m, RebootMode& mode) {
        testing::internal::CaptureStderr();
        const Common::Error error = m.IsRebootRequired(SmallView(), mode);
        testing::internal::GetCapturedStderr();
        return error;
      });
  Manager m;
  ASSERT_NE(m.api, nullptr);
  Reply(m, "GetAvailableOperations",
        "<operationsOut><vector><item>3</item><item>9</item></vector></operationsOut>"
        "<operationsIn><vector><item>1</item></vector></operationsIn>");
  const std::vector<uint32_t> in{4};
  std::vector<uint32_t> out{1, 2, 3};
  ASSERT_EQ(m.api->GetAvailableOperations(SmallView(), G(kG1), in, out).GetCode(), 0u);
  EXPECT_EQ(out, (std::vector<uint32_t>{3, 9}));
  EXPECT_EQ(in, std::vector<uint32_t>{4});
}

TEST(DiskManagerEx, FailedReplyReadsNothing) {
  Manager m;
  View view = SmallView();
  xidltest::ExpectCallFailsWithTheReplyResult<DiskManagerEx>(
      m, "DiskManagerEx", "Perform", "<view><Script>new</Script></view>",
      [&](DiskManagerEx& api) { return api.Perform(view); });
  EXPECT_EQ(view.Script, "list disk");
}

TEST(DiskManagerEx, CheckpointsAndVectorsGoWholeToAContainerAwareSerializer) {
  Manager m;
  xidltest::WholeWrite written = xidltest::KeptThroughWholeContainers<DiskManagerEx>(
      m, "DiskManagerEx", "GetCheckpoints", [](DiskManagerEx& api) {
        std::list<Checkpoint> checkpoints(2);
        return api.GetCheckpoints(SmallView(), checkpoints);
      });
  // Each checkpoint's contexts go whole as well.
  EXPECT_EQ(written.calls, (std::vector<std::string>{"list:checkpoints", "list:Contexts", "list:Contexts"}));
  Manager n;
  written = xidltest::KeptThroughWholeContainers<DiskManagerEx>(
      n, "DiskManagerEx", "GetAvailableOperations", [](DiskManagerEx& api) {
        std::vector<uint32_t> out;
        return api.GetAvailableOperations(SmallView(), G(kG1), {}, out);
      });
  EXPECT_EQ(written.calls, (std::vector<std::string>{"container:operationsIn", "container:operationsOut"}));
}

}  // namespace
