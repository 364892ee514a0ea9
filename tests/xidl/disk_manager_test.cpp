// The disk manager (component 149) end to end through the library and the fake host: the request packet of
// every method, and the out-arguments read from replies that lack, reorder or garble them.
#include <gtest/gtest.h>

#include <functional>

#include "core/common/text.h"
#include "core/xml/xml.h"
#include "disk_wire.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/disk_common.h"

namespace {

using namespace DiskManagement;
using namespace disktest;
using xidltest::Traits;

using Disks = xidltest::HostProxy<DiskManager>;

// The small view the requests carry: ID 7, a script, a source archive, VerifyAfter and a password.
std::shared_ptr<View> SmallView() {
  auto view = std::make_shared<View>();
  view->Script = "list disk";
  view->SourceArchiveUri = u"bsp://archive";
  view->ID = 7;
  view->Password = u"pw";
  view->VerifyAfter = true;
  return view;
}
std::string SmallViewFields(const std::string& identifierVersion) {
  return "<Script>list disk</Script><SourceArchiveUri>bsp://archive</SourceArchiveUri><Target>" + kNull +
         "</Target><Source>" + kNull + "</Source><ID>7</ID><CryptoInformation></CryptoInformation><Password>" +
         Obscured(u"pw") + "</Password>" + Logon("", "") +
         "<VerifyBefore>0</VerifyBefore><VerifyAfter>1</VerifyAfter><TargetIdentifier" + identifierVersion + ">" +
         IdentifierFields(0, "", u"", "", "") + Traits("DiskManagement::ComputerIdentifier") + "</TargetIdentifier>";
}
std::string ViewArg(const std::string& name) {
  return Element(name, "<shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value version=\"54\">" + SmallViewFields("") +
                           Traits("DiskManagement::View") + "</ptr_value></raw_ptr></shared_ptr>");
}
std::string NullView() { return Element("view", kNull); }

std::string Item54(const std::string& fields, const std::string& type) {
  return "<item version=\"54\">" + fields + Traits(type) + "</item>";
}
std::string ObjectItem(const std::string& strid, const std::string& id) {
  return Item54("<Strid>" + strid + "</Strid><ID>" + id + "</ID>", "DiskManagement::BackupObject");
}

std::string ContextWire(const std::string& letter, const std::string& code) {
  return Element("Letter", letter) +
         Unset({"Offset", "Size", "FileSystemType", "PartitionType", "Label", "LayoutType", "HumanReadableName",
                "Primary", "Active", "Boot", "System", "HiddenType", "TargetSpaceId", "SourceSpaceId",
                "ResultPartitionId"}) +
         "<Space><list></list></Space>" + Unset({"Password"}) + "<Code>" + code + "</Code>" +
         Unset({"Alignment", "LocalStrids", "LoadAllSlices", "EmulateOpenForRawArchives", "TargetBootMode",
                "IncrementalRestore"});
}

std::string CopyOptionsWire(const std::string& mbrOnly) {
  return "<NTSignatureMode><NtSignatureMode>NT_SIGNATURE_NEW</NtSignatureMode></NTSignatureMode><MBROnly>" + mbrOnly +
         "</MBROnly><IgnoreGeometryMismatch>0</IgnoreGeometryMismatch><DisableVolumesResize>0</DisableVolumesResize>"
         "<UseIncrementalRollback>0</UseIncrementalRollback><TargetBootMode>0</TargetBootMode>"
         "<KeepOriginalPartitionSizes>0</KeepOriginalPartitionSizes>";
}

const Common::Guid kPlan("0A1B2C3D-0000-1111-2222-333344445555");

TEST(DiskManager, Slots) {
  // The destructor pair first, then the interface's own order, which is not the ordinal order.
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&DiskManager::GetViewCommands), 2u);
  EXPECT_EQ(SlotOf(&DiskManager::ConvertDisk), 9u);
  EXPECT_EQ(SlotOf(&DiskManager::OptimizeCommands), 17u);
  EXPECT_EQ(SlotOf(&DiskManager::SetRestoreBackupOptions), 18u);
  EXPECT_EQ(SlotOf(&DiskManager::AnalyseCopyDisk), 26u);
  EXPECT_EQ(SlotOf(&DiskManager::GetView2), 37u);
}

