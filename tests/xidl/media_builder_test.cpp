// The media builder manager (component 192) end to end through the library and the fake host, and the
// product and configuration writers and readers.
#include <gtest/gtest.h>

#include <functional>

#include "family_checks.h"
#include "xidl/media_builder_common.h"

namespace {

using namespace MediaBuilderManagement;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;
using xidltest::Written;

using Builder = xidltest::HostProxy<MediaBuilderManager>;

using namespace xidltest::guids;

// The description is always d, and the version text is 1 unless given, so configurations compared
// with this text must be built with those values.
std::string ConfigurationWire(const std::string& id, const std::string& title, const std::string& version = "1") {
  return "<ID>" + id + "</ID><Title>" + title + "</Title><Description>d</Description><Version>" + version +
         "</Version>";
}

// A product as the list writer writes it from a serializer that is not at version 1: every item switches it.
std::string ProductItem(const std::string& id, const std::string& title, const std::string& configurations) {
  // The configurations go in as finished item text. The Version field 12 is the product's own data
  // and has nothing to do with the version attribute of the item.
  return "<item version=\"1\"><ID>" + id + "</ID><Title>" + title +
         "</Title><Description></Description><Version>12</Version><Configurations><list>" + configurations +
         "</list></Configurations>" + Traits("MediaBuilderManagement::Product") + "</item>";
}

// There is no version attribute here because the item stands inside a product item that has
// already switched to 1.
std::string ConfigurationItem(const std::string& id, const std::string& title) {
  return "<item>" + ConfigurationWire(id, title) + Traits("MediaBuilderManagement::Configuration") + "</item>";
}

// Version 12 and the untouched, empty description match what ProductItem expects. The
// configurations are taken by value and moved into the product.
Product MakeProduct(const std::string& id, const std::u16string& title, std::list<Configuration> configurations) {
  Product p;
  p.ID = Common::Guid(id.c_str());
  p.Title = title;
  p.Version = u"12";
  p.Configurations = std::move(configurations);
  return p;
}

TEST(MediaBuilderManager, Slots) {
  // The method stands before the destructor pair.
  EXPECT_EQ(xidltest::SlotOf(&MediaBuilderManager::GetProducts), 0u);
}

TEST(MediaBuilderManager, RequestCarriesTheCallersProducts) {
  const Configuration c1{Common::Guid(kB.c_str()), u"WinPE", u"d", u"1"};
  // The zero ID is written out in full, and the title's U+00E9 becomes the UTF-8 bytes C3 A9 on
  // the wire.
  const Configuration c2{Common::Guid(), u"Linux \u00E9", u"d", u"1"};
  xidltest::ExpectRequests<MediaBuilderManager>({
      {1, "GetProducts", 1,
       [](MediaBuilderManager& m) {
         // An empty list is still sent, as a products element holding an empty list element.
         std::list<Product> products;
         return m.GetProducts(products);
       },
       "<products><list></list></products>"},
      {1, "GetProducts", 1,
       [&](MediaBuilderManager& m) {
         // The second product has no configurations and still gets an empty list element. It also
         // states version 1 again, since the first item's switch ended with that item.
         std::list<Product> products{MakeProduct(kA, u"Media", {c1, c2}), MakeProduct(kZero, u"Second", {})};
         return m.GetProducts(products);
       },
       "<products><list>" +
           ProductItem(kA, "Media", ConfigurationItem(kB, "WinPE") + ConfigurationItem(kZero, "Linux \xC3\xA9")) +
           ProductItem(kZero, "Second", "") + "</list></products>"},
  });
}

TEST(MediaBuilderManager, ProductsReachAContainerAwareSerializerWhole) {
  Builder b;
  // This serializer is handed each container as a unit. The calls must name products before
  // Configurations, the outer list first, and the items then carry neither a version nor traits.
  const xidltest::WholeWrite whole =
      xidltest::KeptThroughWholeContainers<MediaBuilderManager>(b, "MediaBuilderManager", "GetProducts",
                                                                [](MediaBuilderManager& m) {
                                                                  // The inner braces make one default configuration,
                                                                  // which gives the nested item with the zero ID and
                                                                  // three empty fields.
                                                                  std::list<Product> products{
                                                                      MakeProduct(kA, u"P", {{}})};
                                                                  return m.GetProducts(products);
                                                                });
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"list:products", "list:Configurations"}));
  EXPECT_EQ(whole.packet, xidltest::RequestPacket("MediaBuilderManager", "GetProducts",
                                                  "<whole><item><ID>" + kA +
                                                      "</ID><Title>P</Title><Description></Description><Version>12"
                                                      "</Version><whole><item><ID>" + kZero +
                                                      "</ID><Title></Title><Description></Description><Version>"
                                                      "</Version></item></whole></item></whole>"));
}

