// The removable storage manager (component 336) end to end through the library and the fake host: every
// argument only goes out, CreatePool alone reads the new pool's identifier back.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/removable_storage_common.h"

namespace {

using namespace RemovableStorageManagement;
using xidltest::Traits;

using Manager = xidltest::HostProxy<RemovableStorageManager>;
using Strings = std::vector<std::u16string>;

const std::string kEmpty = "<vector></vector>";

std::string Reply(const std::string& method, const std::string& body) { return Manager::Reply(method, body); }

std::string Vector(const std::string& name, const std::vector<std::string>& items) {
  std::string out = "<" + name + "><vector>";
  for (const std::string& item : items) out += "<item>" + item + "</item>";
  return out + "</vector></" + name + ">";
}

const std::string kRuleWire = "<rule><PoolForFreeMedia>free</PoolForFreeMedia><PoolForTarveskMedia></PoolForTarveskMedia>"
                              "<PoolForUnrecognizedMedia>unknown</PoolForUnrecognizedMedia></rule>";

// From a writer at version 0 the moving rules switch to 9; the two rules inside them need no switch.
std::string SettingsWire(const std::string& replenishable, const std::string& full, const std::string& after) {
  return "<settings><Replenishable>" + replenishable + "</Replenishable><MediaRules version=\"9\"><PoolIDForFullMedia>" +
         full + "</PoolIDForFullMedia><MoveAfterRewrite><MaxCountCondition>0</MaxCountCondition><PoolID></PoolID>" +
         Traits("RemovableStorageManagement::MediaMovingRule") +
         "</MoveAfterRewrite><MoveAfterBackup><MaxCountCondition>" + after +
         "</MaxCountCondition><PoolID>p2</PoolID>" + Traits("RemovableStorageManagement::MediaMovingRule") +
         "</MoveAfterBackup>" + Traits("RemovableStorageManagement::MediaMovingRules") + "</MediaRules></settings>";
}

PoolSettings Settings() {
  PoolSettings s;
  s.Replenishable = true;
  s.MediaRules.PoolIDForFullMedia = u"full";
  s.MediaRules.MoveAfterBackup = {4294967295u, u"p2"};
  return s;
}

TEST(RemovableStorageManager, Slots) {
  EXPECT_EQ(xidltest::SlotOf(&RemovableStorageManager::FastInventory), 0u);
  EXPECT_EQ(xidltest::SlotOf(&RemovableStorageManager::RemoveOfflineMedia), 9u);
  EXPECT_EQ(xidltest::SlotOf(&RemovableStorageManager::CreatePool), 10u);
  EXPECT_EQ(xidltest::SlotOf(&RemovableStorageManager::CleanDriveEx), 17u);
}

TEST(RemovableStorageManager, RequestOfEveryMethod) {
  const InventoryRule rule{u"free", u"", u"unknown"};
  xidltest::ExpectRequests<RemovableStorageManager>({
      {1, "FastInventory", 1, [&](RemovableStorageManager& m) { return m.FastInventory({u"lib1", u"lib2"}, rule); },
       Vector("libraries", {"lib1", "lib2"}) + kRuleWire},
      {2, "FullInventory", 1, [&](RemovableStorageManager& m) { return m.FullInventory({}, {u"s1"}, rule); },
       "<libraries>" + kEmpty + "</libraries>" + Vector("slots", {"s1"}) + kRuleWire},
      {3, "MoveMedia", 1, [](RemovableStorageManager& m) { return m.MoveMedia(u"tape-1", u"slot 3"); },
       "<mediaID>tape-1</mediaID><slotID>slot 3</slotID>"},
      {4, "WipeMedia", 1, [](RemovableStorageManager& m) { return m.WipeMedia({u"t1"}, true); },
       Vector("mediaID", {"t1"}) + "<fastErasure>1</fastErasure>"},
      {5, "EjectMedia", 1, [](RemovableStorageManager& m) { return m.EjectMedia({u"t1", u"t2"}, u"shelf <A> & B"); },
       Vector("mediasID", {"t1", "t2"}) + "<mediasLocationDescription>shelf &lt;A> &amp; B</mediasLocationDescription>"},
      {6, "DetectHardware", 1, [](RemovableStorageManager& m) { return m.DetectHardware({2, {u"lib1"}}); },
       "<options><DetectionKind>2</DetectionKind>" + Vector("UpdatableLibrariesFilter", {"lib1"}) + "</options>"},
      {7, "SetMediaLabel", 1, [](RemovableStorageManager& m) { return m.SetMediaLabel(u"t1", u"Monday"); },
       "<mediaID>t1</mediaID><label>Monday</label>"},
      {8, "SetMediaDescription", 1, [](RemovableStorageManager& m) { return m.SetMediaDescription(u"t1", u""); },
       "<mediaID>t1</mediaID><description></description>"},
      {9, "MoveMediaToPool", 1, [](RemovableStorageManager& m) { return m.MoveMediaToPool({}, u"pool-1"); },
       "<mediasID>" + kEmpty + "</mediasID><poolID>pool-1</poolID>"},
      {15, "RemoveOfflineMedia", 1, [](RemovableStorageManager& m) { return m.RemoveOfflineMedia({u"t9"}); },
       Vector("mediasID", {"t9"})},
      // The pool's identifier only comes back: what the caller's string holds is not sent.
      {10, "CreatePool", 1,
       [](RemovableStorageManager& m) {
         std::u16string pool = u"not sent";
         return m.CreatePool(u"Weekly", Settings(), pool);
       },
       "<name>Weekly</name>" + SettingsWire("1", "full", "4294967295")},
      {11, "RenamePool", 1, [](RemovableStorageManager& m) { return m.RenamePool(u"pool-1", u"Daily"); },
       "<poolID>pool-1</poolID><newName>Daily</newName>"},
      {12, "RemovePool", 1, [](RemovableStorageManager& m) { return m.RemovePool(u"pool-1", u"pool-0"); },
       "<poolID>pool-1</poolID><poolForMedias>pool-0</poolForMedias>"},
      {13, "SetPoolSettings", 1,
       [](RemovableStorageManager& m) {
         PoolSettings s;
         s.MediaRules.MoveAfterBackup.PoolID = u"p2";
         return m.SetPoolSettings(u"pool-1", s);
       },
       "<poolID>pool-1</poolID>" + SettingsWire("0", "", "0")},
      {14, "UpdateAdditionalMediaInfo", 1,
       [](RemovableStorageManager& m) {
         AdditionalMediaInfo info;
         info.TapeSet = Core::Optional<std::u16string>(u"set-7");
         return m.UpdateAdditionalMediaInfo({u"t1", u"t2"}, info);
       },
       Vector("mediaID", {"t1", "t2"}) + "<additionalInfo><TapeSet><optional_type><is_null>0</is_null><value>set-7"
                                         "</value></optional_type></TapeSet></additionalInfo>"},
      {16, "MountMedia", 1, [](RemovableStorageManager& m) { return m.MountMedia(u"t1", u"drive-0"); },
       "<mediaID>t1</mediaID><driveID>drive-0</driveID>"},
      {17, "UnmountMedia", 1, [](RemovableStorageManager& m) { return m.UnmountMedia(u"t1"); },
       "<mediaID>t1</mediaID>"},
      {18, "CleanDriveEx", 3, [](RemovableStorageManager& m) { return m.CleanDriveEx({u"drive-0", u"slot-9"}); },
       "<plan><DriveID>drive-0</DriveID><SlotID>slot-9</SlotID></plan>"},
  });
}

TEST(RemovableStorageManager, PoolIdentifierFromTheReply) {
  xidltest::ExpectOutArgumentFromReplyBodies<RemovableStorageManager, std::u16string>(
      "CreatePool", u"before",
      {
          {"the new pool", "<poolID>pool-42</poolID>", u"pool-42"},
          {"found after other elements", "<name>x</name><poolID>p</poolID>", u"p"},
          {"no poolID keeps the caller's string", "<settings/>", u"before"},
          {"an empty poolID", "<poolID></poolID>", u""},
      },
      [](RemovableStorageManager& m, std::u16string& pool) { return m.CreatePool(u"n", {}, pool); });
}

// Only-out arguments are not read back even when the reply carries them.
TEST(RemovableStorageManager, InArgumentsAreNotReadBack) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  m.channel->Script(test::ReplyWith(Reply("FastInventory", Vector("libraries", {"x"}))));
  const Strings libraries{u"lib"};
  EXPECT_EQ(m.api->FastInventory(libraries, {}).GetCode(), 0u);
  EXPECT_EQ(libraries, Strings{u"lib"});
}

