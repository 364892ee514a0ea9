// The key holder (component 248) end to end through the library and the fake host, and its locators,
// keys and key references.
#include <gtest/gtest.h>

#include "core/common/text.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/keyholder_common.h"

namespace {

using namespace AccessManagement;
using xidltest::Packet;
using xidltest::Traits;

using Holder = xidltest::HostProxy<KeyHolder>;

// The expected bodies obscure the plain text in a separate call from the one under test, so a
// match relies on the same text giving the same obscured output each time.
std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }
// The double space after "trait" belongs to the expected text. Keep it when reformatting, because
// the packets are compared as strings.
const std::string kObscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";

// Builds the four locator fields in wire order: Category, Domain, Logon, Context. Values are
// inserted without escaping, so pass text that holds no markup characters.
std::string LocatorBody(const std::string& category, const std::string& domain, const std::string& logon,
                        const std::string& context) {
  return "<Category>" + category + "</Category><Domain>" + domain + "</Domain><Logon>" + logon + "</Logon><Context>" +
         context + "</Context>";
}

// A key as a request argument: the locator switched to version 2, the ticket obscured and marked.
std::string KeyBody(const std::string& locator, const std::u16string& ticket) {
  // A nested locator carries the version attribute and its trait list. In the "Read" request below
  // the locator is the argument itself, and there the bare LocatorBody is expected.
  return "<Locator version=\"2\">" + locator + Traits("AccessManagement::ObjectLocator") + "</Locator><Ticket>" +
         Obscured(ticket) + kObscuredTrait + "</Ticket>";
}

// The accented letter takes the ticket outside ASCII, so the UTF-16 text has to survive obscuring.
// RequestOfEveryMethod spells out the same five values by hand; change both together.
const ObjectKey kKey{{7, u"corp", u"admin", u"vault"}, u"t1ck\u00E9t"};

TEST(KeyHolder, Slots) {
  using xidltest::SlotOf;
  // The slot is one more than the method's ordinal: "Store" is operation 1 in slot 2,
  // "ValidateAccess" operation 6 in slot 7. Reordering the interface's methods would break this.
  EXPECT_EQ(SlotOf(&KeyHolder::Store), 2u);
  EXPECT_EQ(SlotOf(&KeyHolder::ValidateAccess), 7u);
}

// Every argument is sent, the out-arguments with the caller's current values; sets in ascending order.
TEST(KeyHolder, RequestOfEveryMethod) {
  // The wire form of kKey, shared by "Store" and "Modify".
  const std::string key = KeyBody(LocatorBody("7", "corp", "admin", "vault"), u"t1ck\u00E9t");
  // Each entry gives the ordinal and name of an operation, a call that triggers it, and the
  // argument body that call must put on the wire.
  xidltest::ExpectRequests<KeyHolder>(
      {
          {1, "Store", 1, [](KeyHolder& k) { std::u16string r = u"prior"; return k.Store(kKey, true, r); },
           "<handle>" + key + "</handle><shared>1</shared><result>prior</result>"},
          {2, "Enumerate", 1,
           [](KeyHolder& k) {
             // This is the caller's prior entry, and it must appear in the request under "result"
             // although the method is there to replace it.
             std::vector<KeyStorageRef> refs{{u"h0", {1, u"d", u"l", u"c"}}};
             // The categories are passed as 7, 3 and expected as 3, 7, so the order on the wire
             // comes from the set and not from the call.
             return k.Enumerate({7, 3}, refs);
           },
           "<categories><set><item>3</item><item>7</item></set></categories><result><vector><item version=\"2\">"
           "<Handle>h0</Handle><Locator>" +
               LocatorBody("1", "d", "l", "c") + Traits("AccessManagement::ObjectLocator") + "</Locator>" +
               Traits("AccessManagement::KeyStorageRef") + "</item></vector></result>"},
          {3, "Read", 1,
           [](KeyHolder& k) { ObjectLocator o{2, u"a", u"b", u"c"}; return k.Read(u"h1", o); },
           "<handle>h1</handle><object>" + LocatorBody("2", "a", "b", "c") + "</object>"},
          {4, "Modify", 1, [](KeyHolder& k) { return k.Modify(u"h2", kKey); },
           "<handle>h2</handle><object>" + key + "</object>"},
          {5, "Delete", 1, [](KeyHolder& k) { return k.Delete(u"h3"); }, "<handle>h3</handle>"},
          {6, "ValidateAccess", 1, [](KeyHolder& k) { return k.ValidateAccess(ObjectKey{}); },
           "<object>" + KeyBody(LocatorBody("0", "", "", ""), u"") + "</object>"},
      });
}

TEST(KeyHolder, EmptySetIsSentAsAnEmptySet) {
  Holder h;
  ASSERT_NE(h.api, nullptr);
  std::vector<KeyStorageRef> refs;
  // No reply is scripted here, yet the call must still succeed, which leaves the packet check
  // below as the point of the test.
  EXPECT_EQ(h.api->Enumerate({}, refs).GetCode(), 0u);
  EXPECT_EQ(h.channel->LastPacket(),
            xidltest::RequestPacket("KeyHolder", "Enumerate",
                                    "<categories><set></set></categories><result><vector></vector></result>"));
}

// The out-argument is the child after the reply's own "result"; missing, misplaced or behind an error
// result, the caller's value stays.
TEST(KeyHolder, StoreResultFromTheReply) {
  // The same error object goes into the failed reply and is the result the call must return.
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  xidltest::ExpectOutArgumentFromReplies<KeyHolder, std::u16string>(
      u"prior",
      {
          {"after the result", Holder::Reply("Store", "<result>handle-9</result>"), {}, u"handle-9"},
          {"missing", Holder::Reply("Store", ""), {}, u"prior"},
          {"not next", Holder::Reply("Store", "<other/><result>handle-9</result>"), {}, u"prior"},
          {"error result", xidltest::FailedReplyPacket("KeyHolder", "Store", failure, "<result>x</result>"), failure,
           u"prior"},
      },
      [](KeyHolder& h, std::u16string& result) { return h.Store(kKey, false, result); });
}

