// The location manager (component 154) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include <functional>

#include "core/common/text.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/location_common.h"

namespace {

using namespace LocationManagement;
using xidltest::Traits;

using Locations = xidltest::HostProxy<LocationManager>;

// Gives the bare obscured text. The password arguments in this component are expected without a
// trait list behind them.
std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }

// Both fields are expected exactly as given. Where a logon is nested inside another structure, the
// caller of this helper adds the version attribute and the trait list around it.
std::string LogonWire(const std::string& user, const std::string& password) {
  return "<UserName>" + user + "</UserName><Password>" + password + "</Password>";
}

// Fills the ID of the scripted locations. No expectation reads it back.
const std::string kA = "01234567-89AB-CDEF-0123-456789ABCDEF";

TEST(LocationManager, Slots) {
  using xidltest::SlotOf;
  // The slot is the method's position in the request table below plus two, not its ordinal plus
  // two. "SetPassword" stands seventh with ordinal 9 and has slot 9; "DeleteLocations" stands
  // eighth with ordinal 7 and has slot 10.
  EXPECT_EQ(SlotOf(&LocationManager::GetLocationsUri), 3u);
  EXPECT_EQ(SlotOf(&LocationManager::SetPassword), 9u);
  EXPECT_EQ(SlotOf(&LocationManager::DeleteLocations), 10u);
  EXPECT_EQ(SlotOf(&LocationManager::AddLocation2), 17u);
}