TEST(DiskManager, RequestOfEveryMethod) {
  const ComputerIdentifier id{3, u"bsp://slice", u"s\u00E9cret", {u"ann", u"pw"}};
  const std::string idWire = IdentifierFields(3, "bsp://slice", u"s\u00E9cret", "ann", "pw");
  const std::list<Object> objects{{u"disk-1", {}}, {u"vol-2", Core::CheckedOptional<uint32_t>(2)}};
  const std::string objectsWire = "<list>" + ObjectItem("disk-1", kUnset) + ObjectItem("vol-2", Set("2")) + "</list>";
  xidltest::ExpectRequests<DiskManager>({
      {1, "GetViewCommands", 1,
       [](DiskManager& m) {
         std::list<Operation> ops{{u"resize", {1, 2}, nullptr}};
         return m.GetViewCommands(SmallView(), ops);
       },
       ViewArg("view") + "<ops><list>" +
           Item54("<Type>resize</Type><Targets><list><item>1</item><item>2</item></list></Targets><ViewBefore>" +
                      kNull + "</ViewBefore>",
                  "DiskManagement::Operation") +
           "</list></ops>"},
      {2, "GetView", 1,
       [&](DiskManager& m) {
         std::shared_ptr<View> view;
         return m.GetView(view, id);
       },
       NullView() + "<compID>" + idWire + "</compID>"},
      {3, "Backup", 1,
       [&](DiskManager& m) {
         std::shared_ptr<View> view = SmallView();
         ObjectSelectionRules rules;
         rules.Objects = objects;
         rules.DeviceNames = {u"sda"};
         BackupParameters params;
         params.SplitSize = Core::CheckedOptional<uint64_t>(1024);
         return m.Backup(view, rules, params);
       },
       ViewArg("view") + "<selectionRules><Objects>" + objectsWire + "</Objects>" +
           Unset({"DeviceSetMask", "PropertySetMask"}) +
           "<MountPoints><set></set></MountPoints><DeviceNames><list><item>sda</item></list></DeviceNames>"
           "</selectionRules><params>" + BackupParametersWire(Set("1024")) + "</params>"},
      {4, "Probe", 1,
       [](DiskManager& m) {
         Context context;
         context.Letter = Core::CheckedOptional<uint8_t>(67);
         return m.Probe(SmallView(), context);
       },
       ViewArg("view") + "<context>" + ContextWire(Set("67"), "0") + "</context>"},
      {5, "Apply", 1,
       [](DiskManager& m) {
         std::shared_ptr<View> view;
         Context context;
         context.Code = 5;
         return m.Apply(view, context);
       },
       NullView() + "<context>" + ContextWire(kUnset, "5") + "</context>"},
      {6, "Analyse", 1,
       [](DiskManager& m) {
         Context context;
         Analysis analysis;
         analysis.PossibleTargetSpaces = Core::CheckedOptional<std::vector<uint32_t>>(std::vector<uint32_t>{4});
         return m.Analyse(nullptr, context, analysis);
       },
       NullView() + "<context>" + ContextWire(kUnset, "0") + "</context><analysis>" +
           Unset({"PossibleSpace", "FileSystemSizeLimit"}) +
           Element("PossibleTargetSpaces", Set("<vector><item>4</item></vector>")) +
           Unset({"IsBoot", "IsActive", "IsPrimary", "IsLogical", "PossibleLetters", "PossibleFilesystemTypes",
                  "PossibleBlockSizes", "TargetSpaces"}) +
           "</analysis>"},
      {7, "Convert", 1,
       [](DiskManager& m) {
         std::shared_ptr<View> view;
         return m.Convert(view, true, u"gpt", 3);
       },
       NullView() + "<clear>1</clear><type>gpt</type><diskID>3</diskID>"},
      {8, "Delete", 1,
       [](DiskManager& m) {
         std::shared_ptr<View> view;
         return m.Delete(view, 9);
       },
       NullView() + "<objectID>9</objectID>"},
      {9, "CopyDisk", 1,
       [](DiskManager& m) {
         std::shared_ptr<View> view;
         CopyDiskOptions options;
         options.MBROnly = true;
         return m.CopyDisk(view, 1, 2, options);
       },
       NullView() + "<sourceDiskID>1</sourceDiskID><targetDiskID>2</targetDiskID><options>" + CopyOptionsWire("1") +
           "</options>"},
      {10, "Perform", 1, [](DiskManager& m) { return m.Perform(SmallView()); }, ViewArg("task")},
      {11, "ValidateArchive", 1, [](DiskManager& m) { return m.ValidateArchive(nullptr); }, NullView()},
      {12, "Refresh", 1,
       [](DiskManager& m) {
         View view = *SmallView();
         return m.Refresh(view);
       },
       Element("view", SmallViewFields(" version=\"54\""))},
      {13, "IsRebootRequired", 1,
       [](DiskManager& m) {
         RebootMode mode = NEEDED_AFTER;
         return m.IsRebootRequired(*SmallView(), mode);
       },
       Element("view", SmallViewFields(" version=\"54\""))},
      {14, "ApplyDrivers", 1,
       [](DiskManager& m) {
         std::shared_ptr<View> view;
         ApplyDriversOptions options;
         options.Silent = true;
         return m.ApplyDrivers(view, {4, 5}, options);
       },
       NullView() + "<targetObjects><list><item>4</item><item>5</item></list></targetObjects><options>"
                    "<DriversStorages><list></list></DriversStorages><SearchMSDrivers>0</SearchMSDrivers>"
                    "<SearchRemovable>0</SearchRemovable><ForcedDrivers><list></list></ForcedDrivers>"
                    "<DedicatedDevices32><list></list></DedicatedDevices32><DedicatedDevices64><list></list>"
                    "</DedicatedDevices64><Silent>1</Silent></options>"},
      {15, "SetRestoreBackupOptions", 1,
       [](DiskManager& m) {
         std::shared_ptr<View> view;
         RestoreBackupOptions options;
         options.ChangeSid = Core::CheckedOptional<bool>(true);
         return m.SetRestoreBackupOptions(view, options);
       },
       NullView() + "<options>" + RestoreOptionsWire() + "</options>"},
      {16, "OptimizeCommands", 1, [](DiskManager& m) { return m.OptimizeCommands(SmallView()); }, ViewArg("view")},
      {17, "ResolveStrids", 1,
       [&](DiskManager& m) {
         std::list<Object> list = objects;
         return m.ResolveStrids(SmallView(), list);
       },
       ViewArg("view") + "<objects>" + objectsWire + "</objects>"},
      {18, "GenerateStrids", 1,
       [&](DiskManager& m) {
         std::list<Object> list = objects;
         return m.GenerateStrids(nullptr, list);
       },
       NullView() + "<objects>" + objectsWire + "</objects>"},
      {19, "GetAvailableOperations", 1,
       [](DiskManager& m) {
         std::shared_ptr<View> view;
         std::vector<uint32_t> out{9};
         return m.GetAvailableOperations(view, 6, {1, 2}, out);
       },
       NullView() + "<id>6</id><operationsIn><vector><item>1</item><item>2</item></vector></operationsIn>"
                    "<operationsOut><vector><item>9</item></vector></operationsOut>"},
      {20, "SetSource", 1,
       [&](DiskManager& m) {
         std::shared_ptr<View> view;
         return m.SetSource(view, id);
       },
       NullView() + "<compID>" + idWire + "</compID>"},
      {21, "AnalyseCopyDisk", 6,
       [](DiskManager& m) {
         CopyDiskAnalysis analysis;
         return m.AnalyseCopyDisk(SmallView(), 4, analysis, CopyDiskOptions{});
       },
       ViewArg("view") + "<diskId>4</diskId><options>" + CopyOptionsWire("0") + "</options>"},
      {22, "AutomapDisks", 6,
       [&](DiskManager& m) {
         std::shared_ptr<View> view;
         std::vector<Checkpoint> checkpoints(1);
         DisksAutomapOptions options;
         options.KeepOriginalPartitionSizes = true;
         return m.AutomapDisks(view, objects, options, checkpoints);
       },
       NullView() + "<sourceIDs>" + objectsWire + "</sourceIDs><options><OriginalMappingOnly>0</OriginalMappingOnly>"
                    "<SignatureMode><NtSignatureMode>NT_SIGNATURE_AUTO</NtSignatureMode></SignatureMode>"
                    "<UseIncrementalRollback>0</UseIncrementalRollback><TargetBootMode>0</TargetBootMode>"
                    "<KeepOriginalPartitionSizes>1</KeepOriginalPartitionSizes></options>"},
      {23, "AutomapVolumes", 6,
       [](DiskManager& m) {
         std::shared_ptr<View> view;
         std::vector<Checkpoint> volumes, mbr;
         VolumesAutomapOptions options;
         options.MinimalSize = Core::CheckedOptional<uint64_t>(100);
         return m.AutomapVolumes(view, {}, options, volumes, mbr);
       },
       NullView() + "<sourceIDs><list></list></sourceIDs><options><AllowMapToExistingVolumes>0"
                    "</AllowMapToExistingVolumes><OriginalMappingOnly>0</OriginalMappingOnly><MinimalSize>" +
           Set("100") + "</MinimalSize><TargetBootMode>0</TargetBootMode><UseIncrementalRollback>0"
                        "</UseIncrementalRollback></options>"},
      {24, "ConvertDisk", 6,
       [](DiskManager& m) {
         std::shared_ptr<View> view;
         ConvertDiskOptions options;
         options.PsType = Core::CheckedOptional<std::u16string>(u"mbr");
         return m.ConvertDisk(view, Object{u"disk-1", Core::CheckedOptional<uint32_t>(1)}, options);
       },
       NullView() + "<diskId><Strid>disk-1</Strid><ID>" + Set("1") + "</ID></diskId><options><PsType>" + Set("mbr") +
           "</PsType></options>"},
      {25, "SetSourceSelection", 6,
       [&](DiskManager& m) {
         std::shared_ptr<View> view;
         return m.SetSourceSelection(view, objects);
       },
       NullView() + "<sourceIDs>" + objectsWire + "</sourceIDs>"},
      {26, "FindSourceDisksByPattern", 7,
       [](DiskManager& m) {
         std::vector<std::shared_ptr<Disk>> disks{std::make_shared<Disk>()};
         return m.FindSourceDisksByPattern(SmallView(), u"sd*", disks);
       },
       ViewArg("view") + "<pattern>sd*</pattern>"},
      {27, "FindTargetDisksByPattern", 7,
       [](DiskManager& m) {
         std::vector<std::shared_ptr<Disk>> disks;
         return m.FindTargetDisksByPattern(nullptr, u"nvme*", 3, disks);
       },
       NullView() + "<pattern>nvme*</pattern><sourceDiskID>3</sourceDiskID>"},
      {28, "FindSourceSpacesByPattern", 7,
       [](DiskManager& m) {
         std::vector<std::shared_ptr<Space>> spaces;
         return m.FindSourceSpacesByPattern(nullptr, u"C:", spaces);
       },
       NullView() + "<pattern>C:</pattern>"},
      {29, "FindTargetSpacesByPattern", 7,
       [](DiskManager& m) {
         std::vector<std::shared_ptr<Space>> spaces;
         return m.FindTargetSpacesByPattern(nullptr, u"D:", 8, spaces);
       },
       NullView() + "<pattern>D:</pattern><sourceSpaceID>8</sourceSpaceID>"},
      {30, "SafeRecovery", 36,
       [](DiskManager& m) {
         std::shared_ptr<View> view;
         return m.SafeRecovery(view, kPlan);
       },
       NullView() + "<planID>0A1B2C3D-0000-1111-2222-333344445555</planID>"},
      {31, "GetDiskNotaryCertificate", 37,
       [](DiskManager& m) {
         std::map<std::u16string, std::u16string> parameters{{u"k", u"v"}};
         return m.GetDiskNotaryCertificate(nullptr, Object{u"disk-9", {}}, parameters);
       },
       NullView() + "<diskId><Strid>disk-9</Strid><ID>" + kUnset + "</ID></diskId>"},
      {32, "InstallMacos", 42,
       [](DiskManager& m) {
         std::shared_ptr<View> view;
         InstallMacosOptions options;
         options.RebootTimeout = Core::CheckedOptional<uint32_t>(30);
         return m.InstallMacos(view, 11, options);
       },
       NullView() + "<targetVolumeID>11</targetVolumeID><options><RebootTimeout>" + Set("30") +
           "</RebootTimeout><SkipRealInstallation>" + kUnset + "</SkipRealInstallation></options>"},
      {33, "FlushFileSystemDrivers", 43, [](DiskManager& m) { return m.FlushFileSystemDrivers(); }, ""},
      {34, "GetVolumeGuiPath", 52,
       [](DiskManager& m) {
         std::u16string path = u"old";
         return m.GetVolumeGuiPath(u"vol-1", path);
       },
       "<strid>vol-1</strid>"},
      {35, "GetFSUUIDByStrid", 53,
       [](DiskManager& m) {
         std::string uuid = "old";
         return m.GetFSUUIDByStrid(u"vol-2", uuid);
       },
       "<volumeStrid>vol-2</volumeStrid>"},
      {36, "GetView2", 54,
       [&](DiskManager& m) {
         std::shared_ptr<View> view = SmallView();
         return m.GetView2(view, id, ViewOptions{true, false});
       },
       ViewArg("view") + "<compID>" + idWire + "</compID><options><ExcludeSourceOsInfo>1</ExcludeSourceOsInfo>"
                                               "<ExcludeTargetOsInfo>0</ExcludeTargetOsInfo></options>"},
  });
}

