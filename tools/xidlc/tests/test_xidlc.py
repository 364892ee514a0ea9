"""The description compiler refuses bad descriptions with their file and line, and reads good ones whole.

Run: python3 -m unittest discover -s tools/xidlc/tests (CTest: xidlc.unittest).
Golden outputs (tests/golden/*.golden, class Golden): after a deliberate change to generated code, refresh
them with `python3 tools/xidlc/tests/golden.py` and review the difference with the change."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.dirname(__file__))

from xidlc.check import OrderRow, check, check_order  # noqa: E402
from xidlc.diag import DescriptionError  # noqa: E402
from xidlc.parser import parse_file, parse_text  # noqa: E402

GOOD = """module Demo version 3 source "xidl/demo_common";
field_traits { Secret = ("Obscured", "NilValue", ""); Uri = (); }
extern struct Common::Credentials version 1 traits "Common::GetCredentialsTraits" writer "Common::WriteCredentials";
enum Color : u32 errors(write 10, read 20) { COLOR_RED = 0; COLOR_BLUE = 1; }
struct Item write read { Path string; }
struct Params write {
    Uri string;
    Secret string obscured;
    Login Common::Credentials;
    Items list<Item>;
    Tint Color = COLOR_BLUE;
    Size u32 = 2;
    Root optional<string>;
}
interface Manager id 430 version 3 oldest 1 methodinfo(0, 2) info(line 99, tag 0xE92A5A076D29DA76) {
    2 Close since 1 (const guid& id);
    destructor;
    1 Open since 1 (const Params& params, guid& id, u32 size, string& note mode 4);
}
"""


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def load(text, path="demo.xidl"):
    d = parse_text(text, path)
    return d, check([d])


class Good(unittest.TestCase):
    def test_reads_everything(self):
        d, catalogue = load(GOOD)
        m = d.modules[0]
        self.assertEqual((m.name, m.version, m.source), ("Demo", 3, "xidl/demo_common"))
        self.assertEqual(m.field_traits, {"Secret": [("Obscured", "NilValue", "")], "Uri": []})
        params = catalogue.types["Demo::Params"]
        self.assertEqual([f.name for f in params.fields], ["Uri", "Secret", "Login", "Items", "Tint", "Size", "Root"])
        self.assertIs(params.fields[2].type.decl, catalogue.types["Common::Credentials"])
        self.assertEqual(params.fields[3].type.args[0].decl.qualified, "Demo::Item")
        iface = catalogue.interfaces["Demo::Manager"]
        self.assertEqual([getattr(s, "name", "~") for s in iface.slots], ["Close", "~", "Open"])
        self.assertEqual([m.name for m in iface.methods], ["Open", "Close"])
        self.assertEqual(iface.attrs["info"], {"line": 99, "tag": 0xE92A5A076D29DA76})
        open_ = iface.methods[0]
        self.assertEqual([(p.name, p.passing, p.mode) for p in open_.params],
                         [("params", "const&", 0), ("id", "&", 0), ("size", "value", 0), ("note", "&", 4)])


class Passings(unittest.TestCase):
    def test_modes_each_passing_carries(self):
        """A non-const reference takes every direction; the others only what sends without reading back, and
        a value whose reply only the request's copy takes when it says so."""
        _, catalogue = load('module M version 1 source "xidl/m";\n'
                            "interface I id 1 version 1 { destructor; 1 A since 1 (string& a mode 2, u32& b mode 3,"
                            " string& c mode 6, const string& d mode 5, u32 e mode 1, u32 f mode 3 reply_unseen,"
                            " const u32& g mode 8, u32 h mode 8); }\n")
        params = catalogue.interfaces["M::I"].methods[0].params
        self.assertEqual([(p.passing, p.mode) for p in params],
                         [("&", 2), ("&", 3), ("&", 6), ("const&", 5), ("value", 1), ("value", 3), ("const&", 8),
                          ("value", 8)])


class EnumSites(unittest.TestCase):
    def test_tags_are_optional(self):
        d, _ = load('module M version 1 source "xidl/m";\n'
                    'enum E : u32 errors(write 1, read 2, write_tag 0x10) { A = 0; }\n'
                    'enum F : u32 errors(write 3, read 4) { B = 0; }\n')
        e, f = d.modules[0].decls
        self.assertEqual(e.attrs["errors"], {"write": 1, "read": 2, "write_tag": 0x10})
        self.assertEqual(f.attrs["errors"], {"write": 3, "read": 4})


