"""The shapes of the object-graph families: "checked_type" optionals, shared pointers and vectors of them,
set optionals by default, a default no literal spells, and a structure's own field-trait table."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

from xidlc.check import check, check_order  # noqa: E402
from xidlc.diag import DescriptionError  # noqa: E402
from xidlc.emit import Unit, emit_all  # noqa: E402
from xidlc.parser import parse_text  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))

GRAPH = """module Graph version 54 source "xidl/graph_common";
field_traits { Password = ("Shared", "NilValue", ""); }
field_traits for Node { Password = ("Obscured", "NilValue", ""); }
enum Mode : u32 errors(write 1, read 2) write read { MODE_A = 0; MODE_B = 1; }
struct Leaf write read { Size u64; Results vector<error> init "{::Common::Error()}"; }
struct Node write read {
    Child       shared<Leaf>;
    Children    vector<shared<Leaf>>;
    Limit       checked<u32>;
    Limits      checked<vector<Leaf>>;
    Modes       checked<set<Mode>>;
    On          checked<bool> = true;
    Threads     checked<u16> = 1;
    Password    string obscured;
    Meta        map<astring, string>;
}
struct Other write read { Password checked<string>; Up shared<Node>; }
interface Graphs id 9540 version 54 info(line 1, tag 0x10) {
    destructor;
    1 Walk since 1 (shared<Node>& node mode 3, vector<shared<Leaf>>& leaves mode 2, checked<u32> limit);
}
"""


def load(text, path="graph_common.xidl"):
    d = parse_text(text, path)
    return d, check([d])


class Shapes(unittest.TestCase):
    def test_kinds(self):
        _, catalogue = load(GRAPH)
        node = catalogue.types["Graph::Node"]
        kinds = {f.name: f.type.builtin.name for f in node.fields}
        self.assertEqual(kinds["Child"], "shared")
        self.assertEqual(kinds["Children"], "vector")
        self.assertEqual(kinds["Limit"], "checked")
        self.assertIs(node.fields[0].type.args[0].decl, catalogue.types["Graph::Leaf"])

    def test_a_shared_byte_buffer_is_its_own_kind(self):
        d, catalogue = load(GRAPH.replace("struct Other write read {", "struct Other write read { Ticket sharedbytes;"))
        other = catalogue.types["Graph::Other"]
        self.assertEqual(other.fields[0].type.builtin.name, "sharedbytes")
        header = Unit(d, catalogue).header()
        self.assertIn("Serialization::SharedBuffer Ticket{};", header)

    def test_struct_table_replaces_the_module_table(self):
        d, catalogue = load(GRAPH)
        unit = Unit(d, catalogue)
        header, source = unit.header(), unit.source()
        self.assertIn('"Password", &::Graph::Node::Password, &::FieldTraits_graph_common::Graph_Node_Password}', header)
        self.assertIn('MakeTraitList({{"Obscured", "NilValue", ""}})', source)
        # A structure without a table of its own takes the module's.
        self.assertIn('"Password", &::Graph::Other::Password, &::FieldTraits_graph_common::Graph_Password}', header)
        self.assertIn("::FieldTraits_graph_common::Graph_Node_Password(),\n", source)

    def test_defaults_of_optionals_and_init(self):
        d, catalogue = load(GRAPH)
        header = Unit(d, catalogue).header()
        self.assertIn("Core::CheckedOptional<bool> On = Core::CheckedOptional<bool>(true);", header)
        self.assertIn("Core::CheckedOptional<uint16_t> Threads = Core::CheckedOptional<uint16_t>(1);", header)
        self.assertIn("Core::CheckedOptional<uint32_t> Limit{};", header)
        self.assertIn("std::vector<Common::Error> Results{::Common::Error()};", header)
        self.assertIn("std::vector<std::shared_ptr<::Graph::Leaf>> Children{};", header)

    BAD = [
        ("shared of a number", "struct S write { A shared<u32>; }", 2, "a shared pointer holds a structure"),
        ("shared of an enumeration", "enum E : u32 { A = 0; }\nstruct S write { A vector<shared<E>>; }", 3,
         "a shared pointer holds a structure"),
        ("optional default of a container", "struct S write { A checked<vector<u32>> = 1; }", 2,
         "a vector field cannot default"),
        ("optional default of the wrong kind", "struct S write {\n A checked<bool> = 3; }", 3,
         "a bool field cannot default"),
        ("default and init", "struct S write {\n A u32 = 1 init \"{2}\"; }", 3, "has a default and an init"),
        ("table of no structure", "field_traits for Nobody {\n A = (); }", 2, "no structure Nobody"),
        ("table of no field", "struct S write { A u32; }\nfield_traits for S { B = (); }", 3, "no field of S"),
        ("table twice", "struct S write { A u32; }\nfield_traits for S { A = (); }\nfield_traits for S { A = (); }",
         4, "field traits of S given twice"),
        ("own C++ type of a written member", 'struct S write read {\n A u32 cpp "int" noread; }', 3,
         "only a member neither written nor read may"),
    ]

    def test_a_carried_member_may_be_held_as_its_own_cpp_type(self):
        d, catalogue = load('module M version 1 source "xidl/m";\nstruct S write read {\n A u32;\n'
                            ' B map<u64, u64> cpp "std::map<uint64_t, std::shared_ptr<void>>" nowrite noread; }\n')
        header = Unit(d, catalogue).header()
        self.assertIn("std::map<uint64_t, std::shared_ptr<void>> B{};", header)

    def test_errors_name_file_and_line(self):
        for label, body, line, message in self.BAD:
            with self.subTest(label):
                with self.assertRaises(DescriptionError) as caught:
                    load('module M version 1 source "xidl/m";\n' + body + "\n", "bad.xidl")
                self.assertEqual(caught.exception.line, line, str(caught.exception))
                self.assertIn(message, caught.exception.message)

    def test_a_wire_name_is_checked_in_under_that_name(self):
        _, catalogue = load('module M version 5 source "xidl/m";\n'
                            'struct Object write wire "M::BackupObject" { Strid string; }\n')
        with tempfile.NamedTemporaryFile("w", suffix=".order", delete=False) as f:
            f.write("1 M::BackupObject 5\n2 M::Object 5\n")
        try:
            rows = check_order(f.name, catalogue, 2)
        finally:
            os.unlink(f.name)
        self.assertIs(rows[0].decl, catalogue.types["M::Object"])
        self.assertIs(rows[1].decl, catalogue.types["M::Object"], "the structure's own name still finds it")

    def test_an_extern_with_its_own_form_gets_no_description(self):
        from xidlc.emit import emit_extern_types
        _, catalogue = load('module M version 1 source "xidl/m";\n'
                            'extern struct Gtob::Dto::Action own_form header "xidl/plan_objects.h";\n'
                            'extern struct M::Kept version 1 traits "M::GetKeptTraits" writer "M::WriteKept";\n'
                            'struct Stage write { PostAction Gtob::Dto::Action; Count u32; Kept M::Kept; }\n')
        stage = catalogue.types["M::Stage"]
        self.assertIs(stage.fields[0].type.decl, catalogue.types["Gtob::Dto::Action"])
        externs = emit_extern_types(catalogue)
        self.assertIn('#include "xidl/plan_objects.h"', externs)
        self.assertNotIn("XidlStruct<::Gtob::Dto::Action>", externs)
        self.assertIn("XidlStruct<::M::Kept>", externs)
        d, catalogue = load('module M version 1 source "xidl/m";\n'
                            'extern struct Gtob::Dto::Action own_form header "xidl/plan_objects.h";\n'
                            'struct Stage write { PostAction Gtob::Dto::Action; }\n')
        self.assertIn("::Gtob::Dto::Action PostAction{};", Unit(d, catalogue).header())

    def test_field_trait_texts_are_spelled_as_cpp_strings(self):
        d, catalogue = load('module M version 1 source "xidl/m";\n'
                            'field_traits for S { A = ("Excluded", "StringValue", "\\\\/:\\""); }\n'
                            'struct S write { A string; }\n')
        self.assertIn('{"Excluded", "StringValue", "\\\\/:\\""}', Unit(d, catalogue).source())

    def test_generated_code_compiles(self):
        compiler = shutil.which("g++") or shutil.which("c++")
        if compiler is None:
            self.skipTest("no C++ compiler")
        with tempfile.TemporaryDirectory() as out:
            d = parse_text(GRAPH, os.path.join(out, "graph_common.xidl"))
            emit_all([d], check([d]), [], os.path.join(out, "xidl"))
            for unit in ("graph_common.cpp", "proxy_creators.cpp"):
                result = subprocess.run(
                    [compiler, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", f"-I{REPO}", f"-I{out}",
                     os.path.join(out, "xidl", unit)], capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr[:4000])


# The "optional" > "is_init" form and maps keyed by GUID, with a polymorphic family whose tag is an
# enumeration that each class keeps in a field of its own.
FLAGGED = """module Flags version 3 source "xidl/flags_common";
enum Code : u32 errors(write 1, read 2) write read { CODE_A = 1; CODE_B = 2; }
polymorphic Job element "Job" tag_element "operationCode" tag_type Code tag_operation GetOpcode
        slots(destructor, GetOpcode) writer "WriteJob" reader "ReadJob"
        unknown "Unknown polymorph type of Job!" lines(write 0, read 0) { JobA = 1; JobB = 2; }
