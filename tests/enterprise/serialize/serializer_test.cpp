#include "enterprise/serialize/serializer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include "core/common/assert_internal.h"
#include "core/common/log_registry.h"
#include "enterprise/serialize/xml_serializer.h"
#include "packet_support.h"


namespace {

using packet_test::Packet;
using packet_test::Take;

// The vtable slot of a virtual member function: the Itanium ABI stores 1 + the byte offset in the table.
template <typename F>
size_t Slot(F f) {
    static_assert(sizeof(F) == 2 * sizeof(uintptr_t));
    uintptr_t raw[2];
    std::memcpy(raw, &f, sizeof raw);
    return (raw[0] - 1) / sizeof(void*);
}

// Slots 0 and 1 are the two destructors; a host calls through these positions.
TEST(SerializerInterfaces, VirtualOperationOrder) {
    using S = Serialization::Serializer;
    const size_t writer[] = {
        Slot(&S::Cast),          Slot(&S::WriteBool),       Slot(&S::WriteUInt8),       Slot(&S::WriteGuid),
        Slot(&S::WriteError),    Slot(&S::WriteString),     Slot(&S::WriteUInt32),      Slot(&S::WriteDouble),
        Slot(&S::WriteUInt64),   Slot(&S::WriteInt32),      Slot(&S::WriteInt64),       Slot(&S::WriteUtf8String),
        Slot(&S::WriteInt16),    Slot(&S::WriteUInt16),     Slot(&S::WriteBlob),        Slot(&S::WriteSharedBlob),
        Slot(&S::GetData),       Slot(&S::GetSharedData),   Slot(&S::GetCurrentElement), Slot(&S::BeginElement),
        Slot(&S::EndElement),    Slot(&S::SetVersion),      Slot(&S::GetVersion)};
    for (size_t i = 0; i < std::size(writer); ++i)
        EXPECT_EQ(writer[i], i + 2) << "writer operation " << i + 3;

    using D = Serialization::Deserializer;
    const size_t reader[] = {
        Slot(&D::Cast),        Slot(&D::ReadBool),    Slot(&D::ReadUInt8),      Slot(&D::ReadGuid),
        Slot(&D::ReadError),   Slot(&D::ReadString),  Slot(&D::ReadUInt32),     Slot(&D::ReadDouble),
        Slot(&D::ReadUInt64),  Slot(&D::ReadInt32),   Slot(&D::ReadInt64),      Slot(&D::ReadUtf8String),
        Slot(&D::ReadInt16),   Slot(&D::ReadUInt16),  Slot(&D::ReadBlob),       Slot(&D::ReadSharedBlob),
        Slot(&D::PeekElement), Slot(&D::BeginElement), Slot(&D::EndElement),    Slot(&D::GetVersion)};
    for (size_t i = 0; i < std::size(reader); ++i)
        EXPECT_EQ(reader[i], i + 2) << "reader operation " << i + 3;
}

TEST(SerializerInterfaces, DescriptorConstructionCopyAndEquality) {
    const TypeTraitsList traits = Serialization::MakeTypeTraits("Core::Progress");
    ASSERT_EQ(traits->size(), 1u);
    EXPECT_STREQ((*traits)[0].name, "Is");
    EXPECT_STREQ((*traits)[0].kind, "StringValue");
    EXPECT_STREQ((*traits)[0].value, "Core::Progress");

    ElementDescriptor d("Field", 7, traits, TypeTraitsList(), true);
    EXPECT_EQ(d.selector, 0u);
    EXPECT_EQ(d.selectedVersion, 0u);
    const ElementDescriptor copy = d;
    EXPECT_EQ(copy.typeTraits.get(), traits.get());
    EXPECT_TRUE(copy.inOrder);
    EXPECT_EQ(copy.version, 7u);

    EXPECT_TRUE(d == ElementDescriptor("Field", 1, Serialization::MakeTypeTraits("Core::Progress")));
    EXPECT_FALSE(d == ElementDescriptor("Field", 7));
    EXPECT_FALSE(d == ElementDescriptor("Other", 7, traits));
    EXPECT_FALSE(d == ElementDescriptor("Field", 7, Serialization::MakeTypeTraits("Core::Other")));
    EXPECT_TRUE(ElementDescriptor() == ElementDescriptor(""));
}

// The scopes as a host's header declares them: the stream, then a copy of the descriptor, nothing more.
TEST(SerializerInterfaces, ScopesHoldTheStreamAndTheDescriptorOnly) {
    struct DeclaredElementScope {
        Serialization::Serializer* serializer;
        ElementDescriptor element;
    };
    struct DeclaredReadElementScope {
        Serialization::Deserializer* deserializer;
        ElementDescriptor element;
    };
    EXPECT_EQ(sizeof(ElementScope), sizeof(DeclaredElementScope));
    EXPECT_EQ(alignof(ElementScope), alignof(DeclaredElementScope));
    EXPECT_EQ(sizeof(ReadElementScope), sizeof(DeclaredReadElementScope));
    EXPECT_EQ(alignof(ReadElementScope), alignof(DeclaredReadElementScope));
}

TEST(SerializerInterfaces, VersionScopes) {
    Serialization::XMLPacketSerializer writer(2, 0);
    writer.SetVersion(5);
    {
        VersionScope zero(writer, 0);
        VersionScope same(writer, 5);
        EXPECT_FALSE(zero.Switched());
        EXPECT_FALSE(same.Switched());
        EXPECT_EQ(same.ElementVersion(), 0u);
        EXPECT_EQ(writer.GetVersion(), 5u);
    }
    {
        VersionScope outer(writer, 18);
        EXPECT_TRUE(outer.Switched());
        EXPECT_EQ(outer.ElementVersion(), 18u);
        EXPECT_EQ(writer.GetVersion(), 18u);
        {
            VersionScope inner(writer, 3);
            EXPECT_EQ(writer.GetVersion(), 3u);
        }
        EXPECT_EQ(writer.GetVersion(), 18u);
    }
    EXPECT_EQ(writer.GetVersion(), 5u);

    // Restored also when the nested writing fails.
    try {
        VersionScope failing(writer, 9);
        writer.WriteBool(ElementDescriptor("bad name"), true);
    } catch (const Common::Error&) {
    }
    EXPECT_EQ(writer.GetVersion(), 5u);
}

// A writer whose element ends fail: the scope logs the error at level 4 and the enclosing writing goes on.
class FailingCloseWriter : public Serialization::XMLPacketSerializer {
public:
    FailingCloseWriter() : XMLPacketSerializer(2, 0) {}
    void EndElement(const ElementDescriptor& element) override {
        if (element.name == "fails")
            throw Common::Error(0x9C0002, "close failed", Common::SourceLocation{});
        XMLPacketSerializer::EndElement(element);
    }
};

struct RecordingSink : Common::Log::Sink {
    std::vector<std::pair<int32_t, uint32_t>> errors;
    void LogText(const void*, int32_t, uint32_t, uint32_t, const char16_t*) override {}
    void LogError(const void*, int32_t level, const Common::Error& error) override {
        errors.emplace_back(level, error.GetCode());
    }
};

TEST(SerializerInterfaces, FailingCloseIsLoggedAndWritingGoesOn) {
    Common::Log::InstallRegistry();
    RecordingSink sink;
    Common::Log::AddSink(sink);
    FailingCloseWriter writer;
    {
        ElementScope outer(writer, ElementDescriptor("outer"));
        {
            ElementScope failing(writer, ElementDescriptor("fails"));
            failing.Close();
        }
        writer.WriteBool(ElementDescriptor("after"), true);
        outer.Close();
    }
    Common::Log::RemoveRegistry();
    EXPECT_EQ(sink.errors, (std::vector<std::pair<int32_t, uint32_t>>{{4, 0x9C0002}}));
    // The failed end wrote nothing, so "outer" closes what is innermost.
    EXPECT_EQ(Take(writer), Packet("<outer><fails><after>1</after></fails></outer>"));
}

// How the end of the element "fails" goes, for a writer and a reader that count its ends.
enum class Close { kSucceeds, kRaisesError, kRunsOutOfMemory };

void EndAs(Close close, int& ends) {
    ++ends;
    if (close == Close::kRaisesError)
        throw Common::Error(0x9C0002, "close failed", Common::SourceLocation{});
    if (close == Close::kRunsOutOfMemory)
        throw std::bad_alloc();
}

// A writer or reader over Base whose end of "fails" goes as `close` says.
template <class Base>
class Counting : public Base {
public:
    template <class... Args>
    Counting(Close close, int& ends, Args&&... args) : Base(std::forward<Args>(args)...), close_(close), ends_(ends) {}
    void EndElement(const ElementDescriptor& element) override {
        if (element.name == "fails")
            EndAs(close_, ends_);
        Base::EndElement(element);
    }

private:
    Close close_;
    int& ends_;
};

// What reached the caller of `body`, how often "fails" was ended, and what was logged.
struct Seen {
    std::string thrown;  // "", "0x40003", "0x9C0002" or "bad_alloc"
    int ends = 0;
    std::vector<std::pair<int32_t, uint32_t>> logged;
};

template <class Body>
Seen Observe(Body body) {
    Common::Log::InstallRegistry();
    RecordingSink sink;
    Common::Log::AddSink(sink);
    Seen seen;
    try {
        body(seen.ends);
    } catch (const Common::Error& error) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%X", error.GetCode());
        seen.thrown = code;
    } catch (const std::bad_alloc&) {
        seen.thrown = "bad_alloc";
    }
    Common::Log::RemoveRegistry();
    seen.logged = sink.errors;
    return seen;
}

