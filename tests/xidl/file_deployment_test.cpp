// The import record: a fresh version-4 identifier per default record, the only field marked as primary key.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/file_deployment_common.h"

namespace {

TEST(ImportRecord, EveryDefaultRecordDrawsItsOwnVersion4Id) {
  const FileDeployment::ImportRecord a, b;
  EXPECT_NE(a.Id, b.Id);
  EXPECT_EQ(a.PlanId, Common::Guid());
  for (const FileDeployment::ImportRecord* r : {&a, &b}) {
    const std::string text = Common::GuidToString(r->Id);
    ASSERT_EQ(text.size(), 36u) << text;
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89abAB").find(text[19]), std::string::npos) << text;
  }
}

TEST(ImportRecord, OnlyIdCarriesThePrimaryKeyTrait) {
  FileDeployment::ImportRecord r;
  r.FileName = u"a.txt";
  r.ModificationTime = -5;
  r.Id = Common::Guid();
  Serialization::XMLPacketSerializer writer(2, 0);
  Serialization::WriteField(writer, "Rec", r);
  std::vector<uint8_t> bytes;
  writer.GetData(bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            xidltest::Packet("<Rec version=\"1\"><FileName>a.txt</FileName>"
                             "<PlanId>00000000-0000-0000-0000-000000000000</PlanId>"
                             "<ModificationTime>-5</ModificationTime>"
                             "<Id>00000000-0000-0000-0000-000000000000"
                             "<traits><trait  name=\"PrimaryKey\" type=\"NilValue\"></trait></traits></Id>" +
                             xidltest::Traits("FileDeployment::ImportRecord") + "</Rec>"));
}

}  // namespace
