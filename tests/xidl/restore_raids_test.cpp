// The RAID restore manager (component 233) end to end through the library and the fake host, and the
// restore information's enumeration by name.
#include <gtest/gtest.h>

#include "core/common/text.h"
#include "enterprise/serialize/xml_serializer.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/restore_raids_common.h"

namespace {

using namespace RestoreRaidsManagement;

using Raids = xidltest::HostProxy<RestoreRaidsManager>;

// The expected text is computed, not spelled out, and then compared as a whole. That works only
// while obscuring the same password twice gives the same text.
std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }

// As the request table below numbers the methods 1 and 2, their slots are again one higher.
TEST(RestoreRaids, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&RestoreRaidsManager::ProcessArchive), 2u);
  EXPECT_EQ(SlotOf(&RestoreRaidsManager::ApplyConfig), 3u);
}

// The password goes out obscured, never plain; "info" is not written.
TEST(RestoreRaids, RequestOfEveryMethod) {
  // Only the separate password argument is obscured. The credentials' own Password element is
  // expected as the plain word that was passed in.
  xidltest::ExpectRequests<RestoreRaidsManager>(
      {
          {1, "ProcessArchive", 1,
           [](RestoreRaidsManager& m) {
             // Every field of `info` is filled, so that any part of it written to the request
             // would break the comparison.
             RestoreRaidsInfo info{u"s", u"f", u"id", RRI_FAILED, 7};
             return m.ProcessArchive(u"bsp://vault/slice", {u"user", u"secret"}, u"p\u00E4ss", info);
           },
           "<sliceUri>bsp://vault/slice</sliceUri><credentials><UserName>user</UserName><Password>secret</Password>"
           "</credentials><password>" +
               Obscured(u"p\u00E4ss") + "</password>"},
          {2, "ApplyConfig", 1, [](RestoreRaidsManager& m) { return m.ApplyConfig(u"info-1"); },
           "<infoID>info-1</infoID>"},
      });
}

TEST(RestoreRaids, InfoFromTheReply) {
  // Each starting value differs from those in the replies, so a field that was kept can be told
  // from one that was read.
  const RestoreRaidsInfo start{u"old summary", u"old failed", u"old id", RRI_NOT_PRESENT, 1};
  struct Case {
    const char* label;
    std::string body;
    RestoreRaidsInfo after;
  };
  // The second case leaves out a field from the middle: the old Failed stays, and InfoID, Type and
  // Info after it are still read. In the last case the reply has a child, but not "info", so
  // nothing changes.
  const Case cases[] = {
      {"every field",
       "<info><Summary>sum</Summary><Failed>none</Failed><InfoID>i9</InfoID>"
       "<Type><RestoreRaidsInfoType>RRI_CORRUPT</RestoreRaidsInfoType></Type><Info>42</Info></info>",
       {u"sum", u"none", u"i9", RRI_CORRUPT, 42}},
      {"without Failed: kept, the rest read",
       "<info><Summary>sum</Summary><InfoID>i9</InfoID>"
       "<Type><RestoreRaidsInfoType>RRI_MATCHED</RestoreRaidsInfoType></Type><Info>3</Info></info>",
       {u"sum", u"old failed", u"i9", RRI_MATCHED, 3}},
      {"no info: untouched", "<other/>", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Raids r;
    ASSERT_NE(r.api, nullptr);
    r.channel->Script(test::ReplyWith(test::ReplyPacket("RestoreRaidsManager", "ProcessArchive", c.body)));
    // The call writes into `info`, so each case starts from a new copy.
    RestoreRaidsInfo info = start;
    EXPECT_EQ(r.api->ProcessArchive(u"u", {}, u"p", info).GetCode(), 0u);
    EXPECT_EQ(info.Summary, c.after.Summary);
    EXPECT_EQ(info.Failed, c.after.Failed);
    EXPECT_EQ(info.InfoID, c.after.InfoID);
    EXPECT_EQ(info.Type, c.after.Type);
    EXPECT_EQ(info.Info, c.after.Info);
  }
}

// The reply's infoID differs from the argument of the call, which keeps the two values
// distinguishable.
TEST(RestoreRaids, ApplyConfigReturnsTheReplyResult) {
  Raids r;
  xidltest::ExpectCallFailsWithTheReplyResult<RestoreRaidsManager>(
      r, "RestoreRaidsManager", "ApplyConfig", "<infoID>x</infoID>",
      [](RestoreRaidsManager& m) { return m.ApplyConfig(u"mine"); });
}

// `type` is a plain number so that values without a constant can be passed too. The other fields
// stay empty or zero to match the packet the test below builds.
std::string WrittenType(uint32_t type) {
  Serialization::XMLPacketSerializer writer(2, 0);
  WriteRestoreRaidsInfo(writer, RestoreRaidsInfo{u"", u"", u"", static_cast<RestoreRaidsInfoType>(type), 0});
  std::vector<uint8_t> bytes;
  writer.GetData(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// `start` comes back only if the reader leaves Type alone, so callers pass a value other than the
// one they expect. The packet holds nothing but Type. The string is declared before the reader
// because the reader is given a pointer into it.
RestoreRaidsInfoType ReadType(const std::string& text, RestoreRaidsInfoType start) {
  const std::string packet =
      xidltest::Packet("<Type><RestoreRaidsInfoType>" + text + "</RestoreRaidsInfoType></Type>");
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  RestoreRaidsInfo info{};
  info.Type = start;
  ReadRestoreRaidsInfo(reader, info);
  return info.Type;
}

TEST(RestoreRaidsInfoType, ByNameAndNumbersOutsideTheConstants) {
  const auto packet = [](const std::string& type) {
    return xidltest::Packet("<Summary></Summary><Failed></Failed><InfoID></InfoID><Type><RestoreRaidsInfoType>" +
                            type + "</RestoreRaidsInfoType></Type><Info>0</Info>");
  };
  // A constant goes out by its name, whatever its number. Other values go out as signed 32-bit
  // decimals, so 5 stays "5" and 0xFFFFFFFF becomes "-1".
  EXPECT_EQ(WrittenType(0xE90001), packet("RRI_NOT_PRESENT"));
  EXPECT_EQ(WrittenType(0), packet("RRI_MATCHED"));
  EXPECT_EQ(WrittenType(5), packet("5"));
  EXPECT_EQ(WrittenType(0xFFFFFFFF), packet("-1"));

  EXPECT_EQ(ReadType("RRI_FAILED", RRI_MATCHED), RRI_FAILED);
  // Digits that match no constant are kept as the value, which is why the result is compared as a
  // number.
  EXPECT_EQ(static_cast<uint32_t>(ReadType("12", RRI_MATCHED)), 12u);
  // A name in other letter case is no constant and begins with no number: it reads as 0.
  EXPECT_EQ(static_cast<uint32_t>(ReadType("rri_corrupt", RRI_FAILED)), 0u);
}

}  // namespace
