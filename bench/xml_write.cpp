// Writing a large packet with our writer beside building and saving the same tree with pugixml, and
// reading a large reply back into typed values beside pugixml's parse-and-walk of it; the cost of both must
// grow linearly with the number of items. Our runs print the ratio to pugixml (bench/side_by_side.h) and the
// reader its cost per item relative to a reply of 10^3 items.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "enterprise/common/ipc/request_impl.h"
#include "enterprise/serialize/forms.h"
#include "enterprise/serialize/xml_serializer.h"

namespace {

const std::u16string kName = u"C:\\Backups\\archive  <daily> & weekly";

ElementDescriptor Named(const char* name) { return ElementDescriptor(name); }

std::vector<uint8_t> WriteOurs(int64_t items) {
    Serialization::XMLPacketSerializer writer(2, 0xFFFFFFFF);
    {
        ElementScope reply(writer, Named("reply_ArchiveManager_GetArchives"));
        writer.WriteError(Named("result"), Common::Error());
        ElementScope field(writer, Named("archives"));
        ElementScope vector(writer, Named("vector"));
        for (int64_t i = 0; i < items; ++i) {
            ElementScope item(writer, ElementDescriptor("item", 18, Serialization::MakeTypeTraits("T")));
            writer.WriteString(Named("Name"), kName)
                .WriteUInt32(Named("Type"), static_cast<uint32_t>(i))
                .WriteUInt64(Named("Size"), static_cast<uint64_t>(i) * 4096)
                .WriteBool(Named("Protected"), i % 2 == 0);
            item.Close();
        }
        vector.Close();
        field.Close();
        reply.Close();
    }
    std::vector<uint8_t> data;
    writer.GetData(data);
    return data;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

std::string WritePugixml(int64_t items) {
    static const std::string name = pugi::as_utf8(std::wstring(kName.begin(), kName.end()).c_str());
    pugi::xml_document doc;
    pugi::xml_node reply = doc.append_child("XML_SERIALIZER").append_child("reply_ArchiveManager_GetArchives");
    reply.append_child("result").text().set("AQ==");
    pugi::xml_node vector = reply.append_child("archives").append_child("vector");
    for (int64_t i = 0; i < items; ++i) {
        pugi::xml_node item = vector.append_child("item");
        item.append_attribute("version").set_value(18);
        item.append_child("Name").text().set(name.c_str());
        item.append_child("Type").text().set(static_cast<unsigned>(i));
        item.append_child("Size").text().set(static_cast<unsigned long long>(i) * 4096);
        item.append_child("Protected").text().set(i % 2 == 0 ? "1" : "0");
        pugi::xml_node trait = item.append_child("traits").append_child("trait");
        trait.append_attribute("name").set_value("Is");
        trait.append_attribute("type").set_value("StringValue");
        trait.text().set("T");
    }
    StringWriter out;
    doc.save(out, "", pugi::format_raw | pugi::format_write_bom);
    return std::move(out.out);
}

void BM_WritePacketOurs(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteOurs(state.range(0)));
    state.SetComplexityN(state.range(0));
    const int64_t items = state.range(0);
    const auto t = bench::LeastSeconds(
        bench::kRounds, bench::CallsPerTurn(1e-6 * static_cast<double>(items)),
        [&] { benchmark::DoNotOptimize(WriteOurs(items)); }, [&] { benchmark::DoNotOptimize(WritePugixml(items)); });
    state.counters["vs_pugixml"] = t[0] / t[1];
}
BENCHMARK(BM_WritePacketOurs)->RangeMultiplier(8)->Range(64, 32768)->Complexity(benchmark::oN);

void BM_WritePacketPugixml(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(WritePugixml(state.range(0)));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WritePacketPugixml)->RangeMultiplier(8)->Range(64, 32768)->Complexity(benchmark::oN);

// One item of the reply, described as the generator describes a structure, so that it is read as a
// generated reader reads it: one "item" descriptor for the whole vector, one field descriptor named after
// each field in turn, each field looked up before it is read.
struct ArchiveRow {
    std::u16string Name;
    uint32_t Type = 0;
    uint64_t Size = 0;
    bool Protected = false;
};

}  // namespace