// ---- replies ------------------------------------------------------------------------------------------

std::string ViewReply(uint32_t id) {
  return "<shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value><ID>" + std::to_string(id) +
         "</ID></ptr_value></raw_ptr></shared_ptr>";
}

TEST(DiskManager, ViewPointersFromTheReply) {
  struct Case {
    const char* label;
    std::string body;
    int id;  // -1: the caller's pointer is null afterwards; 0: it still holds its own view
  };
  const Case cases[] = {
      {"a new view", "<view>" + ViewReply(11) + "</view>", 11},
      {"marked empty", "<view>" + kNull + "</view>", -1},
      {"no view: kept", "", 0},
      {"mark 1 without ptr_value: kept",
       "<view><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark></raw_ptr></shared_ptr></view>", 0},
      {"another element at its place: kept", "<other>" + ViewReply(12) + "</other>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Disks d;
    ASSERT_NE(d.api, nullptr);
    d.channel->Script(test::ReplyWith(Disks::Reply("Apply", c.body)));
    const std::shared_ptr<View> original = SmallView();
    std::shared_ptr<View> view = original;
    Context context;
    EXPECT_EQ(d.api->Apply(view, context).GetCode(), 0u);
    if (c.id < 0) {
      EXPECT_EQ(view, nullptr);
    } else if (c.id == 0) {
      EXPECT_EQ(view, original);
    } else {
      ASSERT_NE(view, nullptr);
      EXPECT_NE(view, original);
      EXPECT_EQ(view->ID, static_cast<uint32_t>(c.id));
      EXPECT_EQ(view->Script, "") << "the new view starts from its defaults";
    }
    EXPECT_EQ(original->ID, 7u) << "the caller's view object itself is never written into";
  }
}

// A view passed by value comes back only to the request's own copy; the arguments after it are still read.
TEST(DiskManager, ByValueViewsStayTheCallersWhileTheRestIsRead) {
  Disks d;
  ASSERT_NE(d.api, nullptr);
  d.channel->Script(test::ReplyWith(Disks::Reply(
      "Analyse", "<view>" + ViewReply(11) + "</view><context><Code>4</Code></context><analysis><PossibleLetters>" +
                     Set("<set><item>68</item><item>67</item></set>") + "</PossibleLetters></analysis>")));
  const std::shared_ptr<View> view = SmallView();
  Context context;
  Analysis analysis;
  EXPECT_EQ(d.api->Analyse(view, context, analysis).GetCode(), 0u);
  EXPECT_EQ(view->ID, 7u);
  EXPECT_EQ(context.Code, 4u);
  ASSERT_TRUE(analysis.PossibleLetters.HasValue());
  EXPECT_EQ(analysis.PossibleLetters.Get(), (std::set<uint8_t>{67, 68}));

  Disks r;
  r.channel->Script(test::ReplyWith(Disks::Reply(
      "ResolveStrids", "<view>" + ViewReply(11) + "</view><objects><list><item><Strid>a</Strid><ID>" + Set("5") +
                           "</ID></item></list></objects>")));
  std::list<Object> objects{{u"x", {}}, {u"y", {}}};
  EXPECT_EQ(r.api->ResolveStrids(view, objects).GetCode(), 0u);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects.front().Strid, u"a");
  EXPECT_EQ(objects.front().ID.Get(), 5u);
}