class Bad(unittest.TestCase):
    CASES = [
        ("unknown kind", "struct S write { A float32; }", 2, "unknown kind or type 'float32'"),
        ("unknown container", "struct S write { A bag<u32>; }", 2, "unknown container kind 'bag'"),
        ("container arity", "struct S write { A map<u32>; }", 2, "map takes 2 type argument(s)"),
        ("unknown attribute", "struct S write shiny { A u32; }", 2, "unknown attribute 'shiny' of struct"),
        ("bad default", "struct S write {\n A u32 = \"x\"; }", 3, "a u32 field cannot default"),
        ("default out of range", "struct S write { A u8 = 300; }", 2, "does not fit u8"),
        ("repeated field", "struct S write {\n A u32;\n A u32; }", 4, "field A repeats"),
        ("member default of no member", "struct T write { A u32; }\nstruct S write {\n B T = {C = 1}; }", 4,
         "M::T has no member C"),
        ("member default twice", "struct T write { A u32; }\nstruct S write { B T = {A = 1,\n A = 2}; }", 4,
         "member A of B is given twice"),
        ("member default of the wrong kind", "struct T write { A u32; }\nstruct S write { B T = {A =\n \"x\"}; }",
         4, "a u32 field cannot default"),
        ("structure default without members", "struct T write { A u32; }\nstruct S write { B T = 3; }", 3,
         "structure field B takes its defaults from its type"),
        ("members of a number", "struct S write { A u32 = {B = 1}; }", 2, "only a structure field takes"),
        ("fresh number", "struct S write { A u32 = fresh; }", 2, "only a guid field can be drawn fresh"),
        ("externs disagree", 'extern struct X::P version 1 writer "X::W" fresh;\nextern struct X::P version 1 writer "X::W";',
         3, "extern X::P differs in 'fresh' from its declaration at bad.xidl:2"),
        ("set optional out of range", "struct S write { A optional<u8> = 300; }", 2, "does not fit u8"),
        ("obscured number", "struct S write { A u32 obscured; }", 2, "only a string or byte field can be obscured"),
        ("ordinal gap", "interface I id 1 version 1 {\n 1 A since 1 ();\n 3 B since 1 (); }", 2,
         "ordinals of I are not 1 to 2"),
        ("missing since", "interface I id 1 version 1 {\n 1 A (); }", 3, "method needs the attribute 'since'"),
        ("since beyond the interface", "interface I id 1 version 2 {\n 1 A since 3 (); }", 3,
         "method version 3 of A is not 1 to the interface version 2"),
        ("since zero", "interface I id 1 version 2 {\n 1 A since 0 (); }", 3, "method version 0 of A"),
        ("bad mode", "interface I id 1 version 1 {\n 1 A since 1 (u32 x mode 9); }", 3, "mode 9 of x"),
        ("const by value", "interface I id 1 version 1 { 1 A since 1 (const u32 x); }", 2, "passed by reference"),
        ("syntax", "struct S write { A u32 }", 2, "expected ';'"),
        ("enum constant repeats", "enum E : u32 {\n A = 0;\n A = 1; }", 4, "constant A repeats"),
        ("enum base", "enum E : string { A = 0; }", 2, "based on an integer kind"),
        ("enum sites without a read line", "enum E : u32 errors(write 1, write_tag 5) { A = 0; }", 2,
         "errors() lacks read"),
        ("enum sites unknown key", "enum E : u32 errors(write 1, read 2, tag 5) { A = 0; }", 2,
         "errors() takes write, read, write_tag, read_tag"),
        ("enclosed list", "struct S write { A list<u32> enclosed; }", 2, "only a plain value can be enclosed"),
        ("two forms", "struct S write {\n A string obscured enclosed; }", 3, "A is obscured and enclosed: choose one"),
        ("obscured bytes read", "struct S write read {\n A bytes obscured; }", 3,
         "obscured bytes are never read back: give A noread"),
        ("map key", "struct S write { A map<u32, string>; }", 2, "a map key is a string"),
        ("layout names no field", "struct S write layout(B,\n C, A) { A u32; B u32; }", 3,
         "layout of S names C, which is no field of S"),
        ("layout repeats", "struct S write layout(B, A,\n B) { A u32; B u32; }", 3,
         "layout of S lists B twice (first at bad.xidl:2)"),
        ("layout lacks a member", "struct S write\n layout(C, A) { A u32; B u32; C u32; D u32; }", 3,
         "layout of S lacks B, D"),
        ("member position", "struct S write { A u32 member 0; }", 2, "unknown attribute 'member' of field"),
        ("base interface", "interface A id 1 version 1 { destructor; 1 X since 1 (); }\ninterface B : A id 2 version 1 {\n"
         " 1 Y since 1 (); }", 3, "a derived interface's proxy is not generated yet"),
        ("obscured parameter", "interface I id 1 version 1 {\n 1 A since 1 (const guid& x mode 4); }", 3,
         "only a string parameter can be obscured"),
        ("unknown constant group", "load_constants (KD,\n XX);", 3, "unknown constant group 'XX'"),
        ("group repeats", "load_constants (KD, ET,\n KD);", 3, "constant group KD repeats"),
        ("unknown work", "load_constants (KD) stuff;", 2, "unknown initialiser work 'stuff'"),
        ("work twice", "struct S write { A u32; }\nload_constants (KD) types;\nload_constants (ET) types;", 4,
         "'types' given twice"),
        ("work missing", "struct S write { A u32; }\nload_constants (KD);", 3, "does the 'types' work"),
        ("registration missing", "interface I id 1 version 1 { 1 A since 1 (); }\nload_constants (KD);", 3,
         "does the 'registration' work"),
        ("work without work", "load_constants (KD) registration;", 2, "the unit has no 'registration' work"),
        ("ordinal repeats", "interface I id 1 version 1 {\n 1 A since 1 ();\n 1 B since 1 (); }", 4,
         "ordinal 1 repeats"),
        ("method repeats", "interface I id 1 version 1 {\n 1 A since 1 ();\n 2 A since 1 (u32 x); }", 4,
         "method A repeats (first at bad.xidl:3)"),
        ("type repeats", "struct S write { A u32; }\nstruct S write { B u32; }", 3,
         "M::S is declared twice (first at bad.xidl:2)"),
        ("enumeration named like a structure", "struct S write { A u32; }\nenum S : u32 { X = 0; }", 3,
         "M::S is declared twice"),
        ("used before declared", "struct S write {\n A T; }\nstruct T write { B u32; }", 3,
         "T is used before its declaration (at bad.xidl:4)"),
        ("used before declared in a container", "struct S write {\n A optional<vector<T>>; }\n"
         "enum T : u32 { X = 0; }", 3, "T is used before its declaration"),
        ("parameter type declared later", "interface I id 1 version 1 {\n 1 A since 1 (const T& t); }\n"
         "struct T write { B u32; }", 3, "T is used before its declaration"),
        ("constants clash", "enum E : u32 { A = 0; }\nenum F : u32 {\n A = 1; }", 4,
         "constant of F M::A clashes with the constant of E declared at bad.xidl:2"),
        ("constant named like a type", "struct A write { X u32; }\nenum F : u32 {\n A = 1; }", 4,
         "M::A clashes with the structure declared at bad.xidl:2"),
        ("structure named like a proxy", "interface I id 1 version 1 { destructor; 1 A since 1 (); }\n"
         "struct I_Proxy write { X u32; }", 3, "structure M::I_Proxy clashes with the proxy class of I"),
        ("keyword field", "struct S write {\n class u32; }", 3, "field class is a C++ keyword"),
        ("keyword structure", "struct new write { A u32; }", 2, "structure new is a C++ keyword"),
        ("keyword enumeration", "enum switch : u32 { A = 0; }", 2, "enumeration switch is a C++ keyword"),
        ("keyword constant", "enum E : u32 {\n and = 0; }", 3, "constant and is a C++ keyword"),
        ("keyword interface", "interface union id 1 version 1 { 1 A since 1 (); }", 2,
         "interface union is a C++ keyword"),
        ("keyword method", "interface I id 1 version 1 {\n 1 delete since 1 (); }", 3,
         "method delete is a C++ keyword"),
        ("keyword parameter", "interface I id 1 version 1 {\n 1 A since 1 (u32 register); }", 3,
         "parameter register is a C++ keyword"),
        ("reserved underscore", "struct S write {\n _Size u32; }", 3, "field _Size is a name reserved"),
        ("reserved double underscore", "struct Big__Thing write { A u32; }", 2, "structure Big__Thing is a name"),
        ("method named like its interface", "interface I id 1 version 1 {\n 1 I since 1 (); }", 3,
         "method I has the name of a class it is declared in"),
        ("method named like the proxy", "interface I id 1 version 1 {\n 1 I_Proxy since 1 (); }", 3,
         "method I_Proxy has the name of a class"),
        ("parameter hides the channel", "interface I id 1 version 1 {\n 1 A since 1 (u32 channel_); }", 3,
         "would hide the proxy's channel"),
        ("no destructor", "interface I id 1 version 1 {\n 1 A since 1 (); }", 2,
         "interface I places its destructor pair among its slots"),
        # Only a non-const reference takes an out-argument back (request.h names the directions).
        ("const reference out", "interface I id 1 version 1 { destructor;\n 1 A since 1 (const string& x mode 2); }",
         3, "x has mode 2 (kModeOut) but is passed as a const reference"),
        ("const reference in and out", "interface I id 1 version 1 { destructor;\n"
         " 1 A since 1 (const vector<u32>& x mode 3); }", 3, "x has mode 3 (kModeInOut) but is passed as a const"),
        ("obscured const reference out", "interface I id 1 version 1 { destructor;\n"
         " 1 A since 1 (const string& x mode 6); }", 3, "x has mode 6 (kModeOut)"),
        ("value out", "interface I id 1 version 1 { destructor;\n 1 A since 1 (u32 x mode 2); }", 3,
         "x has mode 2 (kModeOut) but is passed as a value, which cannot take the reply's value back"),
        ("value in and out", "interface I id 1 version 1 { destructor;\n 1 A since 1 (u32 x mode 3); }", 3,
         "x has mode 3 (kModeInOut) but is passed as a value"),
        ("value out said unseen", "interface I id 1 version 1 { destructor;\n"
         " 1 A since 1 (u32 x mode 2 reply_unseen); }", 3, "reply_unseen is for a parameter passed by value with mode 3"),
        ("reference said unseen", "interface I id 1 version 1 { destructor;\n"
         " 1 A since 1 (u32& x mode 3 reply_unseen); }", 3, "reply_unseen is for a parameter passed by value"),
        ("field traits name nothing", 'field_traits {\n Pasword = ("Obscured", "NilValue", ""); }\n'
         "struct S write { Password string; }", 3, "field_traits key Pasword names no field of a structure of M"),
    ]

    def test_errors_name_file_and_line(self):
        for label, body, line, message in self.CASES:
            with self.subTest(label):
                text = 'module M version 1 source "xidl/m";\n' + body + "\n"
                with self.assertRaises(DescriptionError) as caught:
                    load(text, "bad.xidl")
                self.assertEqual(caught.exception.path, "bad.xidl")
                self.assertEqual(caught.exception.line, line, str(caught.exception))
                self.assertIn(message, caught.exception.message)
                self.assertTrue(str(caught.exception).startswith(f"bad.xidl:{line}: error: "))

    def test_missing_bespoke_part(self):
        text = 'module M version 1 source "xidl/m"\n    bespoke "xidl/nowhere.cpp";\n'
        with tempfile.TemporaryDirectory() as root:
            with self.assertRaises(DescriptionError) as caught:
                check([parse_text(text, "bad.xidl")], root)
        self.assertEqual(caught.exception.line, 1)
        self.assertIn("'xidl/nowhere.cpp' does not exist", caught.exception.message)

    def test_file_name_is_an_identifier(self):
        for path in ("xidl/my-family.xidl", "xidl/two.parts.xidl", "xidl/9lives.xidl"):
            with self.subTest(path), self.assertRaises(DescriptionError) as caught:
                load('module M version 1 source "xidl/m";\n', path)
            self.assertEqual((caught.exception.path, caught.exception.line), (path, 1))
            self.assertIn("file name is letters, digits and single underscores", caught.exception.message)

    def test_keyword_module(self):
        with self.assertRaises(DescriptionError) as caught:
            load('// the first line\nmodule Outer::inline version 1 source "xidl/m";\n', "bad.xidl")
        self.assertEqual((caught.exception.line, caught.exception.message),
                         (2, "module Outer::inline is a C++ keyword"))

    def test_missing_extern_header(self):
        text = ('module M version 1 source "xidl/m";\n'
                'extern struct Common::Thing version 1 traits "Common::GetThingTraits"\n'
                '    header "enterprise/serialize/no_such_header.h";\n')
        with tempfile.TemporaryDirectory() as root:
            with self.assertRaises(DescriptionError) as caught:
                check([parse_text(text, "bad.xidl")], root)
        self.assertEqual(caught.exception.line, 2)
        self.assertIn("header 'enterprise/serialize/no_such_header.h' of Common::Thing does not exist",
                      caught.exception.message)

    def test_no_module(self):
        with self.assertRaises(DescriptionError) as caught:
            load("struct S write { A u32; }")
        self.assertIn("starts with a module", caught.exception.message)


