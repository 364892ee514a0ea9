// The migration records that describe disks and virtual machines: their writers and the disk readers.
#include <gtest/gtest.h>

#include <functional>

#include "core/common/text.h"
#include "family_checks.h"
#include "logged_errors.h"
#include "support/openssl_obscurer.h"
#include "xidl/migration_common.h"

namespace {

using namespace MigrationManagement;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;
using xidltest::Written;

const std::string kNull = "<optional_type><is_null>1</is_null></optional_type>";

std::string DefaultDiskWire() {
  return "<Index>0</Index><Size>0</Size><Type>1</Type><Volumes><vector></vector></Volumes><AllocationType>0"
         "</AllocationType><BusNumber>0</BusNumber><DeviceNumber>0</DeviceNumber><SectorSize>0</SectorSize>"
         "<Metadata><list></list></Metadata><Storage></Storage><IsBoot>0</IsBoot><DeleteOnTermination>1"
         "</DeleteOnTermination><StoragePolicyID></StoragePolicyID>";
}

TEST(MigrationTypes, DefaultDiskAndConfiguration) {
  EXPECT_EQ(Written([](auto& w) { WriteVMDisk(w, VMDisk{}); }), Packet(DefaultDiskWire()));
  const std::string configuration = Written([](auto& w) { WriteVMConfiguration(w, VMConfiguration{}); }, 17);
  EXPECT_EQ(configuration.find("<Type>23</Type><Storage></Storage><Name></Name><Memory>" + kNull + "</Memory>"),
            Packet("").find("</XML"));
  // FlavorID travels last, after CoreThreads; the network record needs no version at 17.
  EXPECT_NE(configuration.find("<ProcessorsMax>" + kNull + "</ProcessorsMax><CoreThreads>" + kNull +
                               "</CoreThreads><FlavorID>" + kNull + "</FlavorID></XML"),
            std::string::npos);
  EXPECT_NE(configuration.find("<Network><IsTemplate>0</IsTemplate><NetworkAdapters><vector></vector>"
                               "</NetworkAdapters>" + Traits("MigrationManagement::NetworkSettings") + "</Network>"),
            std::string::npos);
  NetworkAdapter adapter;
  adapter.Properties = {{u"b", u"2"}, {u"a", u"1"}};
  EXPECT_EQ(Written([&](auto& w) { WriteNetworkAdapter(w, adapter); }),
            Packet("<Type>0</Type><NetworkName></NetworkName><Connected>1</Connected><Properties><map><item><first>a"
                   "</first><second>1</second></item><item><first>b</first><second>2</second></item></map>"
                   "</Properties>"));
  xidltest::ExpectTypeTraits(GetVMConfigurationTraits, "MigrationManagement::VMConfiguration");
}

TEST(MigrationTypes, ServiceStartModes) {
  struct Case {
    uint32_t mode;
    const char* text;
    size_t logged;
  };
  for (const Case& c : {Case{3, "IsBoot", 0}, Case{0, "IsAuto", 0}, Case{5, "5", 1}}) {
    SCOPED_TRACE(c.text);
    std::string written;
    const size_t logged = xidltest::LoggedEnumErrors([&] {
      Service service;
      service.Start = static_cast<StartMode>(c.mode);
      written = Written([&](auto& w) { WriteService(w, service); });
    });
    EXPECT_EQ(logged, c.logged);
    EXPECT_NE(written.find(std::string("<Start><StartMode>") + c.text + "</StartMode></Start>"), std::string::npos);
  }
}

TEST(MigrationTypes, DiskReaderFindsFieldsByNameAndKeepsTheRest) {
  VMDisk start;
  start.Storage = u"kept";
  const VMDisk read = ReadBody(
      "<Metadata><list><item><Value>AQI=</Value><Key><ID>k</ID><Flags>4</Flags></Key></item></list></Metadata>"
      "<Volumes><vector><item><Size>9</Size><Index>C</Index></item></vector></Volumes><Type>7</Type>",
      start);
  EXPECT_EQ(read.Type, 7u);
  EXPECT_EQ(read.Storage, u"kept");
  EXPECT_TRUE(read.DeleteOnTermination);
  ASSERT_EQ(read.Volumes.size(), 1u);
  EXPECT_EQ(read.Volumes[0].Index, u"C");
  EXPECT_EQ(read.Volumes[0].Size, 9u);
  ASSERT_EQ(read.Metadata.size(), 1u);
  EXPECT_EQ(read.Metadata.front().Key.ID, "k");
  EXPECT_EQ(read.Metadata.front().Key.Flags, 4u);
}

TEST(MigrationTypes, ParameterRecords) {
  const std::string logon = "<UserName></UserName><Password></Password>" + Traits("AccessManagement::Logon");
  MigrationParameters migration;
  migration.Map = {{u"k", u"v"}};
  EXPECT_EQ(Written([&](auto& w) { WriteMigrationParameters(w, migration); }, 17),
            Packet("<SourceURI></SourceURI><SourceCredentials version=\"1\">" + logon +
                   "</SourceCredentials><SourceVMType>23</SourceVMType><TargetVMInformation><Type>23</Type>"
                   "<LocationURI></LocationURI><LocationCredentials version=\"1\">" + logon +
                   "</LocationCredentials><Name></Name><Disks><vector></vector></Disks><Memory>0</Memory>" +
                   Traits("MigrationManagement::VMInformation") +
                   "</TargetVMInformation><Type>4</Type><Map><list><item><first>k</first><second>v</second></item>"
                   "</list></Map><Flags>0</Flags><AffectedServices><list></list></AffectedServices>"));
  EXPECT_EQ(Written([](auto& w) { WriteBackupParameters(w, BackupParameters{{u"C:"}}); }, 17),
            Packet("<Volumes><vector><item>C:</item></vector></Volumes><TargetVMType>23</TargetVMType><TargetURI>"
                   "</TargetURI><TargetCredentials version=\"1\">" + logon +
                   "</TargetCredentials><TargetName></TargetName><Flags>0</Flags>"));
  // The archive password never travels in plain text and is marked obscured; the other fields carry no trait.
  SourceImage image{u"slice", {}, u"arch\u00EFve"};
  EXPECT_EQ(Written([&](auto& w) { WriteSourceImage(w, image); }, 17),
            Packet("<SliceUri>slice</SliceUri><LocationCredentials version=\"1\">" + logon +
                   "</LocationCredentials><ArchivePassword>" +
                   Common::ToUtf8(test::OpenSslObscure(u"arch\u00EFve").c_str()) +
                   "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits></ArchivePassword>"));
}

}  // namespace
