// Objects written by their class id through the XML packet writer and reader, with creators registered as
// a host would register its classes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "enterprise/serialize/serializable.h"
#include "enterprise/serialize/xml_serializer.h"
#include "packet_support.h"

namespace {

using namespace Serialization;
using packet_test::Packet;

// The abstract class a field points to, and two concrete classes of which only the first is one.
class Note : public Serializable {};

struct TextNote final : Note {
  void Serialize(Serializer& s) const override { WriteField(s, "Text", text); }
  void Deserialize(Deserializer& d) override { d.ReadString(ElementDescriptor("Text"), text); }
  uint32_t GetClassId() const override { return 7; }
  std::u16string text;
};

struct Stranger final : Serializable {
  void Serialize(Serializer&) const override {}
  void Deserialize(Deserializer&) override {}
  uint32_t GetClassId() const override { return 8; }
};

// Registers the creators of classes 7 and 8 for one test.
class Creators : public ::testing::Test {
 protected:
  void SetUp() override {
    SerializableFactory::Register(7, [] { return std::unique_ptr<Serializable>(new TextNote); });
    SerializableFactory::Register(8, [] { return std::unique_ptr<Serializable>(new Stranger); });
  }
  void TearDown() override {
    SerializableFactory::Register(7, nullptr);
    SerializableFactory::Register(8, nullptr);
  }
};

std::string Written(const std::shared_ptr<Note>& note) {
  XMLPacketSerializer writer(2, 0);
  Form<std::shared_ptr<Note>>::Write(writer, ElementDescriptor("Script"), note);
  return packet_test::Take(writer);
}

// Reads `body` into `target`; the error the read raised (empty: none).
Common::Error Read(const std::string& body, std::shared_ptr<Note>& target) {
  auto reader = packet_test::Reader(Packet(body));
  try {
    Form<std::shared_ptr<Note>>::Read(*reader, ElementDescriptor("Script"), target);
  } catch (const Common::Error& error) {
    return error;
  }
  return {};
}

std::shared_ptr<Note> Text(const std::u16string& text) {
  auto note = std::make_shared<TextNote>();
  note->text = text;
  return note;
}

TEST(SerializableForm, WrittenByClassIdWithTheObjectsOwnContent) {
  EXPECT_EQ(Written(nullptr), Packet("<Script><shared_ptr></shared_ptr></Script>"));
  EXPECT_EQ(Written(Text(u"run <me>")),
            Packet("<Script><shared_ptr><ClassID>7</ClassID><Object><Text>run &lt;me></Text></Object></shared_ptr>"
                   "</Script>"));
}

TEST_F(Creators, ReadBackThroughTheRegisteredCreator) {
  const std::shared_ptr<Note> old = Text(u"old");
  struct Case {
    const char* label;
    std::string body;
    bool empty;  // the target ends empty; else it holds a new note "new"
  };
  const Case cases[] = {
      {"object", "<Script><shared_ptr><ClassID>7</ClassID><Object><Text>new</Text></Object></shared_ptr></Script>",
       false},
      {"empty pointer", "<Script><shared_ptr></shared_ptr></Script>", true},
      {"no class id first", "<Script><shared_ptr><Object/><ClassID>7</ClassID></shared_ptr></Script>", true},
      // A class that is not a note makes no note.
      {"other class", "<Script><shared_ptr><ClassID>8</ClassID><Object></Object></shared_ptr></Script>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::shared_ptr<Note> target = old;
    EXPECT_EQ(Read(c.body, target).GetCode(), 0u);
    if (c.empty) {
      EXPECT_EQ(target, nullptr);
    } else {
      auto* note = dynamic_cast<TextNote*>(target.get());
      ASSERT_NE(note, nullptr);
      EXPECT_EQ(note->text, u"new");
    }
  }
}

// A class id the library cannot make fails the pointer alone: the read raises, for the field holding it to
// drop, and the target keeps what it held; so does a pointer without its parts.
TEST_F(Creators, UnknownClassesLeaveTheTargetAsItWas) {
  const std::shared_ptr<Note> old = Text(u"old");
  struct Case {
    const char* label;
    std::string body;
    uint32_t code;
    uint32_t line;  // 0: the reader's missing element
    const char* report;
  };
  const Case cases[] = {
      {"class id 0", "<Script><shared_ptr><ClassID>0</ClassID><Object/></shared_ptr></Script>", kErrorNoFactory, 66,
       nullptr},
      {"no creator", "<Script><shared_ptr><ClassID>9</ClassID><Object/></shared_ptr></Script>", kErrorCreateFailed,
       72, "Assertion failed: !\"Why factory couldn't create object???\", file enterprise/serialize/impl/polymorph, "
       "line 71"},
      {"no object", "<Script><shared_ptr><ClassID>7</ClassID></shared_ptr></Script>", kErrorInconsistentMeta, 0,
       nullptr},
      {"no shared_ptr", "<Script><ClassID>7</ClassID></Script>", kErrorInconsistentMeta, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::shared_ptr<Note> target = old;
    testing::internal::CaptureStderr();
    const Common::Error raised = Read(c.body, target);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(target, old);
    EXPECT_EQ(raised.GetCode(), c.code);
    if (c.report) {
      EXPECT_NE(report.find(c.report), std::string::npos) << report;
    } else {
      EXPECT_EQ(report.find("Assertion failed"), std::string::npos) << report;
    }
    if (c.line == 0) continue;
    ASSERT_NE(raised.GetRecord(), nullptr);
    EXPECT_STREQ(raised.GetRecord()->file, "enterprise/serialize/impl/polymorph");
    EXPECT_STREQ(raised.GetRecord()->function, "operator>>");
    EXPECT_EQ(raised.GetRecord()->line, c.line);
    EXPECT_EQ(raised.GetText(), c.code == kErrorNoFactory ? u"No factory has been found." : u"Failed to create the object.");
  }
}

TEST(SerializableFactory, RegistryStartsEmptyAndReplacesCreators) {
  EXPECT_EQ(SerializableFactory::Create(7), nullptr);
  const SerializableFactory::Creator first = [] { return std::unique_ptr<Serializable>(new TextNote); };
  const SerializableFactory::Creator second = [] { return std::unique_ptr<Serializable>(new Stranger); };
  EXPECT_EQ(SerializableFactory::Register(7, first), nullptr);
  EXPECT_EQ(SerializableFactory::Register(7, second), first);
  EXPECT_EQ(SerializableFactory::Create(7)->GetClassId(), 8u);
  EXPECT_EQ(SerializableFactory::Register(7, nullptr), second);
  EXPECT_EQ(SerializableFactory::Create(7), nullptr);
}

}  // namespace