def load_all(*texts):
    """Descriptions a.xidl, b.xidl, ... checked together, as the build checks every description in one run."""
    descriptions = [parse_text(t, f"{chr(ord('a') + n)}.xidl") for n, t in enumerate(texts)]
    return descriptions, check(descriptions)


class AcrossDescriptions(unittest.TestCase):
    """What only shows when all descriptions are read together: each error names the later place."""

    A = 'module A version 1 source "xidl/a";\nstruct S write { X u32; }\n'
    CASES = [
        ("component id twice", A + "interface I id 7 version 1 { 1 M since 1 (); }\n",
         'module B version 1 source "xidl/b";\n\ninterface J id 7 version 1 { 1 M since 1 (); }\n', 3,
         "component id 7 of B::J is already A::I's (at a.xidl:3)"),
        ("interface twice", A + "interface I id 7 version 1 { 1 M since 1 (); }\n",
         'module A version 1 source "xidl/b";\ninterface I id 8 version 1 { 1 M since 1 (); }\n', 2,
         "A::I is declared twice (first at a.xidl:3)"),
        ("type twice", A, 'module A version 1 source "xidl/b";\n\n\nstruct S write { Y u32; }\n', 4,
         "A::S is declared twice (first at a.xidl:2)"),
        ("constants clash", A + "enum E : u32 { RED = 0; }\n",
         'module A version 1 source "xidl/b";\nenum F : u32 {\n RED = 0; }\n', 3,
         "constant of F A::RED clashes with the constant of E declared at a.xidl:3"),
        ("types used in a ring", A.replace("X u32;", "X B::T;"),
         'module B version 1 source "xidl/b";\nstruct T write {\n Y A::S; }\n', 3,
         "descriptions use each other's types in a ring: a -> b -> a"),
    ]

    def test_errors_name_the_later_place(self):
        for label, first, second, line, message in self.CASES:
            with self.subTest(label):
                with self.assertRaises(DescriptionError) as caught:
                    load_all(first, second)
                self.assertIn(message, caught.exception.message)
                self.assertEqual((caught.exception.path, caught.exception.line), ("b.xidl", line))

    def test_types_of_another_description(self):
        descriptions, catalogue = load_all(self.A, 'module B version 1 source "xidl/b";\n'
                                                   'struct T write { Y A::S; Z optional<A::S>; }\n')
        self.assertEqual(catalogue.includes, {("b", "a"): descriptions[1].modules[0].decls[0].fields[0].type.where})