TEST(RemovableStorageManager, StringListsReachAContainerAwareSerializerWhole) {
  Manager m;
  const xidltest::WholeWrite whole = xidltest::KeptThroughWholeContainers<RemovableStorageManager>(
      m, "RemovableStorageManager", "FullInventory",
      [](RemovableStorageManager& api) { return api.FullInventory({u"l1"}, {}, {}); });
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"container:libraries", "container:slots"}));
  EXPECT_EQ(whole.packet, Manager::Request("FullInventory",
                                           "<whole><item>l1</item></whole><whole></whole><rule><PoolForFreeMedia>"
                                           "</PoolForFreeMedia><PoolForTarveskMedia></PoolForTarveskMedia>"
                                           "<PoolForUnrecognizedMedia></PoolForUnrecognizedMedia></rule>"));
}

TEST(RemovableStorageManager, FailuresAreTheResult) {
  Manager m;
  std::u16string pool = u"keep";
  xidltest::ExpectCallFailsWithTheReplyResult<RemovableStorageManager>(
      m, "RemovableStorageManager", "CreatePool", "<poolID>new</poolID>",
      [&](RemovableStorageManager& api) { return api.CreatePool(u"n", {}, pool); });
  EXPECT_EQ(pool, u"keep");
  m.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(m.api->UnmountMedia(u"t1").GetCode(), 0x4000Fu);
}

}  // namespace