// The scopes' ways out. Closed on the normal path, a Common::Error is logged at level 4 and dropped
// (CloseOrThrow lets it through), any other exception reaches the caller, and neither a second close nor
// the destructor ends the element again. Left by an exception, the scope ends the element once and
// whatever that end raises stays in the destructor: the body's exception is what the caller sees.
TEST(SerializerInterfaces, ScopesEndOnceAndLetAFailedAllocationOut) {
    enum class Way { kClose, kCloseOrThrow, kUnwinding };
    struct Case {
        Way way;
        Close close;
        const char* thrown;
        bool logged;
    };
    const Case cases[] = {
        {Way::kClose, Close::kSucceeds, "", false},
        {Way::kClose, Close::kRaisesError, "", true},
        {Way::kClose, Close::kRunsOutOfMemory, "bad_alloc", false},
        {Way::kCloseOrThrow, Close::kSucceeds, "", false},
        {Way::kCloseOrThrow, Close::kRaisesError, "0x9C0002", false},
        {Way::kCloseOrThrow, Close::kRunsOutOfMemory, "bad_alloc", false},
        // The body throws 0x40003, then the end raises in its turn.
        {Way::kUnwinding, Close::kSucceeds, "0x40003", false},
        {Way::kUnwinding, Close::kRaisesError, "0x40003", true},
        {Way::kUnwinding, Close::kRunsOutOfMemory, "0x40003", false},
    };
    const Common::Error bodyError(0x40003, "body failed", Common::SourceLocation{});
    const std::vector<std::pair<int32_t, uint32_t>> none;
    const std::vector<std::pair<int32_t, uint32_t>> dropped{{4, 0x9C0002}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(c.way) << ", close "
                                        << static_cast<int>(c.close));
        const Seen written = Observe([&](int& ends) {
            Counting<Serialization::XMLPacketSerializer> writer(c.close, ends, 2, 0);
            ElementScope scope(writer, ElementDescriptor("fails"));
            writer.WriteBool(ElementDescriptor("inside"), true);
            if (c.way == Way::kUnwinding)
                throw bodyError;
            if (c.way == Way::kClose)
                scope.Close();
            else
                scope.CloseOrThrow();
            scope.Close();
        });
        EXPECT_EQ(written.thrown, c.thrown);
        EXPECT_EQ(written.ends, 1);
        EXPECT_EQ(written.logged, c.logged ? dropped : none);

        if (c.way == Way::kCloseOrThrow)
            continue;  // a reader has Close() alone
        const Seen read = Observe([&](int& ends) {
            const std::string packet = Packet("<fails><inside>1</inside></fails>");
            Counting<Serialization::XMLPacketDeserializer> reader(
                c.close, ends, reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
            ReadElementScope scope(reader, ElementDescriptor("fails"));
            bool inside = false;
            reader.ReadBool(ElementDescriptor("inside"), inside);
            EXPECT_TRUE(inside);
            if (c.way == Way::kUnwinding)
                throw bodyError;
            scope.Close();
            scope.Close();
        });
        EXPECT_EQ(read.thrown, c.thrown);
        EXPECT_EQ(read.ends, 1);
        EXPECT_EQ(read.logged, c.logged ? dropped : none);
    }
}