class ComponentTable(unittest.TestCase):
    """Each described component agrees with its row of the component table; a mismatch is reported at the
    interface's line and names the row."""

    DESCRIPTION = ('module Demo version 1 source "xidl/demo";\n\n'
                   "interface Manager id 430 version 3 oldest 2 flags 1 methodinfo(0, 2)\n"
                   "    info(line 104, tag 0x93E8A2B99B8A80E0) {\n"
                   " destructor;\n 1 Open since 1 ();\n 2 Close since 2 (); }\n")
    ROW = ("430\tDemo::Manager\t3\t2\tDemo::CreateManagerProxyComponent\t1\t2\t0\t0:2\t104\t0x93E8A2B99B8A80E0"
           "\txidl/demo\n")

    def check_with(self, table):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "components.tsv")
            with open(path, "w", encoding="utf-8") as f:
                f.write(table)
            try:
                check([parse_text(self.DESCRIPTION, "demo.xidl")], components=path)
            except DescriptionError as e:
                return e.path, e.line, e.message.replace(path, "components.tsv")
        return None

    def test_agreeing_row(self):
        self.assertIsNone(self.check_with("# id, interface, version, methods, creator, ...\n" + self.ROW))

    def test_disagreements(self):
        def changed(column, value):
            cells = self.ROW.rstrip("\n").split("\t")
            cells[column] = value
            return "\t".join(cells) + "\n"

        cases = [
            ("no row", "# no component\n",
             ("demo.xidl", 3, "component 430 (Demo::Manager) has no row in components.tsv; its row is:\n"
                              + self.ROW.rstrip("\n"))),
            ("row without a description", self.ROW + self.ROW.replace("430\tDemo::Manager", "17\tDemo::Other"),
             ("components.tsv", 2, "component 17 (Demo::Other) has a row but no description")),
            ("version", changed(2, "4"),
             ("demo.xidl", 3, "component 430: the description's version is 3, the table's (components.tsv:1) 4")),
            ("method count", "# header\n" + changed(3, "5"),
             ("demo.xidl", 3, "component 430: the description's methods is 2, the table's (components.tsv:2) 5")),
            ("interface", changed(1, "Demo::Other"),
             ("demo.xidl", 3, "the description's interface is Demo::Manager, the table's (components.tsv:1) "
                              "Demo::Other")),
            ("creator", changed(4, "Demo::MakeManagerProxyComponent"),
             ("demo.xidl", 3, "the description's creator is Demo::CreateManagerProxyComponent")),
            ("flags", changed(5, "0"), ("demo.xidl", 3, "the description's flags is 1, the table's")),
            ("oldest", changed(6, "1"), ("demo.xidl", 3, "the description's oldest is 2, the table's")),
            ("reserved", changed(7, "1"), ("demo.xidl", 3, "the description's reserved is 0, the table's")),
            ("record", changed(8, "0:3"), ("demo.xidl", 3, "the description's record is (0, 2), the table's")),
            ("line", changed(9, "105"), ("demo.xidl", 3, "the description's line is 104, the table's")),
            ("tag", changed(10, "0x93E8A2B99B8A80E1"),
             ("demo.xidl", 3, "the description's tag is 0x93E8A2B99B8A80E0, the table's (components.tsv:1) "
                              "0x93E8A2B99B8A80E1")),
            ("location", changed(11, "xidl/demo_common"),
             ("demo.xidl", 3, "the description's location is xidl/demo, the table's")),
            ("row twice", self.ROW + "\n" + self.ROW,
             ("components.tsv", 3, "component 430 is listed twice (first at line 1)")),
            ("short row", "430\tDemo::Manager\t3\n", ("components.tsv", 1, "a component row is id, interface")),
            ("row of the five first columns", self.ROW.split("\t1\t2\t0")[0] + "\n",
             ("components.tsv", 1, "a component row is id, interface, version, methods, creator, flags")),
            ("not a number", changed(2, "three"), ("components.tsv", 1, "a component row's numbers are integers")),
            ("bad record", changed(8, "0-2"), ("components.tsv", 1, "its method record is first:second")),
        ]
        for label, table, (path, line, message) in cases:
            with self.subTest(label):
                found = self.check_with(table)
                self.assertIsNotNone(found)
                self.assertEqual(os.path.basename(found[0]), path)
                self.assertEqual(found[1], line, found[2])
                self.assertIn(message, found[2])

    def test_the_repository_agrees(self):
        """Every description of the repository against the repository's table, as the build runs it."""
        paths = sorted(glob.glob(os.path.join(REPO, "xidl", "*.xidl")))
        check([parse_file(p) for p in paths], REPO, os.path.join(REPO, "enterprise", "common", "ipc",
                                                                 "components.tsv"))


REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))

EMIT = """module Demo version 3 source "xidl/demo_common";
field_traits { Secret = ("Obscured", "NilValue", ""); Plain = (); }
extern struct Common::Credentials version 1 traits "Common::GetCredentialsTraits" writer "Common::WriteCredentials"
    reader "Common::ReadCredentials" header "enterprise/serialize/credentials.h";
enum Color : u32 errors(write 10, read 20) write read { COLOR_RED = 0; COLOR_BLUE = 1; }
struct Item write read { Path string; Kind Color = COLOR_RED; }
struct Cert write read layout(Issuer, Body, Key) { Body bytes; Key bytes obscured noread; Issuer Item version 2; }
struct Bare write nofieldtraits { Secret string; }
struct Outer write read { Inner Item; }
struct Week write { Day i64; Start u32 = 1 enclosed; }
struct Params write read {
    Uri string = "a\\u00E9\\"b";
    Secret string obscured;
    Plain u64 = 18446744073709551615;
    Login Common::Credentials;
    Items list<Item>;
    Tags map<astring, string>;
    Labels multimap<string, string>;
    Nested vector<vector<string>>;
    Root optional<Item>;
    Picks optional<set<u32>>;
    Ids set<guid>;
    Pattern unit;
    Snapshot vector<unit>;
    Exclusions set<pair<astring, astring>>;
    Hidden u32 nowrite;
    Kept map<u64, u64> cpp "std::map<uint64_t, std::shared_ptr<void>>" nowrite noread;
    Id guid = "01234567-89AB-CDEF-0123-456789ABCDEF";
    Drawn guid = fresh;
    Maybe optional<u32> = 2;
    Hue optional<Color> = COLOR_BLUE;
    First Item = {Path = "p", Kind = COLOR_BLUE};
    Deep Outer = {Inner = {Kind = COLOR_BLUE}};
}
struct Shape virtual write read { Kind Color = COLOR_BLUE; }
interface Manager id 9430 version 3 info(line 99, tag 0xE92A5A076D29DA76) {
    destructor;
    1 Open since 1 (const Params& params, guid& id, u32 size, string& note mode 4, Color tint);
    2 Close since 2 ();
    3 List since 2 (vector<Item>& items mode 2, const map<string, string>& tags);
    4 Patch since 3 (unit id, vector<unit>& parts);
}
interface Casting id 9431 version 1 castable {
    destructor;
    1 Touch since 1 (optional<Item>& maybe, const list<u32>& numbers);
}
"""