TEST(LocationManager, RequestOfEveryMethod) {
  const AccessManagement::Logon logon{u"backup", u"s3cret"};
  // Used bare wherever the logon is an argument itself, and wrapped with version 1 and traits
  // inside the input parameters of "CreateLocation".
  const std::string logonWire = LogonWire("backup", "s3cret");
  LocationSettings settings;
  // Name is the one field set, so the rest of the expected settings shows the defaults, among them
  // compression level 3 and a location version that is present with value 2.
  settings.Name = u"vault";
  // The settings as the service must see them: only the removable settings switch the writer to 12.
  const std::string settingsWire =
      "<Name>vault</Name><Description></Description><StorageUri></StorageUri><DatabaseUri></DatabaseUri>"
      "<StorageCredentials version=\"1\">" + LogonWire("", "") + Traits("AccessManagement::Logon") +
      "</StorageCredentials><CompressionLevel>3</CompressionLevel><EnableDeduplication>0</EnableDeduplication>"
      "<Encryption>0</Encryption><IsCentralized>0</IsCentralized><LocationVersion><optional_type><is_null>0"
      "</is_null><value>2</value></optional_type></LocationVersion><RemovableSettings version=\"12\"><Behavior>0"
      "</Behavior><AssignedDrives><vector></vector></AssignedDrives><MediaPoolID></MediaPoolID><LibraryID>"
      "</LibraryID>" + Traits("LocationManagement::RemovableLocationSettings") + "</RemovableSettings>"
      "<IndexDatabaseUri></IndexDatabaseUri><CatalogDatabaseUri></CatalogDatabaseUri><CatalogOptions>0"
      "</CatalogOptions><CatalogAgentID></CatalogAgentID>";
  LocationFilter filter;
  filter.Names = {u"a"};
  // An optional without a value is written as a null marker alone, with no "value" element.
  const std::string kNull = "<optional_type><is_null>1</is_null></optional_type>";
  // A filter's fields, with the names given as their "item" elements.
  auto filterFields = [&](const std::string& names) {
    // Serves two expected forms: the filter as a direct argument, with its fields bare, and the
    // filter inside the options, where version 12 and a trait list are added. The names must
    // arrive already wrapped in "item" elements.
    return "<Kinds><vector></vector></Kinds><Names><vector>" + names + "</vector></Names><IsCentralized>"
           "<CentralizedCriteria>ALL_LOCATIONS</CentralizedCriteria></IsCentralized><IDs><vector></vector></IDs>"
           "<Sorting>" + kNull + "</Sorting><Paging>" + kNull + "</Paging>";
  };
  const std::string filterWire = filterFields("<item>a</item>");
  // The default options as the service must see them: the filter switches the writer to version 12.
  const std::string optionsWire =
      "<IncludeInfo>1</IncludeInfo><IncludeSettings>1</IncludeSettings><IncludeStats>0</IncludeStats><Filter "
      "version=\"12\">" + filterFields("") + Traits("LocationManagement::LocationFilter") + "</Filter>";
  // The entries follow the order of the slots, which is why ordinal 9 stands between 6 and 7. Keep
  // the first number of each entry tied to its method name and not to its position.
  xidltest::ExpectRequests<LocationManager>({
      {1, "GetLocationsUri", 1,
       [&](LocationManager& m) {
         // The prior content of the out-argument is part of the expected request, as one item
         // "old".
         std::vector<std::u16string> paths{u"old"};
         return m.GetLocationsUri(filter, paths);
       },
       "<filter>" + filterWire + "</filter><locationsPaths><vector><item>old</item></vector></locationsPaths>"},
      {2, "GetLocations", 1,
       [](LocationManager& m) {
         // An empty out-argument is not skipped: the request still holds "locations" with an empty
         // vector.
         std::vector<Location> locations;
         return m.GetLocations({u"p1", u"p2"}, GetLocationsOptions{}, locations);
       },
       "<locationsPaths><vector><item>p1</item><item>p2</item></vector></locationsPaths><options>" + optionsWire +
           "</options><locations><vector></vector></locations>"},
      {3, "AddLocation", 1,
       [&](LocationManager& m) {
         // The path is an output, yet its starting value "here" must travel with the request.
         std::u16string path = u"here";
         return m.AddLocation(settings, u"enc pass", path);
       },
       "<location>" + settingsWire + "</location><encryptionPassword>" + Obscured(u"enc pass") +
           "</encryptionPassword><locationPath>here</locationPath>"},
      {4, "SetLocationSettings", 1, [&](LocationManager& m) { return m.SetLocationSettings(u"p", settings); },
       "<locationPath>p</locationPath><locationSettings>" + settingsWire + "</locationSettings>"},
      {5, "AttachLocation", 1,
       [&](LocationManager& m) {
         std::u16string path;
         AttachLocationOptions options;
         // This is the one option changed by the test. UseOldLocationID is also expected as 1,
         // which is its default.
         options.ForceAttach = true;
         return m.AttachLocation(u"s", u"d", logon, u"p\u00E4ss", options, path);
       },
       "<storageUri>s</storageUri><databaseUri>d</databaseUri><storageCredentials>" + logonWire +
           "</storageCredentials><encryptionPassword>" + Obscured(u"p\u00E4ss") +
           "</encryptionPassword><options><UseOldLocationID>1</UseOldLocationID><ForceAttach>1</ForceAttach>"
           "<IndexDatabaseUri></IndexDatabaseUri><CatalogDatabaseUri></CatalogDatabaseUri><CatalogAgentID>"
           "</CatalogAgentID></options><locationPath></locationPath>"},
      {6, "DetachLocation", 1, [](LocationManager& m) { return m.DetachLocation(u"p"); },
       "<locationPath>p</locationPath>"},
      // The seventh operation is ordinal 9: the path plain, both passwords obscured.
      {9, "SetPassword", 1, [](LocationManager& m) { return m.SetPassword(u"p", u"old", u"new"); },
       "<locationPath>p</locationPath><oldPassword>" + Obscured(u"old") + "</oldPassword><password>" +
           Obscured(u"new") + "</password>"},
      {7, "DeleteLocations", 1, [](LocationManager& m) { return m.DeleteLocations({}); },
       "<locationsUri><vector></vector></locationsUri>"},
      {8, "FindLocation", 1,
       [&](LocationManager& m) {
         // Here the out-argument is not sent, and the body ends with "tryToConnect". The earlier
         // methods that return paths or locations do send theirs.
         Location location;
         return m.FindLocation(u"u", logon, true, location);
       },
       "<uri>u</uri><storageCredentials>" + logonWire + "</storageCredentials><tryToConnect>1</tryToConnect>"},
      {10, "MaintainLocation", 1, [](LocationManager& m) { return m.MaintainLocation(u"u", 4294967295u); },
       "<uri>u</uri><operation>4294967295</operation>"},
      {11, "GetLocationStats", 1,
       [&](LocationManager& m) {
         // The statistics stay out of the request too; the body holds the URI and the credentials
         // alone.
         LocationStats stats;
         return m.GetLocationStats(u"u", logon, stats);
       },
       "<uri>u</uri><cred>" + logonWire + "</cred>"},
      {12, "DeleteLocation", 2, [&](LocationManager& m) { return m.DeleteLocation(u"u", logon); },
       "<locationUri>u</locationUri><credentials>" + logonWire + "</credentials>"},
      {13, "CreateLocation", 8,
       [&](LocationManager& m) {
         // Unlike the outputs of its neighbours, this one is sent, but as an empty element.
         CreateLocationOutputParameters out;
         return m.CreateLocation({u"ftp://h/", logon}, out);
       },
       "<inputParams><Uri>ftp://h/</Uri><StorageCredentials version=\"1\">" + logonWire +
           Traits("AccessManagement::Logon") + "</StorageCredentials></inputParams><outputParams></outputParams>"},
      {14, "GetLocations2", 10,
       [](LocationManager& m) {
         // Two entries are passed so that their absence means something: the expected body has
         // just the options, whereas "GetLocations" sends its list.
         std::vector<Location> locations(2);
         return m.GetLocations2(GetLocationsOptions{}, locations);
       },
       "<options>" + optionsWire + "</options>"},
      {15, "AddLocation2", 10,
       [&](LocationManager& m) {
         // The new location comes back in the reply and has no place in the request, in contrast
         // to the path of "AddLocation".
         Location location;
         return m.AddLocation2(settings, u"psw", location);
       },
       "<settings>" + settingsWire + "</settings><psw>" + Obscured(u"psw") + "</psw>"},
  });
}