// The assertion reports made while a test body runs: expression, file and line of each.
std::vector<std::string> gReports;

void RecordReport(const char* expression, const char* file, int32_t line) {
    gReports.push_back(std::string(expression) + ", " + file + ", " + std::to_string(line));
}

std::vector<std::string> ReportsOf(void (*body)(Close, int&), Close close, int& ends, std::string& thrown) {
    gReports.clear();
    SetAssertHook(&RecordReport);
    try {
        body(close, ends);
    } catch (const std::bad_alloc&) {
        thrown = "bad_alloc";
    } catch (const Common::Error&) {
        thrown = "Common::Error";
    }
    SetAssertHook(nullptr);
    return gReports;
}

// The report's expression, before its file and line.
std::string Expression(const std::string& report) { return report.substr(0, report.find(", enterprise/")); }

// The packet the readers below read.
const std::string& FailsPacket() {
    static const std::string packet = Packet("<fails><inside>1</inside></fails>");
    return packet;
}

// A writer or reader that forgets Close(): its scope ends on a normal way out with the element open, which
// is reported, once, naming the scope and the element; the element is then ended as for an exception, and
// what that end raises stays in the scope (the caller sees what the writer did). A scope an exception
// leaves reports nothing, and neither does one that was closed.
TEST(SerializerInterfaces, AForgottenCloseIsReported) {
    auto forgetfulWriter = [](Close close, int& ends) {
        Counting<Serialization::XMLPacketSerializer> writer(close, ends, 2, 0);
        {
            ElementScope scope(writer, ElementDescriptor("fails"));
            writer.WriteBool(ElementDescriptor("inside"), true);
        }
        if (close == Close::kSucceeds) {
            EXPECT_EQ(Take(writer), Packet("<fails><inside>1</inside></fails>"));
        }
    };
    auto forgetfulReader = [](Close close, int& ends) {
        Counting<Serialization::XMLPacketDeserializer> reader(
            close, ends, reinterpret_cast<const uint8_t*>(FailsPacket().data()), FailsPacket().size(), 0);
        {
            ReadElementScope scope(reader, ElementDescriptor("fails"));
            bool inside = false;
            reader.ReadBool(ElementDescriptor("inside"), inside);
        }
    };
    struct Forgetful {
        const char* what;
        void (*body)(Close, int&);
        const char* expression;
    };
    const Forgetful forgetful[] = {
        {"writer", forgetfulWriter, "ElementScope of element \"fails\" ended without Close()"},
        {"reader", forgetfulReader, "ReadElementScope of element \"fails\" ended without Close()"},
    };
    for (const Forgetful& f : forgetful) {
        for (Close close : {Close::kSucceeds, Close::kRaisesError, Close::kRunsOutOfMemory}) {
            SCOPED_TRACE(testing::Message() << f.what << ", close " << static_cast<int>(close));
            int ends = 0;
            std::string thrown;
            const std::vector<std::string> reports = ReportsOf(f.body, close, ends, thrown);
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(Expression(reports[0]), f.expression);
            EXPECT_NE(reports[0].find(", enterprise/serialize/serializer, "), std::string::npos) << reports[0];
            EXPECT_EQ(thrown, "");
            EXPECT_EQ(ends, 1);
        }
    }

    // Closed, or left by an exception: nothing to report.
    auto closedWriter = [](Close close, int& ends) {
        Counting<Serialization::XMLPacketSerializer> writer(close, ends, 2, 0);
        ElementScope scope(writer, ElementDescriptor("fails"));
        scope.Close();
    };
    auto unwoundReader = [](Close close, int& ends) {
        Counting<Serialization::XMLPacketDeserializer> reader(
            close, ends, reinterpret_cast<const uint8_t*>(FailsPacket().data()), FailsPacket().size(), 0);
        ReadElementScope scope(reader, ElementDescriptor("fails"));
        bool missing = false;
        reader.ReadBool(ElementDescriptor("missing"), missing);  // raises
        scope.Close();
    };
    for (auto body : {+closedWriter, +unwoundReader}) {
        int ends = 0;
        std::string thrown;
        EXPECT_EQ(ReportsOf(body, Close::kRunsOutOfMemory, ends, thrown), std::vector<std::string>{});
        EXPECT_EQ(ends, 1);
    }
}

}  // namespace