class Emit(unittest.TestCase):
    """The generated C++ of a description that uses every form, judged by the C++ compiler."""

    def test_generated_code_compiles(self):
        from xidlc.emit import emit_all
        compiler = shutil.which("g++") or shutil.which("c++")
        if compiler is None:
            self.skipTest("no C++ compiler")
        with tempfile.TemporaryDirectory() as out:
            d = parse_text(EMIT, os.path.join(out, "demo_common.xidl"))
            catalogue = check([d])
            order = [OrderRow(1, "Demo::Params", 3, catalogue.types["Demo::Params"], None),
                     OrderRow(2, "Common::Credentials", 1, catalogue.types["Common::Credentials"], None)]
            emit_all([d], catalogue, order, os.path.join(out, "xidl"))
            self.assertEqual(sorted(os.listdir(os.path.join(out, "xidl"))),
                             ["checkin_table.cpp", "demo_common.cpp", "demo_common.h", "extern_types.h",
                              "proxy_creators.cpp"])
            with open(os.path.join(out, "xidl", "checkin_table.cpp"), encoding="utf-8") as f:
                table = f.read()
            self.assertIn('{1, "Demo::Params", 3, &TypeFactory<::Demo::Params, 3>, &WriteDefault<::Demo::Params>, '
                          'true},', table)  # its Drawn GUID is new on every construction
            self.assertIn('#include "xidl/extern_types.h"', table)
            self.assertIn("kCheckInCount = 2;", table)
            with open(os.path.join(out, "xidl", "demo_common.cpp"), encoding="utf-8") as f:
                source = f.read()
            # Writers and readers walk the field table of the header.
            self.assertIn("Serialization::Serializer& WriteParams(Serialization::Serializer& serializer, const Params& "
                          "value) {\n  Serialization::WriteFields(serializer, value);\n  return serializer;\n}", source)
            self.assertIn("  Serialization::ReadFields(deserializer, value);\n  return deserializer;", source)
            self.assertIn("WriteWeek(Serialization::Serializer& serializer, const Week& value) {\n"
                          "  Serialization::WriteFields(serializer, value);", source)
            with open(os.path.join(out, "xidl", "demo_common.h"), encoding="utf-8") as f:
                header = f.read()
            self.assertIn("Core::Optional<std::set<uint32_t>> Picks{};", header)
            self.assertIn("std::vector<std::shared_ptr<const Por::View::Unit>> Snapshot{};", header)
            self.assertIn('#include "enterprise/common/por/serialize/unit_form.h"', header)
            for entry in ('FieldEntry<::Demo::Params, std::u16string, true>{"Secret", &::Demo::Params::Secret, '
                          '&::FieldTraits_demo_common::Demo_Secret}',
                          # obscured bytes: never read
                          'FieldEntry<::Demo::Cert, std::vector<uint8_t>, true, true, false>{"Key", &::Demo::Cert::Key}',
                          'FieldEntry<::Demo::Cert, ::Demo::Item>{"Issuer", &::Demo::Cert::Issuer, nullptr, 2}',
                          'FieldEntry<::Demo::Bare, std::u16string>{"Secret", &::Demo::Bare::Secret}',  # nofieldtraits
                          'FieldEntry<::Demo::Params, uint32_t, false, false>{"Hidden", &::Demo::Params::Hidden}',
                          'FieldEntry<::Demo::Week, uint32_t, false, true, true, true>{"Start", &::Demo::Week::Start}',
                          'FieldEntry<::Demo::Params, std::shared_ptr<const Por::View::Unit>>{"Pattern", '
                          '&::Demo::Params::Pattern}'):
                self.assertIn(entry, header)
            self.assertIn("const TypeTraitsList& Demo_Secret();", header)
            self.assertIn("std::set<std::pair<std::string, std::string>> Exclusions{};", header)
            self.assertIn("Core::Optional<uint32_t> Maybe = Core::Optional<uint32_t>(2u);", header)
            self.assertIn("::Demo::Item First = [] { ::Demo::Item v{}; v.Path = u\"p\"; v.Kind = ::Demo::COLOR_BLUE; "
                          "return v; }();", header)
            self.assertIn("::Common::GenerateGuid(g, 0)", header)
            self.assertIn("struct Shape {\n  virtual ~Shape() = default;\n", header)
            # Declared in the layout's order, written in the field lines' order.
            self.assertIn("struct Cert {\n  ::Demo::Item Issuer{};\n  std::vector<uint8_t> Body{};\n"
                          "  std::vector<uint8_t> Key{};\n};", header)
            self.assertLess(header.index('{"Body", &::Demo::Cert::Body}'),
                            header.index('{"Issuer", &::Demo::Cert::Issuer'))
            for unit in ("demo_common.cpp", "proxy_creators.cpp", "checkin_table.cpp"):
                result = subprocess.run(
                    [compiler, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", f"-I{REPO}", f"-I{out}",
                     os.path.join(out, "xidl", unit)], capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr[:4000])


    def test_layout_and_comments_change_no_output(self):
        """Generated text follows from what a description says, not from where it says it."""
        from xidlc.emit import emit_all
        reworded = ("// A description of the demo.\n\n" + EMIT.replace("{ Path string;", "{\n    // where\n    Path string;")
                    .replace(";\n", ";   # trailing note\n").replace("    destructor;", "\n\n  destructor;"))
        self.assertNotEqual(reworded, EMIT)
        texts = []
        with tempfile.TemporaryDirectory() as out:
            for n, text in enumerate((EMIT, reworded)):
                d = parse_text(text, os.path.join(out, str(n), "demo_common.xidl"))
                emit_all([d], check([d]), [], os.path.join(out, str(n)))
                texts.append({name: read_text(os.path.join(out, str(n), name))
                              for name in sorted(os.listdir(os.path.join(out, str(n)))) if name != "demo_common.xidl"})
        self.assertEqual(texts[0], texts[1])

    def test_unchanged_output_keeps_its_time(self):
        """An output whose text does not change is not rewritten, so the build tool's restat skips its users."""
        from xidlc.emit import write_if_changed
        with tempfile.TemporaryDirectory() as out:
            path = os.path.join(out, "xidl", "unit.cpp")
            self.assertTrue(write_if_changed(path, "int a;\n"))
            os.utime(path, ns=(1_000_000_000, 1_000_000_000))
            self.assertFalse(write_if_changed(path, "int a;\n"))
            self.assertEqual(os.stat(path).st_mtime_ns, 1_000_000_000)
            self.assertTrue(write_if_changed(path, "int b;\n"))
            self.assertNotEqual(os.stat(path).st_mtime_ns, 1_000_000_000)
            self.assertEqual(os.listdir(os.path.dirname(path)), ["unit.cpp"])

    def test_enumeration_of_another_description(self):
        """A parameter or field of another description's enumeration includes that description's header."""
        from xidlc.emit import Unit
        colors = parse_text('module Paint version 1 source "xidl/paint_common";\n'
                            "enum Color : u32 write read { COLOR_RED = 0; }\n", "paint_common.xidl")
        user = parse_text('module Brush version 1 source "xidl/brush_common";\n'
                          "struct Stroke write read { Tint Paint::Color; }\n"
                          "interface Brushes id 9440 version 1 { destructor; 1 Paint since 1 (Paint::Color tint); }\n",
                          "brush_common.xidl")
        header = Unit(user, check([colors, user])).header()
        self.assertIn('#include "xidl/paint_common.h"', header)
        self.assertNotIn('#include "xidl/extern_types.h"', header)

    def test_initialisers_in_order(self):
        """Each initialiser's constants, then its own work, in the order the description gives them."""
        from xidlc.emit import Unit
        text = EMIT + "load_constants (KD, ET);\nload_constants (CA, KD, ET) types;\nload_constants () registration;\n"
        d = parse_text(text, "demo_common.xidl")
        source = Unit(d, check([d])).source()
        marks = ["Initialiser<LoadConstants::KD, LoadConstants::ET> kLoadConstants1",
                 "Initialiser<LoadConstants::CA, LoadConstants::KD, LoadConstants::ET> kLoadConstants2",
                 "kBuiltAtLoad2 = (\n    Demo::GetItemTraits(),\n    Demo::GetCertTraits(),\n    Demo::GetBareTraits(),\n"
                 "    Demo::GetOuterTraits(),\n    Demo::GetWeekTraits(),\n    Demo::GetParamsTraits(),\n    Demo::GetShapeTraits(),\n"
                 "    ::FieldTraits_demo_common::Demo_Secret(),\n    ::FieldTraits_demo_common::Demo_Plain(),\n    true);",
                 "Initialiser<> kLoadConstants3",
                 "kBuiltAtLoad3 = (\n    ComponentInfoRegistry::Register(nullptr, Demo::GetComponentInfo9430()),\n"
                 "    ComponentInfoRegistry::Register(nullptr, Demo::GetComponentInfo9431()),\n    true);"]
        positions = [source.find(m) for m in marks]
        self.assertNotIn(-1, positions, source[source.find("kLoadConstants1") - 200:])
        self.assertEqual(positions, sorted(positions))
        self.assertIn('#include "xidl/load_constants.h"', source)
        self.assertNotIn("kBuiltAtLoad1", source)


def big_description(structs):
    """A description of `structs` structures, each holding the one before it, an enumeration and an interface."""
    lines = ['module Big version 2 source "xidl/big_common";',
             'field_traits { Secret = ("Obscured", "NilValue", ""); }',
             "enum Mood : u32 write read { MOOD_CALM = 0; MOOD_BUSY = 1; }"]
    for n in range(1, structs + 1):
        previous = f" Previous S{n - 1};" if n > 1 else ""
        lines.append(f"struct S{n} write read {{ Value u32 = {n}; Secret string; Feeling Mood;{previous} }}")
    lines.append(f"interface Keeper id 9432 version 1 {{ destructor; 1 Keep since 1 (const S{structs}& last); }}")
    return "\n".join(lines) + "\n"


