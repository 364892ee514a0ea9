// The location metadata records and parameter blocks: wire order, obscured passwords, the optional slice
// master and the untransferred attribute map of an archive.
#include <gtest/gtest.h>

#include "core/common/text.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/storage_location_meta_types.h"

namespace {

using namespace StorageServer;

const std::string kZero = "00000000-0000-0000-0000-000000000000";
const std::string kObscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";

template <typename T>
std::string Body(const T& value) {
  return xidltest::Written([&](Serialization::Serializer& w) { Serialization::WriteField(w, "V", value); }, 5);
}

template <typename T>
void Read(const std::string& body, T& value) {
  value = xidltest::ReadBody(body, value);
}

TEST(LocationMetaTypes, PasswordsGoObscuredWithTheirTrait) {
  DeleteOldestRawArchiveRequest d;
  d.ArchiveUri = u"bsp://a";
  d.ArchivePassword = u"s\u00e9cret";
  EXPECT_EQ(Body(d), xidltest::Packet("<V><ArchiveUri>bsp://a</ArchiveUri><ArchivePassword>" +
                                      Common::ToUtf8(test::OpenSslObscure(u"s\u00e9cret").c_str()) + kObscuredTrait +
                                      "</ArchivePassword><KeepLastStream>1</KeepLastStream>" +
                                      xidltest::Traits("StorageServer::DeleteOldestRawArchiveRequest") + "</V>"));
  const std::string f = Body(FinalizeConvertToFullRequest{});
  EXPECT_NE(f.find("<ArchivePassword>" + Common::ToUtf8(test::OpenSslObscure(u"").c_str()) + kObscuredTrait),
            std::string::npos)
      << f;
  EXPECT_NE(f.find("<StreamNumber>0</StreamNumber>"), std::string::npos) << f;
}

TEST(LocationMetaTypes, OptionalStreamNumber) {
  GetSlicesInArchiveRequest r;
  EXPECT_NE(Body(r).find("<StreamNumber><optional_type><is_null>1</is_null></optional_type></StreamNumber>"),
            std::string::npos);
  r.StreamNumber = Core::Optional<uint32_t>(7u);
  EXPECT_NE(Body(r).find("<StreamNumber><optional_type><is_null>0</is_null><value>7</value></optional_type>"),
            std::string::npos);
}

TEST(LocationMetaTypes, SliceRecordWritesArchiveGuidAfterMasterSliceID) {
  const std::string text = Body(SliceRecord{});
  const size_t master = text.find("<MasterSliceID>");
  const size_t archive = text.find("<ArchiveGuid>");
  ASSERT_NE(master, std::string::npos);
  ASSERT_NE(archive, std::string::npos);
  EXPECT_LT(master, archive);
  EXPECT_LT(archive, text.find("<Applications>"));
}

TEST(LocationMetaTypes, ReadingKeepsWhatTheReplyLacks) {
  ArchiveRecord a;
  a.Type = 9;
  a.Attributes = {{u"k", u"v"}};
  Read("<LocationID>" + kZero.substr(0, 35) + "1</LocationID><EncryptionMethod>3</EncryptionMethod><Name>n</Name>", a);
  EXPECT_EQ(a.Type, 9u);
  EXPECT_EQ(a.EncryptionMethod, 3u);
  EXPECT_EQ(a.Name, u"n");
  EXPECT_EQ(Common::GuidToString(a.LocationID), kZero.substr(0, 35) + "1");
  EXPECT_EQ(a.Attributes.size(), 1u);
  EXPECT_EQ(Body(a).find("Attributes"), std::string::npos);

  Common::Guid held;
  Common::ParseGuid(held, "00000000-0000-0000-0000-0000000000AB");
  struct Case {
    const char* label;
    std::string body;
    bool set;
  };
  const Case cases[] = {
      {"is_null true empties it", "<MasterSliceID><optional_type><is_null>1</is_null></optional_type></MasterSliceID>",
       false},
      {"no MasterSliceID keeps it", "", true},
      {"is_null false without value ends empty",
       "<MasterSliceID><optional_type><is_null>0</is_null></optional_type></MasterSliceID>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SliceRecord s;
    s.MasterSliceID = Core::Optional<Common::Guid>(held);
    Read(c.body, s);
    EXPECT_EQ(s.MasterSliceID.HasValue(), c.set);
  }

  ValidationStatus v;
  Read("", v);
  EXPECT_EQ(v.Status.GetCode(), 0u);
}

}  // namespace