TEST(KeyHolder, EnumerateRefillsTheVector) {
  const std::vector<KeyStorageRef> prior{{u"old", {9, u"x", u"y", u"z"}}};
  // Domain and Logon are left out on purpose, so that the checks at the end can tell a default
  // from a value that was read.
  const std::string locator = "<Locator><Category>4</Category><Context>ctx</Context></Locator>";
  using Refs = std::vector<KeyStorageRef>;
  using Handles = std::vector<std::u16string>;
  // The element "stop" ends the items, so the first case yields a and b, and c is not read. An
  // empty vector element clears the list, while a missing vector or a missing result leaves "old"
  // in place.
  xidltest::ExpectOutArgumentFromReplyBodies<KeyHolder, Refs, Handles>(
      "Enumerate", prior,
      {
          {"two items, then another child, then an item",
           "<result><vector><item><Handle>a</Handle>" + locator + "</item><item><Handle>b</Handle></item><stop/>"
           "<item><Handle>c</Handle></item></vector></result>",
           {u"a", u"b"}},
          {"empty vector", "<result><vector/></result>", {}},
          {"no vector", "<result/>", {u"old"}},
          {"no result", "", {u"old"}},
      },
      [](KeyHolder& h, Refs& refs) { return h.Enumerate({1}, refs); },
      [](const Refs& refs) {
        // Reduces the entries to their handles for comparison. The locators are lost here, which
        // is why a second call below checks them.
        Handles handles;
        for (const KeyStorageRef& ref : refs) handles.push_back(ref.Handle);
        return handles;
      });
  // Fields an item lacks take the default of a new entry; the locator is read field by field.
  Holder h;
  ASSERT_NE(h.api, nullptr);
  h.channel->Script(test::ReplyWith(
      Holder::Reply("Enumerate", "<result><vector><item><Handle>a</Handle>" + locator + "</item><item>"
                                 "<Handle>b</Handle></item></vector></result>")));
  // Starts with the old entry, whose locator is {9, x, y, z}. The checks expect an empty Domain in
  // the first entry, not x, and Category 0 in the second, not 9, so nothing of the old entry may
  // leak into the new ones.
  std::vector<KeyStorageRef> refs = prior;
  EXPECT_EQ(h.api->Enumerate({1}, refs).GetCode(), 0u);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].Locator.Category, 4u);
  EXPECT_EQ(refs[0].Locator.Domain, u"");
  EXPECT_EQ(refs[0].Locator.Context, u"ctx");
  EXPECT_EQ(refs[1].Locator.Category, 0u);
}

// "Read" overwrites the locator field by field; a field the reply lacks keeps the caller's value.
TEST(KeyHolder, ReadFillsTheLocatorFieldByField) {
  Holder h;
  ASSERT_NE(h.api, nullptr);
  // The reply lists Context before Category and Domain, unlike the order used when writing, so the
  // fields must be found by name. Logon is absent.
  h.channel->Script(test::ReplyWith(Holder::Reply("Read", "<object><Context>new</Context><Category>5</Category>"
                                                          "<Domain>d2</Domain></object>")));
  ObjectLocator locator{1, u"d1", u"l1", u"c1"};
  EXPECT_EQ(h.api->Read(u"h", locator).GetCode(), 0u);
  EXPECT_EQ(locator.Category, 5u);
  EXPECT_EQ(locator.Domain, u"d2");
  // The one field missing from the reply still holds what the caller passed in.
  EXPECT_EQ(locator.Logon, u"l1");
  EXPECT_EQ(locator.Context, u"new");
}

TEST(KeyTypes, TraitListsAndLocatorVersion) {
  // Each getter is checked against the full type name that its trait list must carry, the same
  // names that Traits puts into the expected packets.
  xidltest::ExpectTypeTraits(&GetObjectLocatorTraits, "AccessManagement::ObjectLocator");
  xidltest::ExpectTypeTraits(&GetObjectKeyTraits, "AccessManagement::ObjectKey");
  xidltest::ExpectTypeTraits(&GetKeyStorageRefTraits, "AccessManagement::KeyStorageRef");
  // At version 2 the locator switches nothing and carries no version.
  const std::string wire = xidltest::Written([](auto& w) { WriteKeyStorageRef(w, KeyStorageRef{u"h", {}}); }, 2);
  // Compare KeyBody, where the locator has version 2 as an attribute. The trait list is expected
  // in both forms, because it does not depend on a version switch.
  EXPECT_EQ(wire, Packet("<Handle>h</Handle><Locator>" + LocatorBody("0", "", "", "") +
                         Traits("AccessManagement::ObjectLocator") + "</Locator>"));
}

// A reference without "Locator" keeps its locator and still takes the handle.
TEST(KeyTypes, ReferenceWithoutLocatorKeepsIt) {
  // The second argument is the value that reading starts from, so whatever the body does not
  // mention must come back unchanged.
  const KeyStorageRef read =
      xidltest::ReadBody("<Handle>new</Handle>", KeyStorageRef{u"old", {3, u"d", u"l", u"c"}});
  EXPECT_EQ(read.Handle, u"new");
  EXPECT_EQ(read.Locator.Category, 3u);
  EXPECT_EQ(read.Locator.Context, u"c");
}

}  // namespace
