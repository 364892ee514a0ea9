// The resource repository (component 469) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/resource_common.h"

namespace {

using namespace Resources;
using xidltest::Traits;

using Repo = xidltest::HostProxy<Repository>;

// The trait list sits inside each ID element, right after the text. The two spaces after "trait"
// are part of the text being compared, so they must stay.
const char kPrimaryKey[] = "<traits><trait  name=\"PrimaryKey\" type=\"NilValue\"></trait></traits>";

// `data` must already be base64, as the bytes a, b, c are passed as "YWJj". Nothing is escaped
// here, so `id` and `type` need text that XML takes as it is.
std::string ResourceWire(const std::string& id, const std::string& type, const std::string& data) {
  return "<ID>" + id + kPrimaryKey + "</ID><Type>" + type + "</Type><Data>" + data + "</Data>";
}

// `version` goes in with its own leading space. An empty string gives a bare item tag.
std::string Item(const std::string& fields, const char* version = " version=\"2\"") {
  return std::string("<item") + version + ">" + fields + Traits("Resources::Resource") + "</item>";
}

// An optional without a value has no value element at all. A present but empty vector is
// different: it has is_null 0 and an empty vector inside its value.
std::string Null(const char* field) {
  return std::string("<") + field + "><optional_type><is_null>1</is_null></optional_type></" + field + ">";
}

// Each expected slot is one above the method's number in the request table below: CheckIn is 1
// there and 2 here, List is 3 there and 4 here.
TEST(Repository, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&Repository::CheckIn), 2u);
  EXPECT_EQ(SlotOf(&Repository::List), 4u);
}

TEST(Repository, RequestOfEveryMethod) {
  xidltest::ExpectRequests<Repository>(
      {
          {1, "CheckIn", 1,
           [](Repository& m) { return m.CheckIn(Resource{u"r\u00E9", "image/png", {'a', 'b', 'c'}}); },
           "<resource>" + ResourceWire("r\xC3\xA9", "image/png", "YWJj") + "</resource>"},
          {2, "CheckOut", 1, [](Repository& m) { return m.CheckOut(u"res-1"); }, "<resourceID>res-1</resourceID>"},
          {3, "List", 2,
           [](Repository& m) {
             // `result` is sent as well as received, so even an empty list appears in the request.
             std::list<Resource> result;
             return m.List(Query{}, result);
           },
           "<filter>" + Null("Resources") + Null("ResourceType") + "</filter><result><list></list></result>"},
          {3, "List", 2,
           [](Repository& m) {
             // The second resource holds the single byte 'a', which base64 pads to "YQ==". The
             // first has no data and still gets an empty Data element.
             Query q;
             q.Resources = Core::Optional<std::vector<std::u16string>>(std::vector<std::u16string>{});
             q.ResourceType = Core::Optional<std::string>("text");
             std::list<Resource> result{{u"a", "t", {}}, {u"b", "", {'a'}}};
             return m.List(q, result);
           },
           "<filter><Resources><optional_type><is_null>0</is_null><value><vector></vector></value></optional_type>"
           "</Resources><ResourceType><optional_type><is_null>0</is_null><value>text</value></optional_type>"
           "</ResourceType></filter><result><list>" +
               Item(ResourceWire("a", "t", "")) + Item(ResourceWire("b", "", "YQ==")) + "</list></result>"},
          {3, "List", 2,
           [](Repository& m) {
             // One optional is set and the other is not, which shows that each is written by its
             // own state.
             Query q;
             q.Resources = Core::Optional<std::vector<std::u16string>>(std::vector<std::u16string>{u"x", u"y"});
             std::list<Resource> result;
             return m.List(q, result);
           },
           "<filter><Resources><optional_type><is_null>0</is_null><value><vector><item>x</item><item>y</item>"
           "</vector></value></optional_type></Resources>" +
               Null("ResourceType") + "</filter><result><list></list></result>"},
      });
}

TEST(Repository, ListResultFromTheReply) {
  // The starting list is not empty, so that a list left alone can be told from one that was
  // emptied.
  const std::list<Resource> start{{u"kept", "k", {'k'}}};
  const std::string full = ResourceWire("id1", "t1", "YWJj");
  struct Case {
    const char* label;
    std::string body;
    std::vector<Resource> after;
  };
  // A missing list keeps the caller's items, while an empty one clears them. In the last case the
  // item after "other" is never read, so two remain. The second of those has only an ID, and its
  // Type and Data come out empty instead of being carried over from the item before.
  const Case cases[] = {
      {"no result: kept", "", {start.begin(), start.end()}},
      {"result without list: kept", "<result/>", {start.begin(), start.end()}},
      {"empty list: emptied", "<result><list/></result>", {}},
      {"reading stops at the first other child",
       "<result><list>" + Item(full) + Item("<ID>id2</ID>", "") + "<other/>" + Item(full) + "</list></result>",
       {{u"id1", "t1", {'a', 'b', 'c'}}, {u"id2", "", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Repo r;
    ASSERT_NE(r.api, nullptr);
    r.channel->Script(test::ReplyWith(test::ReplyPacket("Repository", "List", c.body)));
    // List changes its argument in place, so each case needs its own copy of `start`.
    std::list<Resource> result = start;
    EXPECT_EQ(r.api->List(Query{}, result).GetCode(), 0u);
    // The loop below indexes `after` without a bounds check, so a different size has to end the
    // test here.
    ASSERT_EQ(result.size(), c.after.size());
    size_t i = 0;
    for (const Resource& got : result) {
      EXPECT_EQ(got.ID, c.after[i].ID) << i;
      EXPECT_EQ(got.Type, c.after[i].Type) << i;
      EXPECT_EQ(got.Data, c.after[i].Data) << i;
      ++i;
    }
  }
}

TEST(Repository, CheckInAndCheckOutReturnTheReplyResult) {
  Repo r;
  xidltest::ExpectCallFailsWithTheReplyResult<Repository>(r, "Repository", "CheckIn", "",
                                                         [](Repository& m) { return m.CheckIn(Resource{}); });
  // The reply names a different resource from the one passed in, so the two values cannot be
  // mistaken for each other.
  xidltest::ExpectCallFailsWithTheReplyResult<Repository>(r, "Repository", "CheckOut", "<resourceID>x</resourceID>",
                                                         [](Repository& m) { return m.CheckOut(u"mine"); });
}

TEST(Repository, ResultItemsCarryTheVersionOnlyWhenTheyChangeIt) {
  // The callback gets the version attribute as text, which may be empty, and builds the whole
  // expected element around it.
  xidltest::ExpectItemVersionSwitch("result", std::list<Resource>{{u"a", "t", {}}}, 2, [](const std::string& v) {
    return "<result><list>" + Item(ResourceWire("a", "t", ""), v.c_str()) + "</list></result>";
  });
}

}  // namespace