TEST(DiskManager, OutArgumentsAreFoundByName) {
  const std::string checkpoint = "<item><Description>d</Description><RebootRequired><RebootMode>NEEDED_BEFORE"
                                 "</RebootMode></RebootRequired></item>";
  const std::string volumes = "<volumesCheckpoints><vector>" + checkpoint + checkpoint + "</vector></volumesCheckpoints>";
  const std::string mbr = "<mbrCheckpoints><vector>" + checkpoint + "</vector></mbrCheckpoints>";
  struct Case {
    const char* label;
    std::string body;
    size_t volumes, mbr;
  };
  const Case cases[] = {
      {"both", volumes + mbr, 2, 1},
      {"reordered", mbr + "<view>" + kNull + "</view>" + volumes, 2, 1},
      {"only mbr", mbr, 3, 1},
      {"only volumes", volumes, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Disks d;
    ASSERT_NE(d.api, nullptr);
    d.channel->Script(test::ReplyWith(Disks::Reply("AutomapVolumes", c.body)));
    std::shared_ptr<View> view = SmallView();
    std::vector<Checkpoint> v(3), m(3);
    EXPECT_EQ(d.api->AutomapVolumes(view, {}, VolumesAutomapOptions{}, v, m).GetCode(), 0u);
    EXPECT_EQ(v.size(), c.volumes);
    EXPECT_EQ(m.size(), c.mbr);
    if (c.volumes == 2) {
      EXPECT_EQ(v[1].RebootRequired, NEEDED_BEFORE);
    }
  }
}

TEST(DiskManager, PlainOutArgumentsFromTheReply) {
  Disks reboot;
  reboot.channel->Script(test::ReplyWith(
      Disks::Reply("IsRebootRequired", "<view><ID>9</ID></view><mode><RebootMode>NEEDED_AFTER</RebootMode></mode>")));
  View view = *SmallView();
  RebootMode mode = NOT_NEEDED;
  EXPECT_EQ(reboot.api->IsRebootRequired(view, mode).GetCode(), 0u);
  EXPECT_EQ(mode, NEEDED_AFTER);
  EXPECT_EQ(view.ID, 7u) << "an in-only view is not read back";

  Disks refresh;
  refresh.channel->Script(test::ReplyWith(Disks::Reply("Refresh", "<view><ID>9</ID></view>")));
  EXPECT_EQ(refresh.api->Refresh(view).GetCode(), 0u);
  EXPECT_EQ(view.ID, 9u);
  EXPECT_EQ(view.Script, "list disk") << "read in place: what the reply lacks is kept";

  Disks uuid;
  uuid.channel->Script(test::ReplyWith(Disks::Reply("GetFSUUIDByStrid", "<fsUUID>4f2a-1</fsUUID>")));
  std::string text;
  EXPECT_EQ(uuid.api->GetFSUUIDByStrid(u"v", text).GetCode(), 0u);
  EXPECT_EQ(text, "4f2a-1");

  Disks path;
  path.channel->Script(test::ReplyWith(Disks::Reply("GetVolumeGuiPath", "<other>x</other>")));
  std::u16string gui = u"kept";
  EXPECT_EQ(path.api->GetVolumeGuiPath(u"v", gui).GetCode(), 0u);
  EXPECT_EQ(gui, u"kept");

  Disks notary;
  notary.channel->Script(test::ReplyWith(Disks::Reply(
      "GetDiskNotaryCertificate",
      "<notaryCertificateParameters><map><item><first>k</first><second>1</second></item><item><first>k</first>"
      "<second>2</second></item></map></notaryCertificateParameters>")));
  std::map<std::u16string, std::u16string> parameters{{u"old", u"x"}};
  EXPECT_EQ(notary.api->GetDiskNotaryCertificate(nullptr, Object{}, parameters).GetCode(), 0u);
  EXPECT_EQ(parameters, (std::map<std::u16string, std::u16string>{{u"k", u"1"}}));

  Disks ops;
  ops.channel->Script(test::ReplyWith(Disks::Reply(
      "GetAvailableOperations", "<operationsOut><vector><item>3</item><item>x</item></vector></operationsOut>")));
  std::shared_ptr<View> none;
  std::vector<uint32_t> out{1, 2, 3, 4};
  EXPECT_EQ(ops.api->GetAvailableOperations(none, 0, {}, out).GetCode(), 0u);
  EXPECT_EQ(out, (std::vector<uint32_t>{3, 0}));
}

TEST(DiskManager, DisksAndSpacesFromTheReply) {
  const std::string disk = "<item><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value><ID>2</ID><DeviceName>sda"
                           "</DeviceName></ptr_value></raw_ptr></shared_ptr></item>";
  Disks d;
  ASSERT_NE(d.api, nullptr);
  d.channel->Script(test::ReplyWith(Disks::Reply(
      "FindTargetDisksByPattern", "<disks><vector>" + disk + "<item>" + kNull + "</item>" + disk + "</vector></disks>")));
  std::vector<std::shared_ptr<Disk>> disks{std::make_shared<Disk>()};
  EXPECT_EQ(d.api->FindTargetDisksByPattern(nullptr, u"*", 1, disks).GetCode(), 0u);
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[1], nullptr);
  ASSERT_NE(disks[0], nullptr);
  EXPECT_NE(disks[0], disks[2]);
  EXPECT_EQ(disks[2]->DeviceName, u"sda");

  Disks s;
  s.channel->Script(test::ReplyWith(Disks::Reply(
      "FindSourceSpacesByPattern",
      "<spaces><vector><item><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value><ID>4</ID></ptr_value></raw_ptr>"
      "</shared_ptr></item><item><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark></raw_ptr></shared_ptr></item><item>" +
          kNull + "</item></vector></spaces>")));
  std::vector<std::shared_ptr<Space>> spaces;
  EXPECT_EQ(s.api->FindSourceSpacesByPattern(nullptr, u"*", spaces).GetCode(), 0u);
  ASSERT_EQ(spaces.size(), 2u) << "a space without ptr_value stays null and ends the vector";
  EXPECT_EQ(spaces[0]->ID, 4u);
  EXPECT_EQ(spaces[1], nullptr);

  Disks a;
  a.channel->Script(test::ReplyWith(Disks::Reply(
      "AnalyseCopyDisk", "<analysis><TargetDisks>" +
                             Set("<vector><item><DiskID>5</DiskID><Verdict>1</Verdict></item></vector>") +
                             "</TargetDisks></analysis>")));
  CopyDiskAnalysis analysis;
  EXPECT_EQ(a.api->AnalyseCopyDisk(nullptr, 1, analysis, CopyDiskOptions{}).GetCode(), 0u);
  ASSERT_TRUE(analysis.TargetDisks.HasValue());
  EXPECT_EQ(analysis.TargetDisks.Get()[0].DiskID, 5u);
  EXPECT_EQ(analysis.TargetDisks.Get()[0].CheckResults.size(), 1u);
}