class Parts(unittest.TestCase):
    """A large description is compiled as several units of at most TYPES_PER_UNIT types; the names of the
    units follow from the description alone, so the build lists them at configure time."""

    def test_units_of_a_large_description(self):
        from xidlc.emit import TYPES_PER_UNIT, output_names, outputs
        structs = 2 * TYPES_PER_UNIT + 4     # with the enumeration: two full units and a third of five types
        d = parse_text(big_description(structs), "big_common.xidl")
        files = outputs([d], check([d]), [])
        names = ["proxy_creators.cpp", "extern_types.h", "checkin_table.cpp", "big_common.h", "big_common.cpp",
                 "big_common.2.cpp", "big_common.3.cpp"]
        self.assertEqual(output_names([d]), names)
        self.assertEqual(sorted(files), sorted(names))
        parts = [files[n] for n in names[4:]]
        for n in range(1, structs + 1):
            writer = f"Serialization::Serializer& WriteS{n}("
            self.assertEqual([p.count(writer) for p in parts].count(1), 1, f"S{n} is written in one unit")
        self.assertIn("Serializer& WriteMood(", parts[0])
        self.assertIn("WriteS39(", parts[0])
        self.assertIn("WriteS40(", parts[1])
        self.assertIn("WriteS84(", parts[2])
        for later in parts[1:]:
            self.assertNotIn("Keeper_Proxy::", later)
            self.assertNotIn("kBuiltAtLoad", later)
            self.assertNotIn("Big_Secret", later)   # declared by the header, defined in the first unit
        self.assertIn("Keeper_Proxy::Keep(", parts[0])
        self.assertIn("kBuiltAtLoad", parts[0])

    def test_listed_names_from_the_command_line(self):
        import contextlib
        import io
        from xidlc.__main__ import main
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for name, text in (("big_common", big_description(45)), ("small_common", GOOD)):
                paths.append(os.path.join(folder, name + ".xidl"))
                with open(paths[-1], "w", encoding="utf-8") as f:
                    f.write(text)
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                self.assertEqual(main(["--list"] + paths), 0)
        self.assertEqual(printed.getvalue().split(), ["proxy_creators.cpp", "extern_types.h", "checkin_table.cpp",
                                                      "big_common.h",
                                                      "big_common.cpp", "big_common.2.cpp", "small_common.h",
                                                      "small_common.cpp"])

    def test_units_compile_and_share_the_field_traits(self):
        """Each unit compiles on its own; the field traits are defined in the first and used by the others."""
        from xidlc.emit import TYPES_PER_UNIT, emit_all
        compiler = shutil.which("g++") or shutil.which("c++")
        nm = shutil.which("nm")
        if compiler is None or nm is None:
            self.skipTest("no C++ compiler or nm")
        with tempfile.TemporaryDirectory() as out:
            d = parse_text(big_description(TYPES_PER_UNIT + 1), os.path.join(out, "big_common.xidl"))
            emit_all([d], check([d]), [], os.path.join(out, "xidl"))
            symbols = {}
            for unit in ("big_common.cpp", "big_common.2.cpp"):
                obj = os.path.join(out, unit + ".o")
                result = subprocess.run([compiler, "-std=c++20", "-c", "-O0", "-Wall", "-Wextra", "-Werror",
                                         f"-I{REPO}", f"-I{out}", os.path.join(out, "xidl", unit), "-o", obj],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr[:4000])
                listing = subprocess.run([nm, "-C", obj], capture_output=True, text=True).stdout
                # "<address> T name" for a definition, "<spaces> U name" for a use.
                symbols[unit] = [line.split(None, 2)[-2] for line in listing.splitlines()
                                 if line.endswith(" FieldTraits_big_common::Big_Secret()")]
            self.assertEqual(symbols, {"big_common.cpp": ["T"], "big_common.2.cpp": ["U"]})


class Golden(unittest.TestCase):
    """The generated C++ of a few real descriptions equals the checked-in golden files, byte for byte."""

    def test_generated_equals_golden(self):
        import golden
        fresh, kept = golden.generate(), golden.checked_in()
        self.assertTrue(fresh)
        self.assertEqual(sorted(fresh), sorted(kept), "refresh with: python3 tools/xidlc/tests/golden.py")
        for name in fresh:
            with self.subTest(name):
                if fresh[name] != kept[name]:
                    import difflib
                    diff = "".join(list(difflib.unified_diff(kept[name].splitlines(True), fresh[name].splitlines(True),
                                                             f"golden/{name}.golden", f"generated {name}"))[:60])
                    self.fail(f"generated {name} differs from its golden file; if intended, refresh with "
                              f"python3 tools/xidlc/tests/golden.py\n{diff}")


class Order(unittest.TestCase):
    """The check-in order: "position name version" lines, each name checked against its description."""

    def order(self, text, length=3):
        _, catalogue = load(GOOD)
        with tempfile.NamedTemporaryFile("w", suffix=".order", delete=False) as f:
            f.write(text)
        try:
            return check_order(f.name, catalogue, length)
        finally:
            os.unlink(f.name)

    def test_order(self):
        rows = self.order("1 Demo::Params 3\n# note\n2 Common::Credentials 1\n3 Demo::Item 3\n")
        self.assertEqual([(r.position, r.name, r.version) for r in rows],
                         [(1, "Demo::Params", 3), (2, "Common::Credentials", 1), (3, "Demo::Item", 3)])
        self.assertEqual([r.decl.qualified for r in rows], ["Demo::Params", "Common::Credentials", "Demo::Item"])

    def test_order_errors(self):
        for text, line, message in [
                ("1 Demo::Item 3\n2 Demo::Item 3\n", 2, "listed twice"),
                ("1 Demo::Item 3\n3 Demo::Params 3\n", 2, "position 3 follows position 1"),
                ("1 Demo::Item\n", 1, "expected 'position name version'"),
                ("1 Demo::Item three\n", 1, "expected 'position name version'"),
                ("1 Demo::Item 4\n", 1, "described with module version 3"),
                ("1 Demo::Color 3\n", 1, "not a structure"),
                ("1 Demo::Manager 3\n", 1, "Demo::Manager is described nowhere"),  # an interface is no type
                ("1 Other::Later 7\n", 1, "Other::Later is described nowhere, so it has no factory"),
                ("1 Demo 3\n", 1, "not a qualified type name"),
                ("1 A::B 0\n", 1, "module version of A::B is 0"),
                ("1 Demo::Item 3\n2 Demo::Params 3\n", 0, "lists 2 types, not 3")]:
            with self.subTest(text):
                with self.assertRaises(DescriptionError) as caught:
                    self.order(text)
                self.assertIn(message, caught.exception.message)
                self.assertEqual(caught.exception.line, line)

    def test_writerless_type_has_no_factory(self):
        d = parse_text('module M version 1 source "xidl/m";\nstruct S read { A u32; }\n', "m.xidl")
        catalogue = check([d])
        with tempfile.NamedTemporaryFile("w", suffix=".order", delete=False) as f:
            f.write("1 M::S 1\n")
        try:
            with self.assertRaises(DescriptionError) as caught:
                check_order(f.name, catalogue, 1)
        finally:
            os.unlink(f.name)
        self.assertIn("has no writer, so it has no factory", caught.exception.message)

    def test_repository_order(self):
        """The repository's order file is whole and agrees with every description."""
        import glob
        from xidlc.check import ORDER_LENGTH
        from xidlc.parser import parse_file
        descriptions = [parse_file(p) for p in sorted(glob.glob(os.path.join(REPO, "xidl", "*.xidl")))]
        rows = check_order(os.path.join(REPO, "xidl", "checkin.order"), check(descriptions, REPO))
        self.assertEqual(len(rows), ORDER_LENGTH)


