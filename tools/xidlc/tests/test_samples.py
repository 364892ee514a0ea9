"""The sample calls: one call and one reply per method of every interface, in the order of component ids and
ordinals; fillers only for what some argument reaches; secrets where a field or an argument is obscured;
a polymorphic family sampled by its first class, whose tag field stays as it is."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

from xidlc.check import check  # noqa: E402
from xidlc.emit_samples import sample_names, sample_outputs  # noqa: E402
from xidlc.parser import parse_text  # noqa: E402

BASE = """module Base version 1 source "xidl/base_common";
struct Shared write read { Note string; }
struct Unused write read { Size u32; }
"""

SAMPLED = """module Sampled version 2 source "xidl/sampled_common";
polymorphic Shape element "Shape" tag_element "polyType" tag_type u32 tag_operation GetKind
    slots(destructor, GetKind) writer "WriteShapePtr"
    reader "ReadShapePtr" unknown "Unknown shape" lines(write 1, read 2) {
    Circle = 4, 5;
}
struct Circle base Shape tag_member Sort write read { Sort u32 = 4; Radius double; }
struct Node write read {
    Secret   string obscured;
    Children vector<shared<Node>>;
    Outline  Shape;
    Common   Base::Shared;
}
interface Later id 20 version 2 info(line 1, tag 0x2) {
    destructor;
    1 Get since 1 (u32 key, Node& node mode 2);
}
interface Earlier id 10 version 2 name "EarlierWire" info(line 1, tag 0x1) {
    destructor;
    2 Close since 1 (const guid& id);
    1 Open since 1 (const Node& node, string password mode 5, string& note mode 4);
}
"""


def generate():
    base = parse_text(BASE, "base_common.xidl")
    sampled = parse_text(SAMPLED, "sampled_common.xidl")
    descriptions = [base, sampled]
    return descriptions, sample_outputs(descriptions, check(descriptions))


class Samples(unittest.TestCase):
    def test_names_follow_the_descriptions(self):
        descriptions, files = generate()
        self.assertEqual(sorted(files), sorted(sample_names(descriptions)))
        self.assertEqual(sample_names(descriptions), ["samples/table.cpp", "samples/read_back.cpp",
                                                      "samples/base_common.h",
                                                      "samples/base_common.cpp", "samples/sampled_common.h",
                                                      "samples/sampled_common.cpp"])

    def test_table_in_the_order_of_ids_and_ordinals(self):
        _, files = generate()
        table = files["samples/table.cpp"]
        rows = [line.strip() for line in table.splitlines() if line.strip().startswith("{")]
        self.assertEqual([r.split(",")[0:4] for r in rows], [
            ["{10", " 1", ' "EarlierWire"', ' "Open"'], ["{10", " 2", ' "EarlierWire"', ' "Close"'],
            ["{20", " 1", ' "Later"', ' "Get"']])
        self.assertIn("return std::span<const SampleCall>(kCalls, 3);", table)

    def test_fillers_only_for_what_arguments_reach(self):
        _, files = generate()
        base_header = files["samples/base_common.h"]
        self.assertIn("struct Filler<::Base::Shared>", base_header)
        self.assertNotIn("Unused", base_header + files["samples/base_common.cpp"])
        header = files["samples/sampled_common.h"]
        self.assertIn('#include "xidl/samples/base_common.h"', header)
        for t in ("::Sampled::Node", "::Sampled::Circle", "std::shared_ptr<::Sampled::Shape>"):
            self.assertIn(f"struct Filler<{t}> {{", header)

    def test_secrets_tags_and_families(self):
        _, files = generate()
        source = files["samples/sampled_common.cpp"]
        self.assertIn("::Xidl::Sample::FillSecret(value.Secret);", source)
        self.assertIn("::Xidl::Sample::Fill(value.Children, depth);", source)
        # The tag member keeps its default, so the object stays of a class its family knows.
        self.assertNotIn("value.Sort", source)
        self.assertIn("auto object = std::make_shared<::Sampled::Circle>();", source)
        # Obscured string arguments hold the secret; the others a sample value.
        open_call = source[source.index("Call_sampled_common_Sampled_Earlier_Open("):]
        open_call = open_call[:open_call.index("}\n")]
        self.assertIn("::Xidl::Sample::Fill(a0, depth);", open_call)
        self.assertIn("::Xidl::Sample::FillSecret(a1);", open_call)
        self.assertIn("::Xidl::Sample::FillSecret(a2);", open_call)
        self.assertIn("return api->Open(a0, a1, a2);", open_call)

    def test_replies_hold_the_out_arguments(self):
        _, files = generate()
        source = files["samples/sampled_common.cpp"]
        reply = source[source.index("Reply_sampled_common_Sampled_Earlier_Open("):]
        reply = reply[:reply.index("}\n")]
        self.assertIn('ReplyScope reply(serializer, "reply_EarlierWire_Open");', reply)
        self.assertIn('WriteOut(serializer, "note", 4u, a2);', reply)
        self.assertNotIn("a0", reply)
        self.assertNotIn("a1", reply)
        get = source[source.index("Reply_sampled_common_Sampled_Later_Get("):]
        self.assertIn('WriteOut(serializer, "node", 2u, a1);', get[:get.index("}\n")])


if __name__ == "__main__":
    unittest.main()
