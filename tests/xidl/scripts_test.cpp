// The script types through the packet writer: field order, text widths and the error field.
#include <gtest/gtest.h>

#include "family_host.h"
#include "xidl/scripts_common.h"

namespace {

using namespace Core::Scripts::Dto;
using xidltest::Packet;
using xidltest::Written;

// The wire form of an error as our writer gives it alone, to compare the ReturnCode element with.
std::string ErrorWire(const Common::Error& error) {
  Serialization::XMLPacketSerializer writer(2, 0);
  writer.WriteError(ElementDescriptor("ReturnCode"), error);
  std::vector<uint8_t> bytes;
  writer.GetData(bytes);
  return xidltest::PacketBody(std::string(bytes.begin(), bytes.end()));
}

TEST(ScriptTypes, FieldsInOrderAtEveryVersion) {
  for (uint64_t version : {0u, 1u, 7u}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(Written([](auto& w) { WriteScript(w, Script{}); }, version), Packet("<Body></Body><FilePath></FilePath>"));
    // The body goes through the 8-bit operation, the path through the UTF-16 one.
    const Script script{"echo \xC3\xA9t\xC3\xA9", u"/opt/\u00E9t\u00E9.sh"};
    EXPECT_EQ(Written([&](auto& w) { WriteScript(w, script); }, version), Written([&](auto& w) {
                w.WriteUtf8String(ElementDescriptor("Body"), script.Body);
                w.WriteString(ElementDescriptor("FilePath"), script.FilePath);
              }, version));
    EXPECT_NE(Written([&](auto& w) { WriteScript(w, script); }, version).find("<FilePath>/opt/\xC3\xA9t\xC3\xA9.sh<"),
              std::string::npos);
    EXPECT_EQ(Written([](auto& w) { WriteResult(w, Result{}); }, version),
              Packet("<Output></Output><ErrorOutput></ErrorOutput>" + ErrorWire(Common::Error())));
  }
  const Common::Error failed(0x40005, Common::SourceLocation{});
  EXPECT_EQ(Written([&](auto& w) { WriteResult(w, Result{"out", "err", failed}); }, 0),
            Packet("<Output>out</Output><ErrorOutput>err</ErrorOutput>" + ErrorWire(failed)));
}

TEST(ScriptTypes, TraitListsAndTheNestedForm) {
  xidltest::ExpectTypeTraits(&GetScriptTraits, "Core::Scripts::Dto::Script");
  xidltest::ExpectTypeTraits(&GetResultTraits, "Core::Scripts::Dto::Result");
  // As a plan stage writes it: an optional whose value carries the script's traits under version 1.
  EXPECT_EQ(Written([](auto& w) {
              Serialization::WriteField(w, "LocationScript", Core::Optional<Script>(Script{"b", u"p"}));
            }, 0),
            Packet("<LocationScript><optional_type><is_null>0</is_null><value version=\"1\"><Body>b</Body>"
                   "<FilePath>p</FilePath>" + xidltest::Traits("Core::Scripts::Dto::Script") +
                   "</value></optional_type></LocationScript>"));
}

}  // namespace
