// The location metadata accessor (component 323) end to end through the library and the fake host: slices
// and archives of a location, URIs in the BSP, stream locks, conversion to full, store validation and the
// settings of a location.
#include <gtest/gtest.h>

#include "core/common/text.h"
#include "archive_wire.h"
#include "enterprise/serialize/forms.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/archive_common.h"
#include "xidl/location_common.h"
#include "xidl/storage_location_meta_accessor_common.h"

namespace {

using namespace StorageServer;
using xidltest::Traits;

using Accessor = xidltest::HostProxy<LocationMetaAccessor>;
using Guids = std::vector<Common::Guid>;

// The text of a default GUID, expected wherever a test leaves a GUID field unset.
const std::string kZero = "00000000-0000-0000-0000-000000000000";
// This GUID and the next consist of decimal digits alone, so letter case cannot affect the text
// comparisons.
const std::string kA = "11111111-2222-3333-4444-555555555555";
const std::string kB = "66666666-7777-8888-9999-000000000001";
// The wire form of an optional that holds no value.
const std::string kNull = "<optional_type><is_null>1</is_null></optional_type>";
const std::string kObscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";

// Made from the text constant, so the value passed to a call and the text expected on the wire
// cannot drift apart.
const Common::Guid A() { return Common::Guid(kA.c_str()); }
const Common::Guid B() { return Common::Guid(kB.c_str()); }

std::string Reply(const std::string& method, const std::string& body) { return Accessor::Reply(method, body); }

// The passwords of this component are fields of a parameter block, where the obscured text is
// followed by the trait that marks it.
std::string Obscured(const std::u16string& password) {
  return Common::ToUtf8(test::OpenSslObscure(password).c_str()) + kObscuredTrait;
}

// Turns a list into one text, each GUID followed by a comma, so that a single comparison covers
// number, order and values. An empty list gives an empty string.
std::string Strings(const Guids& ids) {
  std::string out;
  for (const Common::Guid& g : ids) out += Common::GuidToString(g) + ",";
  return out;
}

// A slice's fields in wire order, numbers at zero: the archive GUID goes after the master slice.
std::string SliceWire(const std::string& guid, const std::string& master, const std::string& archive) {
  // The master slice must be passed as a complete optional element, either kNull or one with a
  // value, while the two other arguments are plain GUID text. The remaining numbers stay at zero,
  // so a test may set no further fields of the record.
  return "<Guid>" + guid + "</Guid><StreamNumber>0</StreamNumber><CreationTime>0</CreationTime><Kind>0</Kind>"
         "<Description></Description><BackupSet>0</BackupSet><Size>0</Size><SizeOnDisk>0</SizeOnDisk><DataSize>0"
         "</DataSize><OriginalDataSize>0</OriginalDataSize><CompressedDataSize>0</CompressedDataSize><Traits>0</Traits>"
         "<AdditionalInfoPresent>0</AdditionalInfoPresent><IsDeletePretender>0</IsDeletePretender><ClientVersion>0"
         "</ClientVersion><IndexState>0</IndexState><PosInStream>0</PosInStream><DataType>0</DataType><MasterSliceID>" +
         master + "</MasterSliceID><ArchiveGuid>" + archive + "</ArchiveGuid><Applications></Applications>";
}

// The wire form of Params(); change the two together. It is built from kA and kB, which have to
// stay defined above it, since strings at namespace scope are initialised from top to bottom
// within a file.
const std::string kParamsWire = "<params><LocationGuid>" + kA + "</LocationGuid><ArchiveGuid>" + kB +
                                "</ArchiveGuid><StreamNumber><optional_type><is_null>0</is_null><value>3</value>"
                                "</optional_type></StreamNumber></params>";

GetSlicesInArchiveRequest Params() {
  GetSlicesInArchiveRequest p;
  p.LocationGuid = A();
  p.ArchiveGuid = B();
  // Setting the optional makes the request carry a null marker of 0 and the value 3. Left unset,
  // it is written as kNull, as the default request of "GetSlicesIDsInArchive" shows.
  p.StreamNumber = Core::Optional<uint32_t>(3u);
  return p;
}


TEST(LocationMetaAccessor, Slots) {
  // Slots follow the order of the request table below, plus one, and not the ordinals.
  // "FindArchive" has ordinal 11 but stands fifth and has slot 6; "GetLocationUriInBsp" has
  // ordinal 5, stands sixth and has slot 7.
  EXPECT_EQ(xidltest::SlotOf(&LocationMetaAccessor::GetSlicesInArchive), 2u);
  EXPECT_EQ(xidltest::SlotOf(&LocationMetaAccessor::FindArchive), 6u);
  EXPECT_EQ(xidltest::SlotOf(&LocationMetaAccessor::GetLocationUriInBsp), 7u);
  EXPECT_EQ(xidltest::SlotOf(&LocationMetaAccessor::GetServiceSliceIDs), 18u);
}

TEST(LocationMetaAccessor, RequestOfEveryMethod) {
  // The caller's archive and location records travel with the request; their records switch the writer to
  // their own module versions.
  ArchiveManagement::ArchiveInfo info;
  info.ArchiveUri = u"bsp://a/1";
  LocationManagement::LocationSettings settings;
  settings.Name = u"vault";
  // The entries are listed by slot, so ordinal 11 comes between 4 and 5. Both the number and the
  // place of an entry carry meaning.
  xidltest::ExpectRequests<LocationMetaAccessor>({
      // The caller's current records travel with the request.
      {1, "GetSlicesInArchive", 1,
       [](LocationMetaAccessor& m) {
         std::vector<SliceRecord> slices(1);
         slices[0].Guid = A();
         slices[0].ArchiveGuid = B();
         // A present master slice, so that the optional is seen with a value here;
         // RecordItemsCarryTheVersionOnlyWhenTheySwitch covers the null form.
         slices[0].MasterSliceID = Core::Optional<Common::Guid>(B());
         return m.GetSlicesInArchive(Params(), slices);
       },
       kParamsWire + "<slices><vector><item version=\"5\">" +
           SliceWire(kA, "<optional_type><is_null>0</is_null><value>" + kB + "</value></optional_type>", kB) +
           Traits("StorageServer::SliceRecord") + "</item></vector></slices>"},
      {2, "GetSlicesIDsInArchive", 1,
       [](LocationMetaAccessor& m) {
         // The request is default-built: both GUIDs go out as zeros and the stream number as null,
         // while the list still carries the caller's one entry.
         Guids ids{A()};
         return m.GetSlicesIDsInArchive(GetSlicesInArchiveRequest{}, ids);
       },
       "<params><LocationGuid>" + kZero + "</LocationGuid><ArchiveGuid>" + kZero + "</ArchiveGuid><StreamNumber>" +
           kNull + "</StreamNumber></params><slicesIDs><vector><item>" + kA + "</item></vector></slicesIDs>"},
      {3, "GetSliceStreamNumber", 1,
       [](LocationMetaAccessor& m) {
         // The starting value 7 has to reach the wire, although the method exists to replace it.
         uint32_t stream = 7;
         return m.GetSliceStreamNumber({A(), B(), A()}, stream);
       },
       "<params><LocationGuid>" + kA + "</LocationGuid><ArchiveGuid>" + kB + "</ArchiveGuid><SliceGuid>" + kA +
           "</SliceGuid></params><stream>7</stream>"},
      // The attribute map of an archive stays behind.
      {4, "GetArchivesByIDs", 1,
       [](LocationMetaAccessor& m) {
         std::vector<ArchiveRecord> archives(1);
         archives[0].Name = u"n";
         archives[0].Type = 2;
         archives[0].Attributes = {{u"k", u"v"}};
         // Written last among the record's fields. It matches the "locationGuid" argument here but
         // is a separate field, filled by the caller.
         archives[0].LocationID = A();
         return m.GetArchivesByIDs(A(), {B()}, archives);
       },
       "<locationGuid>" + kA + "</locationGuid><archiveIDs><vector><item>" + kB +
           "</item></vector></archiveIDs><archives><vector><item version=\"5\"><Guid>" + kZero +
           "</Guid><CreationTime>0</CreationTime><Name>n</Name><OwnerSid></OwnerSid><MachineID></MachineID>"
           "<MachineName></MachineName><InstanceID></InstanceID><Type>2</Type><EncryptionMethod>0</EncryptionMethod>"
           "<Description></Description><StreamNumbers></StreamNumbers><IsDeleted>0</IsDeleted><ClusterID></ClusterID>"
           "<ClusterName></ClusterName><LocationID>" + kA + "</LocationID>" + Traits("StorageServer::ArchiveRecord") +
           "</item></vector></archives>"},
      {11, "FindArchive", 1,
       [&](LocationMetaAccessor& m) {
         // Works on a copy, because the record is captured by reference and the call may write to
         // its out-argument.
         ArchiveManagement::ArchiveInfo out = info;
         return m.FindArchive({u"bsp://loc", u"arc-1", true}, out);
       },
       "<params><LocationUri>bsp://loc</LocationUri><ArchiveIdentifier>arc-1</ArchiveIdentifier>"
       "<IncludeSlicesMarkedAsDeleted>1</IncludeSlicesMarkedAsDeleted></params><archiveInfo>" +
           archivewire::ArchiveInfoFields("bsp://a/1", " version=\"18\"") +
           "</archiveInfo>"},
      {5, "GetLocationUriInBsp", 1,
       [](LocationMetaAccessor& m) {
         // The old URI is sent under "bspUri", the element in which the reply brings the new one.
         std::u16string uri = u"old";
         return m.GetLocationUriInBsp(A(), uri);
       },
       "<locationGuid>" + kA + "</locationGuid><bspUri>old</bspUri>"},
      {6, "GetSliceUriInBsp", 1,
       [](LocationMetaAccessor& m) {
         // An empty output is sent as an empty element and not left out.
         std::u16string uri;
         return m.GetSliceUriInBsp(A(), u"arl://x", uri);
       },
       "<locationGuid>" + kA + "</locationGuid><arlUri>arl://x</arlUri><bspUri></bspUri>"},
      {7, "FinalizeConvertToFull", 1,
       [](LocationMetaAccessor& m) { return m.FinalizeConvertToFull({A(), B(), 2, u"pa\u00dfword"}, {A(), B()}); },
       "<params><LocationGuid>" + kA + "</LocationGuid><ArchiveGuid>" + kB +
           "</ArchiveGuid><StreamNumber>2</StreamNumber><ArchivePassword>" + Obscured(u"pa\u00dfword") +
           "</ArchivePassword></params><sliceIDs><vector><item>" + kA + "</item><item>" + kB +
           "</item></vector></sliceIDs>"},
      {8, "ObtainLock", 1,
       [](LocationMetaAccessor& m) {
         // The lock on entry is B, so the expected "lockId" shows the caller's value and not a
         // zero GUID.
         Common::Guid lock = B();
         return m.ObtainLock({A(), 1, 2, 3, u"job"}, lock);
       },
       "<params><ArchiveGuid>" + kA + "</ArchiveGuid><StreamNumber>1</StreamNumber><StreamLockType>2</StreamLockType>"
       "<StreamLockLevel>3</StreamLockLevel><LockObjectDescription>job</LockObjectDescription></params><lockId>" +
           kB + "</lockId>"},
      {9, "ReleaseLock", 1, [](LocationMetaAccessor& m) { return m.ReleaseLock(B()); }, "<lockId>" + kB + "</lockId>"},
      // An empty password is obscured too; the last stream is kept unless the caller says otherwise.
      {10, "DeleteOldestRawArchive", 1,
       [](LocationMetaAccessor& m) {
         DeleteOldestRawArchiveRequest p;
         p.ArchiveUri = u"bsp://a";
         return m.DeleteOldestRawArchive(p);
       },
       "<params><ArchiveUri>bsp://a</ArchiveUri><ArchivePassword>" + Obscured(u"") +
           "</ArchivePassword><KeepLastStream>1</KeepLastStream></params>"},
      {12, "ValidateDedupStore", 1,
       [](LocationMetaAccessor& m) {
         // A default status has a written form of its own, the fixed text expected below, so the
         // inner element is not empty.
         ValidationStatus status;
         return m.ValidateDedupStore(A(), status);
       },
       "<locationGuid>" + kA + "</locationGuid><status><Status>AQ==</Status></status>"},
      {13, "GetAvailableArchiveIDs", 1,
       [](LocationMetaAccessor& m) {
         Guids ids;
         return m.GetAvailableArchiveIDs(A(), ids);
       },
       "<locationGuid>" + kA + "</locationGuid><archiveIDs><vector></vector></archiveIDs>"},
      {14, "EnsureArl", 1,
       [](LocationMetaAccessor& m) {
         // As with the other text outputs, the old value goes out with the request.
         std::u16string arl = u"arl://old";
         return m.EnsureArl(u"bsp://x", arl);
       },
       "<uri>bsp://x</uri><arl>arl://old</arl>"},
      {15, "GetLocationSettingsByGuid", 1,
       [&](LocationMetaAccessor& m) {
         // A copy again, for the same reason as in "FindArchive". The settings themselves add no
         // version or traits here; the nested credentials (version 1) and removable settings
         // (version 12) do.
         LocationManagement::LocationSettings out = settings;
         return m.GetLocationSettingsByGuid(A(), out);
       },
       "<locationGuid>" + kA + "</locationGuid><locationSettings>" +
           "<Name>vault</Name><Description></Description><StorageUri></StorageUri><DatabaseUri></DatabaseUri>"
           "<StorageCredentials version=\"1\"><UserName></UserName><Password></Password>" +
           Traits("AccessManagement::Logon") +
           "</StorageCredentials><CompressionLevel>3</CompressionLevel><EnableDeduplication>0</EnableDeduplication>"
           "<Encryption>0</Encryption><IsCentralized>0</IsCentralized><LocationVersion><optional_type><is_null>0"
           "</is_null><value>2</value></optional_type></LocationVersion><RemovableSettings version=\"12\"><Behavior>0"
           "</Behavior><AssignedDrives><vector></vector></AssignedDrives><MediaPoolID></MediaPoolID><LibraryID>"
           "</LibraryID>" + Traits("LocationManagement::RemovableLocationSettings") +
           "</RemovableSettings><IndexDatabaseUri></IndexDatabaseUri><CatalogDatabaseUri></CatalogDatabaseUri>"
           "<CatalogOptions>0</CatalogOptions><CatalogAgentID></CatalogAgentID></locationSettings>"},
      // The same parameter block as the slice lists, not the stream number's.
      {16, "GetClientVersionByStreamNumber", 2,
       [](LocationMetaAccessor& m) {
         // Uses the same parameters and the same expected block as "GetSlicesInArchive", so a
         // change to Params() affects both entries.
         uint32_t version = 4;
         return m.GetClientVersionByStreamNumber(Params(), version);
       },
       kParamsWire + "<clientVersion>4</clientVersion>"},
      {17, "GetServiceSliceIDs", 2,
       [](LocationMetaAccessor& m) {
         // The second GUID is sent under the name "genericSlice", and the list to be filled
         // follows as an empty vector.
         Guids ids;
         return m.GetServiceSliceIDs(A(), B(), ids);
       },
       "<locationGuid>" + kA + "</locationGuid><genericSlice>" + kB +
           "</genericSlice><serviceSliceIDs><vector></vector></serviceSliceIDs>"},
  });
}

TEST(LocationMetaAccessor, GuidListsFromTheReply) {
  // Two equal GUIDs, a list that no reply below produces, so finding it afterwards means that the
  // output was not touched.
  const Guids before{A(), A()};
  struct Case {
    const char* label;
    std::string body;
    Guids ids;
  };
  // Items are read until the first element of another name, so a GUID after "x" is dropped.
  // Duplicates are kept. An unreadable item still takes its place as a zero GUID, so the items
  // after it do not move up: "nope", kB gives zero, kB.
  const Case cases[] = {
      {"the reply's items replace the list",
       "<slicesIDs><vector><item>" + kB + "</item><item>" + kA + "</item><item>" + kB + "</item></vector></slicesIDs>",
       {B(), A(), B()}},
      {"no slicesIDs keeps it", "", before},
      {"no vector keeps it", "<slicesIDs></slicesIDs>", before},
      {"an empty vector empties it", "<slicesIDs><vector></vector></slicesIDs>", {}},
      {"another element ends the items",
       "<slicesIDs><vector><item>" + kB + "</item><item>" + kB + "</item><x/><item>" + kA + "</item></vector></slicesIDs>",
       {B(), B()}},
      {"an item that is no GUID stays zero",
       "<slicesIDs><vector><item>nope</item><item>" + kB + "</item></vector></slicesIDs>", {Common::Guid(), B()}},
      {"found after another element", "<other/><slicesIDs><vector><item>" + kB + "</item></vector></slicesIDs>", {B()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new host for each case, so no scripted reply can carry over to the next one.
    Accessor a;
    ASSERT_NE(a.api, nullptr);
    a.channel->Script(test::ReplyWith(Reply("GetSlicesIDsInArchive", c.body)));
    Guids ids = before;
    // A reply without the list counts as success. Callers cannot tell from the code whether their
    // list was replaced.
    EXPECT_EQ(a.api->GetSlicesIDsInArchive({}, ids).GetCode(), 0u);
    EXPECT_EQ(Strings(ids), Strings(c.ids));
  }
}

TEST(LocationMetaAccessor, RecordsFromTheReply) {
  Accessor a;
  ASSERT_NE(a.api, nullptr);
  // The first item lists ArchiveGuid and Size before Guid, so fields are found by name. Its Kind
  // is "x", which is not a number.
  a.channel->Script(test::ReplyWith(Reply(
      "GetSlicesInArchive",
      "<slices><vector><item><ArchiveGuid>" + kB + "</ArchiveGuid><Size>99</Size><Guid>" + kA +
          "</Guid><MasterSliceID><optional_type><is_null>0</is_null><value>" + kB + "</value></optional_type>"
          "</MasterSliceID><Kind>x</Kind><Applications>sql</Applications></item><item></item></vector></slices>")));
  // Starts with three records and must end with two, which rules out both appending to the list
  // and overwriting it in place without shrinking.
  std::vector<SliceRecord> slices(3);
  EXPECT_EQ(a.api->GetSlicesInArchive({}, slices).GetCode(), 0u);
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(Common::GuidToString(slices[0].Guid), kA);
  EXPECT_EQ(Common::GuidToString(slices[0].ArchiveGuid), kB);
  EXPECT_EQ(slices[0].Size, 99u);
  // Text that is no number leaves the field at its default of zero, and the call as a whole still
  // succeeds.
  EXPECT_EQ(slices[0].Kind, 0u);
  EXPECT_EQ(slices[0].Applications, u"sql");
  ASSERT_TRUE(slices[0].MasterSliceID.HasValue());
  EXPECT_EQ(Common::GuidToString(slices[0].MasterSliceID.Get()), kB);
  // An item without fields is a default record.
  EXPECT_EQ(Common::GuidToString(slices[1].Guid), kZero);
  EXPECT_FALSE(slices[1].MasterSliceID.HasValue());

  // The same host takes a new script for the next call. The item includes an attribute map with
  // one pair, k and v.
  a.channel->Script(test::ReplyWith(Reply(
      "GetArchivesByIDs", "<archives><vector><item><Name>n1</Name><IsDeleted>1</IsDeleted><Attributes><map><item>"
                          "<first>k</first><second>v</second></item></map></Attributes></item></vector></archives>")));
  std::vector<ArchiveRecord> archives;
  EXPECT_EQ(a.api->GetArchivesByIDs(A(), {}, archives).GetCode(), 0u);
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(archives[0].Name, u"n1");
  EXPECT_TRUE(archives[0].IsDeleted);
  // The map in the reply is ignored, just as the request leaves it out, so attributes do not cross
  // the wire in either direction.
  EXPECT_TRUE(archives[0].Attributes.empty());
}

TEST(LocationMetaAccessor, ValuesAndStructuresFromTheReply) {
  // One host serves the whole test; each call is preceded by its own scripted reply, and that
  // order has to be kept.
  Accessor a;
  ASSERT_NE(a.api, nullptr);
  struct Case {
    const char* label;
    std::string body;
    std::string lock;
  };
  // A single GUID that cannot be read leaves the caller's value, here kA. This differs from the
  // GUID lists, where such an item becomes zero because a new entry has no earlier value to keep.
  const Case cases[] = {
      {"the reply's lock", "<lockId>" + kB + "</lockId>", kB},
      {"no lockId keeps it", "", kA},
      {"a lockId that is no GUID keeps it", "<lockId>lock-1</lockId>", kA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    a.channel->Script(test::ReplyWith(Reply("ObtainLock", c.body)));
    // Set afresh for each case, so that a lock accepted in the first cannot pass for a kept one
    // later.
    Common::Guid lock = A();
    EXPECT_EQ(a.api->ObtainLock({}, lock).GetCode(), 0u);
    EXPECT_EQ(Common::GuidToString(lock), c.lock);
  }

  a.channel->Script(test::ReplyWith(Reply("GetSliceStreamNumber", "<stream>12</stream>")));
  uint32_t stream = 1;
  EXPECT_EQ(a.api->GetSliceStreamNumber({}, stream).GetCode(), 0u);
  EXPECT_EQ(stream, 12u);
  // The reply does hold a number, but under another name. The version must stay 8 and not become
  // 3, so position alone is not enough.
  a.channel->Script(test::ReplyWith(Reply("GetClientVersionByStreamNumber", "<other>3</other>")));
  uint32_t version = 8;
  EXPECT_EQ(a.api->GetClientVersionByStreamNumber({}, version).GetCode(), 0u);
  EXPECT_EQ(version, 8u);
  // The accented letter comes from narrow text and must arrive as a single UTF-16 unit.
  a.channel->Script(test::ReplyWith(Reply("GetSliceUriInBsp", "<bspUri>bsp://s/\u00e9</bspUri>")));
  std::u16string uri;
  EXPECT_EQ(a.api->GetSliceUriInBsp(A(), u"arl://x", uri).GetCode(), 0u);
  EXPECT_EQ(uri, u"bsp://s/\u00e9");

  // Fields the reply lacks keep the caller's values.
  a.channel->Script(test::ReplyWith(Reply("FindArchive", "<archiveInfo><MachineName>m1</MachineName><SlicesNumber>4"
                                                         "</SlicesNumber></archiveInfo>")));
  // Three sources meet in the checks: ArchiveUri was set by the caller, MachineName and
  // SlicesNumber come from the reply, and Type was set by neither and keeps its default of 1.
  ArchiveManagement::ArchiveInfo info;
  info.ArchiveUri = u"keep";
  EXPECT_EQ(a.api->FindArchive({}, info).GetCode(), 0u);
  EXPECT_EQ(info.ArchiveUri, u"keep");
  EXPECT_EQ(info.MachineName, u"m1");
  EXPECT_EQ(info.SlicesNumber, 4u);
  EXPECT_EQ(info.Type, 1u);

  a.channel->Script(test::ReplyWith(Reply("GetLocationSettingsByGuid", "<locationSettings><StorageUri>file:///v"
                                                                       "</StorageUri></locationSettings>")));
  // The same rule for the settings: StorageUri comes from the reply, Name from the caller, and the
  // compression level stays at its default of 3.
  LocationManagement::LocationSettings settings;
  settings.Name = u"keep";
  EXPECT_EQ(a.api->GetLocationSettingsByGuid(A(), settings).GetCode(), 0u);
  EXPECT_EQ(settings.Name, u"keep");
  EXPECT_EQ(settings.StorageUri, u"file:///v");
  EXPECT_EQ(settings.CompressionLevel, 3u);

  const Common::Error failed(0x4000E, Common::SourceLocation{});
  // Lets the serializer write the error and takes the packet's body, so the test does not have to
  // repeat by hand how an error is encoded.
  const std::string failedWire =
      xidltest::PacketBody(xidltest::Written([&](Serialization::Serializer& w) { w.WriteError(ElementDescriptor("Status"), failed); }));
  a.channel->Script(test::ReplyWith(Reply("ValidateDedupStore", "<status>" + failedWire + "</status>")));
  ValidationStatus status;
  // The call's own result and the status it delivers are separate: validation may report 0x4000E
  // while the call itself returns 0.
  EXPECT_EQ(a.api->ValidateDedupStore(A(), status).GetCode(), 0u);
  EXPECT_EQ(status.Status.GetCode(), 0x4000Eu);
  a.channel->Script(test::ReplyWith(Reply("ValidateDedupStore", "<status></status>")));
  // Reuses the status from the previous call on purpose. It still holds 0x4000E, and an empty
  // "status" element must leave it so; a fresh object would not show the difference.
  EXPECT_EQ(a.api->ValidateDedupStore(A(), status).GetCode(), 0u);
  EXPECT_EQ(status.Status.GetCode(), 0x4000Eu);
}

TEST(LocationMetaAccessor, ContainersReachAContainerAwareSerializerWhole) {
  Accessor a;
  // The serializer used here accepts a container as a unit. The result records which containers it
  // was offered and the packet that came out.
  const xidltest::WholeWrite whole = xidltest::KeptThroughWholeContainers<LocationMetaAccessor>(
      a, "LocationMetaAccessor", "GetArchivesByIDs", [&](LocationMetaAccessor& api) {
        std::vector<ArchiveRecord> archives(1);
        archives[0].Name = u"n";
        return api.GetArchivesByIDs(A(), {B()}, archives);
      });
  // Both vectors must be offered, in argument order, and the packet below then has "whole"
  // elements where "archiveIDs" and "archives" would otherwise stand.
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"container:archiveIDs", "container:archives"}));
  // The record's item carries no traits and no version.
  EXPECT_EQ(whole.packet,
            Accessor::Request("GetArchivesByIDs",
                              "<locationGuid>" + kA + "</locationGuid><whole><item>" + kB + "</item></whole><whole>"
                              "<item><Guid>" + kZero + "</Guid><CreationTime>0</CreationTime><Name>n</Name><OwnerSid>"
                              "</OwnerSid><MachineID></MachineID><MachineName></MachineName><InstanceID></InstanceID>"
                              "<Type>0</Type><EncryptionMethod>0</EncryptionMethod><Description></Description>"
                              "<StreamNumbers></StreamNumbers><IsDeleted>0</IsDeleted><ClusterID></ClusterID>"
                              "<ClusterName></ClusterName><LocationID>" + kZero + "</LocationID></item></whole>"));
}

// A record item carries the module's version 5 only when it switches the writer to it.
TEST(LocationMetaAccessor, RecordItemsCarryTheVersionOnlyWhenTheySwitch) {
  // Only a writer already at 5 needs no switch. At 0 and 4 it has to move up, at 6 it has to move
  // down, and in each of those cases the item names version 5.
  for (uint64_t version : {uint64_t{0}, uint64_t{4}, uint64_t{5}, uint64_t{6}}) {
    SCOPED_TRACE(version);
    Accessor a;
    const std::string packet =
        xidltest::KeptWrittenAt<LocationMetaAccessor>(a, "GetSlicesInArchive", version, [](LocationMetaAccessor& api) {
          // Two records show that the switch ends with each item. Were the writer left at 5 after
          // the first, the second would lack the attribute, and at version 4 the packet would not
          // match.
          std::vector<SliceRecord> slices(2);
          return api.GetSlicesInArchive(Params(), slices);
        });
    const std::string item = std::string("<item") + (version == 5 ? "" : " version=\"5\"") + ">" +
                             SliceWire(kZero, kNull, kZero) + Traits("StorageServer::SliceRecord") + "</item>";
    // The parameter block has no version attribute at any of the four versions; the switch belongs
    // to the items alone.
    EXPECT_EQ(packet, Accessor::Request("GetSlicesInArchive", kParamsWire + "<slices><vector>" + item + item +
                                                                  "</vector></slices>"));
  }
}

TEST(LocationMetaAccessor, FailuresAreTheResult) {
  Accessor a;
  // One entry to lose: the failing reply carries an empty vector, which in a successful reply
  // would clear the list.
  Guids ids{A()};
  xidltest::ExpectCallFailsWithTheReplyResult<LocationMetaAccessor>(
      a, "LocationMetaAccessor", "GetAvailableArchiveIDs", "<archiveIDs><vector></vector></archiveIDs>",
      [&](LocationMetaAccessor& api) { return api.GetAvailableArchiveIDs(A(), ids); });
  // Still one entry, so the output in a failing reply was not read.
  EXPECT_EQ(ids.size(), 1u);
  std::u16string arl = u"keep";
  // The same check for a text output: the reply offers "new", and the caller must still find
  // "keep".
  xidltest::ExpectCallFailsWithTheReplyResult<LocationMetaAccessor>(
      a, "LocationMetaAccessor", "EnsureArl", "<arl>new</arl>",
      [&](LocationMetaAccessor& api) { return api.EnsureArl(u"u", arl); });
  EXPECT_EQ(arl, u"keep");
  // Here the channel answers the call with an error instead of a scripted reply packet, and that
  // code must come back as the result of the method.
  a.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(a.api->ReleaseLock(A()).GetCode(), 0x4000Fu);
}

}  // namespace