class Shapes(unittest.TestCase):
    """A shape's declarations stand once per instance, with the parameters replaced by the arguments."""

    TEXT = """shape Pair(Ns, Id, Extra, Last) {
    module Ns version 1 source "xidl/demo_common";
    struct Config write read { On bool; }
    interface Control id Id version 1 info(line 64, tag 0x1) {
        destructor;
        1 Get since 1 (Config& config);
        Extra
        Last Check since 1 ();
    }
}
instance Pair(Demo::One, 9501, {}, 2);
instance Pair(Demo::Two, 9502, { 2 Set since 1 (const Config& config); }, 3);
"""

    def test_instances(self):
        d, _ = load(self.TEXT)
        self.assertEqual([m.name for m in d.modules], ["Demo::One", "Demo::Two"])
        one, two = (m.decls[1] for m in d.modules)
        self.assertEqual((one.attrs["id"], [x.name for x in one.methods]), (9501, ["Get", "Check"]))
        self.assertEqual((two.attrs["id"], [x.name for x in two.methods]), (9502, ["Get", "Set", "Check"]))
        self.assertEqual(two.methods[1].params[0].type.decl.qualified, "Demo::Two::Config")

    def test_errors(self):
        for text, message in [("instance Nothing(1);", "unknown shape"),
                              (self.TEXT + "instance Pair(Demo::Three, 9503);", "takes 4 arguments"),
                              ("shape S(A, A) { }", "repeats"),
                              ("shape S(A) { module", "not closed")]:
            with self.subTest(text[-30:]):
                with self.assertRaises(DescriptionError) as caught:
                    load(text)
                self.assertIn(message, caught.exception.message)
class HandWrittenClasses(unittest.TestCase):
    """A bespoke interface gets its method constants, component information and creator row but no classes."""

    TEXT = """module Demo version 1 source "xidl/demo_common";
struct Note write read { Text string; }
interface Board id 9432 version 1 flags 1 methodinfo(0, 1) info(line 7, tag 0x12) bespoke {
    destructor;
    1 Post since 1 (const Note& note mode 1);
    2 Count since 1 (u32& count);
}
"""

    def test_bespoke_interface(self):
        from xidlc.emit import Unit, emit_proxy_creators
        d, catalogue = load(self.TEXT)
        unit = Unit(d, catalogue)
        header, source = unit.header(), unit.source()
        self.assertIn("struct Board_Remote {", header)
        self.assertIn('static constexpr Binding::Detail::MethodSpec kPostMethod{9432, 1, "Board", "Post", 1, 1};',
                      header)
        self.assertIn('static constexpr Binding::Detail::ParameterSpec kPostParams[] = {{"note", 1}};', header)
        self.assertIn("CreateBoardProxyComponent(const std::shared_ptr<Channel>& channel);", header)
        self.assertNotIn("class Board", header)
        self.assertNotIn("Board_Proxy::", source)
        self.assertIn("kComponentInfo9432{9432, 1, 1, 1, 0, 2, {0, 1}", source)
        self.assertIn("Demo::CreateBoardProxyComponent", emit_proxy_creators([d]))


class ParameterForms(unittest.TestCase):
    """A parameter may name the class that writes and reads it in its family's own form: only that method's
    parameter spec carries the form's operations; the request class of the signature is the shared one."""

    TEXT = """module Demo version 1 source "xidl/demo_common";
struct Note write read { Text string; }
interface Board id 9433 version 1 methodinfo(0, 2) info(line 7, tag 0x12) {
    destructor;
    1 Post since 1 (const list<Note>& notes io "Demo::PlainNotes", list<Note>& back io "Demo::PlainNotes");
    2 Copy since 1 (const list<Note>& notes, list<Note>& back);
}
"""

    def test_form_of_one_method(self):
        from xidlc.emit import Unit
        d, catalogue = load(self.TEXT)
        source = Unit(d, catalogue).source()
        self.assertIn('kPostParams[] = {{"notes", 0, &Binding::Detail::kParameterOperations<std::list<::Demo::Note>, '
                      'false, Demo::PlainNotes>}, {"back", 0, &Binding::Detail::kParameterOperations<'
                      'std::list<::Demo::Note>, true, Demo::PlainNotes>}};', source)
        self.assertIn('kCopyParams[] = {{"notes", 0}, {"back", 0}};', source)
        # Both methods build the request class of one signature.
        signature = "CallRemoteMethod<void(const std::list<::Demo::Note>&, std::list<::Demo::Note>&)>"
        self.assertEqual(source.count(signature), 2)

    def test_io_is_a_string(self):
        with self.assertRaises(DescriptionError) as caught:
            load(self.TEXT.replace('io "Demo::PlainNotes"', "io Demo", 1))
        self.assertIn("expected a string", caught.exception.message)


if __name__ == "__main__":
    unittest.main()
