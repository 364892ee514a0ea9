// Parsing packets: ours (a full tree with UTF-16 text) beside pugixml (a tree, in place), libxml2 (a
// tree) and expat (events only, with empty handlers: the cost of tokenizing alone).
//
// Argument 0 is a small request; n > 0 is a reply with n items. Time per item must stay flat as n grows.
// Our runs print the ratios to pugixml and libxml2 on the same packet and, per item, to our reply of 10^3
// items (bench/side_by_side.h).

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>

#include <pugixml.hpp>
#include <string>

#include "bench/side_by_side.h"
#include "tests/core/xml/xml_test_input.h"

namespace {

const char kHeader[] = "\xEF\xBB\xBF<XML_SERIALIZER>";
const char kTrailer[] = "</XML_SERIALIZER>";

std::string SmallRequest()
{
    return std::string(kHeader) +
           "<request_ArchiveManager_GetArchivesUri version=\"18\">"
           "<locationUri>file:///backups/host%201/</locationUri>"
           "<locationCredential version=\"1\"><UserName>backup</UserName>"
           "<Password>Zm9vYmFyYmF6cXV4</Password></locationCredential>"
           "<filter version=\"18\"><Mask>*.tib</Mask><Flags>3</Flags></filter>"
           "<archivesUri><vector></vector></archivesUri>"
           "</request_ArchiveManager_GetArchivesUri>" +
           kTrailer;
}

std::string Reply(int items)
{
    std::string doc = std::string(kHeader) +
                      "<reply_ArchiveManager_GetArchives version=\"18\">"
                      "<result></result><archives><vector>";
    for (int i = 0; i < items; ++i) {
        std::string n = std::to_string(i);
        doc += "<item version=\"18\"><ArchiveUri>file:///backups/host%201/archive_" + n +
               ".tib</ArchiveUri><Type>1</Type><Name>Archive &lt;" + n +
               "&gt; \xC3\xA9t\xC3\xA9</Name><MediaIDs><vector><item>{6F9619FF-8B86-D011-B42D-00C04FC964FF}"
               "</item></vector></MediaIDs><ID>6F9619FF-8B86-D011-B42D-00C04FC9" +
               std::to_string(1000 + i % 9000) +
               "</ID><traits><trait  name=\"Is\" type=\"StringValue\">ArchiveManagement::ArchiveInfo"
               "</trait></traits></item>";
    }
    doc += "</vector></archives></reply_ArchiveManager_GetArchives>";
    return doc + kTrailer;
}

const std::string& Packet(int items)
{
    static std::string packets[4] = {SmallRequest(), Reply(1000), Reply(10000), Reply(100000)};
    return packets[items == 0 ? 0 : items == 1000 ? 1 : items == 10000 ? 2 : 3];
}

void Finish(benchmark::State& state, const std::string& doc)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
    if (state.range(0) > 0)
        state.SetItemsProcessed(state.iterations() * state.range(0));
}

bool ParseOurs(const std::string& doc)
{
    xmltest::MemoryFile file(doc.data(), doc.size());
    xml_tag* root = nullptr;
    std::uint32_t line, column;
    const bool ok = read_xml_document(root, file, line, column);
    benchmark::DoNotOptimize(root);
    delete root;
    return ok;
}

bool ParsePugixml(const std::string& doc)
{
    pugi::xml_document tree;
    const bool ok = static_cast<bool>(tree.load_buffer(doc.data(), doc.size()));
    benchmark::DoNotOptimize(tree.first_child());
    return ok;
}

bool ParseLibxml2(const std::string& doc)
{
    xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_HUGE);
    benchmark::DoNotOptimize(tree);
    xmlFreeDoc(tree);
    return tree != nullptr;
}

void Ours(benchmark::State& state)
{
    const std::int64_t items = state.range(0);
    const std::string& doc = Packet(static_cast<int>(items));
    for (auto _ : state) {
        if (!ParseOurs(doc))
            state.SkipWithError("parse failed");
    }
    Finish(state, doc);
    if (items == 0)
        return;
    const int calls = bench::CallsPerTurn(2e-6 * static_cast<double>(items));
    const auto t = bench::LeastSeconds(
        bench::kRounds, calls, [&] { ParseOurs(doc); }, [&] { ParsePugixml(doc); }, [&] { ParseLibxml2(doc); });
    // The cost per item of 10^3 items is timed as the larger document is, in turns with the others, so that
    // both meet the same caches.
    const std::string& small = Packet(1000);
    const auto t1000 = bench::LeastSeconds(bench::kRounds, bench::CallsPerTurn(2e-3), [&] { ParseOurs(small); },
                                           [&] { ParsePugixml(small); }, [&] { ParseLibxml2(small); });
    state.counters["vs_pugixml"] = t[0] / t[1];
    state.counters["vs_libxml2"] = t[0] / t[2];
    state.counters["per_item_vs_1e3"] = (t[0] / static_cast<double>(items)) / (t1000[0] / 1000);
}

void Pugixml(benchmark::State& state)
{
    const std::string& doc = Packet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!ParsePugixml(doc))
            state.SkipWithError("parse failed");
    }
    Finish(state, doc);
}

void Libxml2(benchmark::State& state)
{
    const std::string& doc = Packet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!ParseLibxml2(doc))
            state.SkipWithError("parse failed");
    }
    Finish(state, doc);
}

void Expat(benchmark::State& state)
{
    const std::string& doc = Packet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        XML_SetElementHandler(
            parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
        if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("parse failed");
        XML_ParserFree(parser);
    }
    Finish(state, doc);
}

void Sizes(benchmark::internal::Benchmark* bench)
{
    bench->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(Ours)->Apply(Sizes);
BENCHMARK(Pugixml)->Apply(Sizes);
BENCHMARK(Libxml2)->Apply(Sizes);
BENCHMARK(Expat)->Apply(Sizes);
