// The location records, the online-account statistics and the location query, attach and create options:
// their writers and readers through our packet writer and reader.
#include <gtest/gtest.h>

#include <functional>

#include "family_checks.h"
#include "logged_errors.h"
#include "xidl/location_common.h"

namespace {

using namespace LocationManagement;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;
using xidltest::Written;

const std::string kNull = "<optional_type><is_null>1</is_null></optional_type>";

std::string NullStats() {
  std::string out;
  for (const char* name : {"ArchivesCount", "SlicesCount", "Capacity", "OccupiedSpace", "ArchivesDataSize",
                           "FreeSpace", "DeduplicatedArchiveSize", "OriginalDataSize", "OnlineAccountStats",
                           "CompressedArchivesDataSize", "UncompressedDataStoreSize", "DataSizeForIndexing",
                           "DataStoreSize"}) {
    out += std::string("<") + name + ">" + kNull + "</" + name + ">";
  }
  return out;
}

using xidltest::LoggedEnumErrors;

TEST(LocationTypes, KindsOnTheWire) {
  struct Case {
    uint32_t value;
    const char* text;
    size_t logged;
  };
  const Case cases[] = {{8, "PYX_LOCATION", 0}, {12, "ESX_LOCATION", 0}, {13, "13", 1}, {4294967295u, "-1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string written;
    EXPECT_EQ(LoggedEnumErrors([&] {
                LocationInfo info;
                info.Kind = static_cast<LocationKind>(c.value);
                written = Written([&](auto& w) { WriteLocationInfo(w, info); }, 12);
              }),
              c.logged);
    EXPECT_EQ(written.find(std::string("<Kind><LocationKind>") + c.text + "</LocationKind></Kind>"),
              Packet("").find("</XML"));
  }
  struct Read {
    const char* text;
    uint32_t value;
    size_t logged;
  };
  const Read reads[] = {{"NFS_SHARE_LOCATION", 11, 0}, {"7", 7, 1}, {"pyx_location", 0, 1}, {"none", 0, 1}};
  for (const Read& r : reads) {
    SCOPED_TRACE(r.text);
    LocationInfo read;
    EXPECT_EQ(LoggedEnumErrors([&] {
                read = ReadBody("<Kind><LocationKind>" + std::string(r.text) + "</LocationKind></Kind>", LocationInfo{});
              }),
              r.logged);
    EXPECT_EQ(static_cast<uint32_t>(read.Kind), r.value);
  }
}

TEST(LocationTypes, DefaultSettingsAndStats) {
  const std::string settings = Written([](auto& w) { WriteLocationSettings(w, LocationSettings{}); }, 12);
  EXPECT_NE(settings.find("<CompressionLevel>3</CompressionLevel>"), std::string::npos);
  EXPECT_NE(settings.find("<LocationVersion><optional_type><is_null>0</is_null><value>2</value></optional_type>"
                          "</LocationVersion>"),
            std::string::npos);
  EXPECT_NE(settings.find("<StorageCredentials version=\"1\"><UserName></UserName><Password>"), std::string::npos);
  EXPECT_EQ(Written([](auto& w) { WriteLocationStats(w, LocationStats{}); }), Packet(NullStats()));
}

TEST(LocationTypes, NestedVersionsOfALocation) {
  for (uint64_t version : {0u, 12u}) {
    SCOPED_TRACE(version);
    const std::string written = Written([](auto& w) { WriteLocation(w, Location{}); }, version);
    const std::string v12 = version == 12 ? "" : " version=\"12\"";
    EXPECT_NE(written.find("<Info" + v12 + "><Kind>"), std::string::npos);
    EXPECT_NE(written.find("<Settings" + v12 + "><Name>"), std::string::npos);
    EXPECT_NE(written.find("<Stats" + v12 + "><ArchivesCount>"), std::string::npos);
    EXPECT_NE(written.find("<Owner version=\"3\">"), std::string::npos);
    EXPECT_NE(written.find("<StorageCredentials version=\"1\">"), std::string::npos);
  }
}

TEST(LocationTypes, ReadingOptionalCountsAndSubscriptions) {
  struct Case {
    const char* label;
    std::string body;
    bool present;
    uint32_t value;
  };
  const Case cases[] = {
      {"no field: kept", "", true, 9},
      {"is_null true", "<ArchivesCount>" + kNull + "</ArchivesCount>", false, 0},
      {"is_null false without value",
       "<ArchivesCount><optional_type><is_null>0</is_null></optional_type></ArchivesCount>", false, 0},
      {"a value", "<ArchivesCount><optional_type><is_null>0</is_null><value>0</value></optional_type></ArchivesCount>",
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LocationStats start;
    start.ArchivesCount = 9u;
    const LocationStats read = ReadBody(c.body, start);
    ASSERT_EQ(read.ArchivesCount.HasValue(), c.present);
    if (c.present) {
      EXPECT_EQ(read.ArchivesCount.Get(), c.value);
    }
  }
  const OnlineAccountStatistics account = ReadBody(
      "<ActivatedSubscriptions><vector><item><Name>a</Name></item><item><Quota>5</Quota>"
      "<SubscriptionPeriod><PeriodType>1</PeriodType><Value>12</Value></SubscriptionPeriod></item></vector>"
      "</ActivatedSubscriptions>",
      OnlineAccountStatistics{});
  ASSERT_EQ(account.ActivatedSubscriptions.size(), 2u);
  EXPECT_EQ(account.ActivatedSubscriptions[0].SubscriptionPeriod.PeriodType, 4u);  // the TimePeriod default
  EXPECT_EQ(account.ActivatedSubscriptions[1].SubscriptionPeriod.Value, 12u);
}

TEST(LocationTypes, QueryOptions) {
  const std::string empty = "<vector></vector>";
  EXPECT_EQ(Written([](auto& w) { WriteGetLocationsOptions(w, GetLocationsOptions{}); }, 12),
            Packet("<IncludeInfo>1</IncludeInfo><IncludeSettings>1</IncludeSettings><IncludeStats>0</IncludeStats>"
                   "<Filter><Kinds>" + empty + "</Kinds><Names>" + empty +
                   "</Names><IsCentralized><CentralizedCriteria>ALL_LOCATIONS</CentralizedCriteria></IsCentralized>"
                   "<IDs>" + empty + "</IDs><Sorting>" + kNull + "</Sorting><Paging>" + kNull + "</Paging>" +
                   Traits("LocationManagement::LocationFilter") + "</Filter>"));
  LocationFilter filter;
  filter.Kinds = {LOCAL_FOLDER_LOCATION, ONLINE_LOCATION};
  filter.Sorting = SortingOptions{5, false};
  const std::string written = Written([&](auto& w) { WriteLocationFilter(w, filter); }, 12);
  EXPECT_NE(written.find("<Kinds><vector><item><LocationKind>LOCAL_FOLDER_LOCATION</LocationKind></item><item>"
                         "<LocationKind>ONLINE_LOCATION</LocationKind></item></vector></Kinds>"),
            std::string::npos);
  EXPECT_NE(written.find("<Sorting><optional_type><is_null>0</is_null><value><Field>5</Field><Ascending>0</Ascending>"),
            std::string::npos);
  EXPECT_EQ(Written([](auto& w) { WriteCreateLocationOutputParameters(w, CreateLocationOutputParameters{}); }),
            Packet(""));
  xidltest::ExpectTypeTraits(GetLocationTraits, "LocationManagement::Location");
}

}  // namespace