// Builds one reply item. The URI is the part that varies, and it is what the tests compare.
std::string ReplyLocation(const std::string& uri) {
  return "<item><ID>" + kA + "</ID><LocationUri>" + uri + "</LocationUri></item>";
}

TEST(LocationManager, LocationsComeBackFromTheReply) {
  using List = std::vector<Location>;
  using Uris = std::vector<std::u16string>;
  List start(1);
  // A recognisable old entry: if it survives, the vector was left alone, and if it is gone, the
  // reply has replaced the contents.
  start[0].LocationUri = u"old";
  // Reduces the locations to their URIs, which is enough to show number, order and origin of the
  // entries.
  const auto uris = [](const List& locations) {
    Uris uris;
    for (const Location& location : locations) uris.push_back(location.LocationUri);
    return uris;
  };
  // Both methods read the one out-argument alike.
  const std::vector<xidltest::ReplyBodyCase<Uris>> cases = {
      {"three replace the vector",
       "<locations><vector>" + ReplyLocation("a") + ReplyLocation("b") + ReplyLocation("c") + "</vector></locations>",
       {u"a", u"b", u"c"}},
      {"another child first: empty", "<locations><vector><x/>" + ReplyLocation("a") + "</vector></locations>", {}},
      {"no vector: kept", "<locations></locations>", {u"old"}},
      {"no locations: kept", "", {u"old"}},
  };
  // With another child in front of the first item, reading stops at once and the caller's list
  // ends up empty, not kept. The list is kept only if "vector" or "locations" itself is missing.
  xidltest::ExpectOutArgumentFromReplyBodies<LocationManager, List, Uris>(
      "GetLocations", start, cases,
      [](LocationManager& m, List& locations) { return m.GetLocations({}, GetLocationsOptions{}, locations); },
      uris);
  xidltest::ExpectOutArgumentFromReplyBodies<LocationManager, List, Uris>(
      "GetLocations2", start, cases,
      [](LocationManager& m, List& locations) { return m.GetLocations2(GetLocationsOptions{}, locations); }, uris);
}

TEST(LocationManager, SingleOutArgumentsAreFoundByName) {
  Locations f;
  ASSERT_NE(f.api, nullptr);
  // The element "other" comes first and must be skipped, because the output is looked up by name.
  // Inside the location, Settings stands before LocationUri, so the order of fields does not
  // matter either.
  f.channel->Script(test::ReplyWith(Locations::Reply(
      "FindLocation", "<other/><location><Settings><CompressionLevel>9</CompressionLevel></Settings><LocationUri>u"
                      "</LocationUri></location>")));
  Location found;
  EXPECT_EQ(f.api->FindLocation(u"u", {}, false, found).GetCode(), 0u);
  EXPECT_EQ(found.LocationUri, u"u");
  EXPECT_EQ(found.Settings.CompressionLevel, 9u);
  // The reply says nothing about the version, so the 2 comes from the default settings and shows
  // that reading the compression level left its neighbours alone.
  ASSERT_TRUE(found.Settings.LocationVersion.HasValue());
  EXPECT_EQ(found.Settings.LocationVersion.Get(), 2u);

  Locations s;
  // A successful reply with an empty body: the call must report success and leave the statistics
  // as they were.
  s.channel->Script(test::ReplyWith(Locations::Reply("GetLocationStats", "")));
  LocationStats stats;
  stats.FreeSpace = uint64_t{5};
  EXPECT_EQ(s.api->GetLocationStats(u"u", {}, stats).GetCode(), 0u);
  EXPECT_EQ(stats.FreeSpace.Get(), 5u);

  Locations p;
  // The counterpart of the previous case: with the element present, the caller's "old" is
  // overwritten.
  p.channel->Script(test::ReplyWith(Locations::Reply("AddLocation", "<locationPath>/new</locationPath>")));
  std::u16string path = u"old";
  EXPECT_EQ(p.api->AddLocation({}, u"", path).GetCode(), 0u);
  EXPECT_EQ(path, u"/new");

  Locations e;
  // The failing reply also carries a path, "/x". The call has to return the error and must not
  // hand out that path.
  xidltest::ExpectCallFailsWithTheReplyResult<LocationManager>(
      e, "LocationManager", "AttachLocation", "<locationPath>/x</locationPath>", [](LocationManager& m) {
        std::u16string kept = u"old";
        Common::Error error = m.AttachLocation(u"", u"", {}, u"", {}, kept);
        // Checked inside the callback because the variable lives no longer than that; the error is
        // then returned for the helper to compare.
        EXPECT_EQ(kept, u"old");
        return error;
      });
}

}  // namespace
