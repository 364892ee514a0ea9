"""The read-backs of the sample replies: per method, the call with in-arguments filled and out-arguments at
their defaults, every out-argument a reply is read into written again, and its element name in the table;
arguments the readers skip (in-only, mode 8 and above) neither."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

from xidlc.check import check  # noqa: E402
from xidlc.emit_readback import TABLE  # noqa: E402
from xidlc.emit_samples import sample_names, sample_outputs  # noqa: E402
from xidlc.parser import parse_text  # noqa: E402

DESCRIPTION = """module Backs version 2 source "xidl/backs_common";
struct Node write read { Note string; Size u32; }
polymorphic Shape element "Shape" tag_element "polyType" tag_type u32 tag_operation GetKind
    slots(destructor, GetKind) writer "WriteShapePtr"
    reader "ReadShapePtr" unknown "Unknown shape" lines(write 1, read 2) {
    Circle = 4, 9;
    Square = 2;
}
struct Circle base Shape tag_member Sort write read { Sort u32 = 4; }
struct Square base Shape tag_member Sort write read { Sort u32 = 2; }
interface Later id 20 version 2 info(line 1, tag 0x2) {
    destructor;
    1 Get since 1 (u32 key, Node& node mode 3, u32& kept mode 1, string& secret mode 6 wire "Secret",
                   u32& skipped mode 8, vector<string>& names mode 2);
}
interface Earlier id 10 version 2 name "EarlierWire" info(line 1, tag 0x1) {
    destructor;
    1 Close since 1 (const guid& id, string password mode 5);
}
"""


def generate():
    descriptions = [parse_text(DESCRIPTION, "backs_common.xidl")]
    return descriptions, sample_outputs(descriptions, check(descriptions))


def function(source, name):
    body = source[source.index(name + "("):]
    return body[:body.index("}\n")]


class ReadBacks(unittest.TestCase):
    def test_the_table_is_a_sample_output(self):
        descriptions, files = generate()
        self.assertIn(TABLE, sample_names(descriptions))
        self.assertIn(TABLE, files)

    def test_out_arguments_start_at_their_defaults_and_are_written_again(self):
        _, files = generate()
        get = function(files["samples/backs_common.cpp"], "ReadBack_backs_common_Backs_Later_Get")
        self.assertIn("::Xidl::Sample::Fill(a0, ::Xidl::Sample::kDepth);", get)
        # In-only by reference and skipped modes are sent as samples, never written back.
        for n in (2, 4):
            self.assertIn(f"::Xidl::Sample::Fill(a{n}, ::Xidl::Sample::kDepth);", get)
        for n in (1, 3, 5):
            self.assertNotIn(f"Fill(a{n},", get)
            self.assertNotIn(f"FillSecret(a{n})", get)
        self.assertIn("const Common::Error result = api->Get(a0, a1, a2, a3, a4, a5);", get)
        written = [line.strip() for line in get.splitlines() if "WriteOut" in line]
        self.assertEqual(written, ['::Xidl::Sample::WriteOut(serializer, "node", 3u, a1);',
                                   '::Xidl::Sample::WriteOut(serializer, "Secret", 6u, a3);',
                                   '::Xidl::Sample::WriteOut(serializer, "names", 2u, a5);'])
        close = function(files["samples/backs_common.cpp"], "ReadBack_backs_common_Backs_Earlier_Close")
        self.assertIn("::Xidl::Sample::FillSecret(a1);", close)
        self.assertNotIn("WriteOut", close)

    def test_table_rows_name_the_out_arguments_in_the_order_of_ids(self):
        _, files = generate()
        table = files[TABLE]
        self.assertIn('const char* const kOutArguments0[] = {nullptr};', table)
        self.assertIn('const char* const kOutArguments1[] = {"node", "Secret", "names", nullptr};', table)
        rows = [line.strip() for line in table.splitlines() if line.strip().startswith("{1") or
                line.strip().startswith("{2")]
        self.assertEqual(rows, ["{10, 1, &Samples::ReadBack_backs_common_Backs_Earlier_Close, kOutArguments0},",
                                "{20, 1, &Samples::ReadBack_backs_common_Backs_Later_Get, kOutArguments1},"])
        self.assertIn("return std::span<const ReadBack>(kReadBacks, 2);", table)

    def test_envelopes_name_a_tag_no_class_has(self):
        _, files = generate()
        table = files[TABLE]
        self.assertIn('{"Shape", "polyType", "10"},', table)
        self.assertIn("return std::span<const PolymorphicEnvelope>(kEnvelopes, 1);", table)


    def test_an_enumeration_tag_names_no_class_by_its_own_element(self):
        description = parse_text("""module Codes version 3 source "xidl/codes_common";
enum Code : u32 errors(write 1, read 2) write read { CODE_A = 1; CODE_B = 2; }
polymorphic Job element "Job" tag_element "operationCode" tag_type Code tag_operation GetOpcode
    slots(destructor, GetOpcode) writer "WriteJob" reader "ReadJob"
    unknown "Unknown job" lines(write 0, read 0) { JobA = 1; JobB = 2; }
struct JobA base Job tag_member Opcode write read { Opcode Code = CODE_A; }
struct JobB base Job tag_member Opcode write read { Opcode Code = CODE_B; }
""", "codes_common.xidl")
        files = sample_outputs([description], check([description]))
        self.assertIn('{"Job", "operationCode", "<Code>3</Code>"},', files[TABLE])


if __name__ == "__main__":
    unittest.main()