namespace Serialization {
template <>
struct XidlStruct<ArchiveRow> {
    static constexpr uint64_t kVersion = 18;
    static const TypeTraitsList& Traits() {
        static const TypeTraitsList traits = MakeTypeTraits("T");
        return traits;
    }
    static void Write(Serializer& s, const ArchiveRow& v) { WriteFields(s, v); }
    static void Read(Deserializer& d, ArchiveRow& v) { ReadFields(d, v); }
};
template <>
struct XidlFields<ArchiveRow> {
    template <typename Visit>
    static void Each(Visit&& visit) {
        visit(FieldEntry<ArchiveRow, std::u16string>{"Name", &ArchiveRow::Name});
        visit(FieldEntry<ArchiveRow, uint32_t>{"Type", &ArchiveRow::Type});
        visit(FieldEntry<ArchiveRow, uint64_t>{"Size", &ArchiveRow::Size});
        visit(FieldEntry<ArchiveRow, bool>{"Protected", &ArchiveRow::Protected});
    }
};
}  // namespace Serialization

namespace {

// What both readers agree on: every value of every item and whether the result came through.
uint64_t Digest(uint64_t nameSize, uint32_t type, uint64_t size, bool isProtected) {
    return nameSize + type + size + (isProtected ? 1 : 0);
}

// As the generated proxy reads the reply: the result in order, then the out-argument found by name.
uint64_t ReadOurs(const std::vector<uint8_t>& packet) {
    Serialization::XMLPacketDeserializer reader(packet.data(), packet.size(), 0);
    ReadElementScope reply(reader, Named("reply_ArchiveManager_GetArchives"));
    Common::Error result;
    reader.ReadError(ElementDescriptor("result", 0, {}, {}, true), result);
    std::vector<ArchiveRow> rows;
    Binding::ArgumentIO<std::vector<ArchiveRow>>::Read(reader, "archives", rows);
    uint64_t total = result.GetCode() == Common::GetNoError().GetCode() ? 1 : 0;
    reply.Close();
    for (const ArchiveRow& row : rows)
        total += Digest(row.Name.size(), row.Type, row.Size, row.Protected);
    return total;
}

// pugixml's natural walk to the same values: the result's text, and each item's Name text, Type, Size
// and Protected.
uint64_t ReadPugixml(const std::vector<uint8_t>& packet) {
    pugi::xml_document doc;
    doc.load_buffer(packet.data(), packet.size());
    pugi::xml_node reply = doc.first_child().first_child();
    uint64_t total = *reply.child("result").text().get() != 0 ? 1 : 0;
    for (pugi::xml_node item : reply.child("archives").child("vector").children("item")) {
        const char* name = item.child("Name").text().get();
        total += Digest(std::strlen(name), item.child("Type").text().as_uint(), item.child("Size").text().as_ullong(),
                        item.child("Protected").text().as_bool());
    }
    return total;
}

void ReplySizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(64)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
}

void BM_ReadReplyOurs(benchmark::State& state) {
    const int64_t items = state.range(0);
    const std::vector<uint8_t> packet = WriteOurs(items);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadOurs(packet));
    state.SetComplexityN(items);
    if (ReadOurs(packet) != ReadPugixml(packet))
        state.SkipWithError("the readers disagree");
    const auto t = bench::LeastSeconds(
        bench::kRounds, bench::CallsPerTurn(2e-6 * static_cast<double>(items)),
        [&] { benchmark::DoNotOptimize(ReadOurs(packet)); }, [&] { benchmark::DoNotOptimize(ReadPugixml(packet)); });
    state.counters["vs_pugixml"] = t[0] / t[1];
    // 10^3 items timed as the larger reply is, in turns with pugixml, so that both meet the same caches.
    const std::vector<uint8_t> small = WriteOurs(1000);
    const auto t1000 =
        bench::LeastSeconds(bench::kRounds, bench::CallsPerTurn(2e-3), [&] { benchmark::DoNotOptimize(ReadOurs(small)); },
                            [&] { benchmark::DoNotOptimize(ReadPugixml(small)); });
    state.counters["per_item_vs_1e3"] = (t[0] / static_cast<double>(items)) / (t1000[0] / 1000);
}
BENCHMARK(BM_ReadReplyOurs)->Apply(ReplySizes);

void BM_ReadReplyPugixml(benchmark::State& state) {
    const std::vector<uint8_t> packet = WriteOurs(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPugixml(packet));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadReplyPugixml)->Apply(ReplySizes);

}  // namespace