struct Part write read { Size u64; }
struct JobA base Job tag_member Opcode write read { Opcode Code = CODE_A; Parts flagged<list<Part>>; }
struct JobB base Job tag_member Opcode write read layout(Opcode, Limit) { Limit flagged<u32> = 4; Opcode Code = CODE_B; }
struct Host write read { ByDisk map<guid, bool>; Jobs list<Job>; Label flagged<string>; }
"""


class Flagged(unittest.TestCase):
    def test_forms_and_defaults(self):
        d, catalogue = load(FLAGGED, "flags_common.xidl")
        host = catalogue.types["Flags::Host"]
        self.assertEqual({f.name: f.type.builtin.name for f in host.fields},
                         {"ByDisk": "map", "Jobs": "list", "Label": "flagged"})
        header = Unit(d, catalogue).header()
        self.assertIn("Core::FlaggedOptional<std::u16string> Label{};", header)
        self.assertIn("std::map<Common::GuidTemplate<Common::LittleEndian>, bool> ByDisk{};", header)
        self.assertIn("Core::FlaggedOptional<uint32_t> Limit = Core::FlaggedOptional<uint32_t>(4u);", header)
        # The class keeps its code first in memory, where its layout says, and reports it as its tag.
        self.assertLess(header.index("::Flags::Code Opcode = ::Flags::CODE_B;"),
                        header.index("Core::FlaggedOptional<uint32_t> Limit"))
        self.assertIn("::Flags::Code GetOpcode() const override;", header)

    def test_map_keys_other_than_strings_and_guids_fail(self):
        with self.assertRaises(DescriptionError) as caught:
            load('module M version 1 source "xidl/m";\nstruct S write {\n A map<u64, bool>; }\n', "bad.xidl")
        self.assertEqual(caught.exception.line, 3)
        self.assertIn("a map key is a string, astring or guid", caught.exception.message)

    def test_generated_code_compiles(self):
        compiler = shutil.which("g++") or shutil.which("c++")
        if compiler is None:
            self.skipTest("no C++ compiler")
        with tempfile.TemporaryDirectory() as out:
            d = parse_text(FLAGGED, os.path.join(out, "flags_common.xidl"))
            emit_all([d], check([d]), [], os.path.join(out, "xidl"))
            result = subprocess.run(
                [compiler, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", f"-I{REPO}", f"-I{out}",
                 os.path.join(out, "xidl", "flags_common.cpp")], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr[:4000])


if __name__ == "__main__":
    unittest.main()
