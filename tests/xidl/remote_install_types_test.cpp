// The remote-install types: only ever written, by the type check-in and inside one another.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/remote_install_common.h"

namespace {

using namespace RemoteInstallManagement;

template <typename T>
std::string Written(const T& value, uint64_t version) {
  return xidltest::Written([&](Serialization::Serializer& w) { Serialization::WriteField(w, "V", value); }, version);
}

TEST(RemoteInstallTypes, DefaultMachineServesAsServerType10WithEmptyLists) {
  const std::string text = Written(MachineInfo{}, 5);
  EXPECT_NE(text.find("<ServerType>10</ServerType>"), std::string::npos) << text;
  EXPECT_NE(text.find("<InstalledComponents><list></list></InstalledComponents>"), std::string::npos) << text;
  EXPECT_NE(Written(ConnectionMachineInfo{}, 5).find("<ServerType>10</ServerType>"), std::string::npos);
}

// The record is written at its module version, so its own nested records carry no version and the
// operating system carries 19.
TEST(RemoteInstallTypes, NestedRecordsCarryTheirVersionOnlyWhenTheySwitch) {
  ComponentInfo info;
  info.Requirements = {{u"/pkg", u"a.msi", true}};
  info.ParentComponents = {7, 4294967295u};
  const std::string atModule = Written(info, 5);
  EXPECT_NE(atModule.find("<Version><Major>0</Major>"), std::string::npos) << atModule;
  EXPECT_NE(atModule.find("<Identificator><FilePath></FilePath>"), std::string::npos) << atModule;
  EXPECT_NE(atModule.find("<TargetOS version=\"19\">"), std::string::npos) << atModule;
  EXPECT_NE(atModule.find("<Requirements><list><item><FilePath>/pkg</FilePath><FileName>a.msi</FileName>"
                          "<IsZipped>1</IsZipped>" + xidltest::Traits("RemoteInstallManagement::PackageIdentification") +
                          "</item></list></Requirements>"),
            std::string::npos)
      << atModule;
  EXPECT_NE(atModule.find("<ParentComponents><list><item>7</item><item>4294967295</item></list></ParentComponents>"),
            std::string::npos)
      << atModule;
}

}  // namespace