TEST(DiskManager, AFailedCallReadsNothing) {
  Disks d;
  xidltest::ExpectCallFailsWithTheReplyResult<DiskManager>(
      d, "DiskManager", "GenerateStrids", "<objects><list><item><Strid>a</Strid></item></list></objects>",
      [](DiskManager& m) {
        std::list<Object> objects{{u"kept", {}}};
        Common::Error e = m.GenerateStrids(nullptr, objects);
        EXPECT_EQ(objects.front().Strid, u"kept");
        return e;
      });
}

// Views nest computers, groups, spaces, volumes and file systems: a reply nested deeper than the reader
// accepts is refused as a whole with the reader's error, which the channel that reads the reply raises (what
// the channel raises reaches the caller), and the caller's objects stay as they were.
TEST(DiskManager, AReplyNestedTooDeeplyIsAnError) {
  std::string deep;
  for (uint32_t i = 0; i < kMaxXmlDepth + 10; ++i) deep += "<shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value>";
  std::string close;
  for (uint32_t i = 0; i < kMaxXmlDepth + 10; ++i) close += "</ptr_value></raw_ptr></shared_ptr>";
  Disks d;
  ASSERT_NE(d.api, nullptr);
  d.channel->Script(test::ReplyWith(Disks::Reply("GetView", "<view>" + deep + close + "</view>")));
  const std::shared_ptr<View> original = SmallView();
  std::shared_ptr<View> view = original;
  try {
    d.api->GetView(view, ComputerIdentifier{});
    ADD_FAILURE() << "the reply was read";
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.GetCode(), 0x9C0003u);
  }
  EXPECT_EQ(view, original);
  EXPECT_EQ(original->ID, 7u);
}

}  // namespace