// A reply's product as the service writes it: fields in any order are found by name.
std::string ReplyProduct(const std::string& id, const std::string& title, const std::string& configurations) {
  // Title stands before ID, and the description, the version and the traits are missing; the
  // reader has to accept all of that.
  return "<item><Title>" + title + "</Title><ID>" + id + "</ID><Configurations><list>" + configurations +
         "</list></Configurations></item>";
}

TEST(MediaBuilderManager, ProductsComeBackFromTheReply) {
  const std::string conf = "<item><Version>7</Version><ID>" + kB + "</ID><Title>t</Title></item>";
  struct Case {
    const char* label;
    std::string body;
    std::vector<std::u16string> titles;
    // The number of configurations expected in the first product. It is not checked when the list
    // comes back empty, as there is no front element to look at.
    size_t firstConfigurations;
  };
  // A foreign element ends the list it stands in: two configurations split by one give 1, and
  // product b after x is not read, which leaves a. The call succeeds all the same.
  const Case cases[] = {
      {"three products replace the list",
       "<products><list>" + ReplyProduct(kA, "a", conf + conf) + ReplyProduct(kB, "b", "") +
           ReplyProduct(kZero, "c", "") + "</list></products>",
       {u"a", u"b", u"c"}, 2},
      {"configurations end at another element",
       "<products><list>" + ReplyProduct(kA, "a", conf + "<other/>" + conf) + "</list></products>", {u"a"}, 1},
      {"products end at another element",
       "<products><list>" + ReplyProduct(kA, "a", "") + "<x/>" + ReplyProduct(kB, "b", "") + "</list></products>",
       {u"a"}, 0},
      {"an empty list empties", "<products><list></list></products>", {}, 0},
      {"no list: kept", "<products></products>", {u"old"}, 0},
      {"no products: kept", "", {u"old"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Builder b;
    ASSERT_NE(b.api, nullptr);
    b.channel->Script(test::ReplyWith(Builder::Reply("GetProducts", c.body)));
    // A product titled old makes the three outcomes visible: replaced by the reply, emptied by an
    // empty list, or kept when the list or the whole argument is absent.
    std::list<Product> products{MakeProduct(kZero, u"old", {})};
    EXPECT_EQ(b.api->GetProducts(products).GetCode(), 0u);
    std::vector<std::u16string> titles;
    for (const Product& p : products) titles.push_back(p.Title);
    EXPECT_EQ(titles, c.titles);
    if (!products.empty()) {
      EXPECT_EQ(products.front().Configurations.size(), c.firstConfigurations);
    }
  }

  Builder b;
  xidltest::ExpectCallFailsWithTheReplyResult<MediaBuilderManager>(
      b, "MediaBuilderManager", "GetProducts", "<products><list>" + ReplyProduct(kA, "a", "") + "</list></products>",
      [](MediaBuilderManager& m) {
        // The reply holds a complete product list but an error result, so the caller's product
        // must still be there afterwards.
        std::list<Product> products{MakeProduct(kZero, u"old", {})};
        Common::Error e = m.GetProducts(products);
        EXPECT_EQ(products.front().Title, u"old");
        return e;
      });
}

TEST(MediaBuilderManager, ConfigurationReaderKeepsDefaultsOfMissingFields) {
  // The ID stands after the title to show that order does not matter. The start values x, y and z
  // tell a field that was read from one that was left alone.
  const Configuration read = ReadBody(
      "<Title>T</Title><ID>" + kA + "</ID><Description>D</Description>", Configuration{{}, u"x", u"y", u"z"});
  EXPECT_EQ(read.ID, Common::Guid(kA.c_str()));
  EXPECT_EQ(read.Title, u"T");
  EXPECT_EQ(read.Description, u"D");
  EXPECT_EQ(read.Version, u"z");  // not in the reply: kept
}

TEST(MediaBuilderManager, ConfigurationItemsSwitchToTheModuleVersionOnlyWhenNeeded) {
  // The configuration's description d and version 1 are the values ConfigurationWire writes by
  // itself.
  const Product product = MakeProduct(kA, u"P", {Configuration{Common::Guid(kB.c_str()), u"c", u"d", u"1"}});
  // The version attribute is handed in as text, so one template describes both the item that has
  // to switch to module version 1 and the item that does not.
  xidltest::ExpectItemVersionSwitch("Configurations", product.Configurations, 1, [](const std::string& attribute) {
    return "<Configurations><list><item" + attribute + ">" + ConfigurationWire(kB, "c") +
           Traits("MediaBuilderManagement::Configuration") + "</item></list></Configurations>";
  });
  xidltest::ExpectTypeTraits(GetProductTraits, "MediaBuilderManagement::Product");
  xidltest::ExpectTypeTraits(GetConfigurationTraits, "MediaBuilderManagement::Configuration");
}

}  // namespace
