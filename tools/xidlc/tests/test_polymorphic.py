"""Polymorphic families: the abstract class, its kinds and the structures that derive from it."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))

from support import assert_errors_name_file_and_line, assert_units_compile, compiler_or_skip, load  # noqa: E402
from xidlc.check import check  # noqa: E402
from xidlc.parser import parse_text  # noqa: E402

FAMILY = """module Demo version 55 source "xidl/demo";
polymorphic ShapeBase element "ShapeBase" tag_element "polyType" tag_type u32 tag_operation GetKind castable
        slots(destructor, Cast, GetKind) writer "WriteShapeBasePtr" reader "ReadShapeBasePtr"
        unknown "Unknown polymorph type of Shape!" source "xidl/demo_polytypes" lines(write 109, read 217) {
    Circle = 0;
    Tagged = 6, 13;
}
"""

MEMBERS = """module Demo version 55 source "xidl/demo";
struct Circle base ShapeBase tag_number 0 write read { Radius u32 = 3; }
struct Tagged base ShapeBase tag_member Category write read { Category u32 = 6; Name string; }
struct Square base ShapeBase tag_number 9 write read { Side u32; }
struct Holder write read { One ShapeBase; Many list<ShapeBase>; }
"""



class Family(unittest.TestCase):
    def test_kinds_resolve_to_their_classes(self):
        _, catalogue = load(FAMILY, MEMBERS)
        family = catalogue.types["Demo::ShapeBase"]
        self.assertEqual([(c.name, tags) for c, tags in family.classes], [("Circle", [0]), ("Tagged", [6, 13])])
        self.assertIs(catalogue.types["Demo::Square"].family, family)
        holder = catalogue.types["Demo::Holder"]
        self.assertEqual([holder.fields[0].type.decl, holder.fields[1].type.args[0].decl], [family, family])

    BAD = [
        ("class is no member", FAMILY.replace("Circle = 0;", "Holder = 0;"), 0, 5, "Holder is not a structure with base"),
        ("tag repeats", FAMILY.replace("6, 13", "6, 0"), 0, 6, "tag 0 of ShapeBase repeats"),
        ("tag number differs", FAMILY.replace("Circle = 0;", "Circle = 1;"), 0, 5, "Circle reports tag number 0"),
        # The cast base's destructor pair and Cast come first in a castable family's table.
        ("castable slots out of order",
         FAMILY.replace("slots(destructor, Cast, GetKind)", "slots(GetKind, destructor, Cast)"), 0, 3,
         "ShapeBase is castable: its table begins with the cast base's destructor, Cast"),
        ("castable slots with Cast after the tag operation",
         FAMILY.replace("slots(destructor, Cast, GetKind)", "slots(destructor, GetKind, Cast)"), 0, 3,
         "ShapeBase is castable: its table begins with the cast base's destructor, Cast"),
        ("castable slots without Cast",
         FAMILY.replace("slots(destructor, Cast, GetKind)", "slots(destructor, GetKind)"), 0, 3,
         "slots of ShapeBase list its virtual operations once each: destructor, Cast, GetKind"),
        ("Cast in a family that is not castable", FAMILY.replace(" castable\n", "\n"), 0, 3,
         "slots of ShapeBase list its virtual operations once each: destructor, GetKind"),
        ("attribute missing", FAMILY.replace(' lines(write 109, read 217)', ''), 0, 2, "needs the attribute 'lines'"),
        ("base is no family", MEMBERS.replace("Square base ShapeBase", "Square base Circle"), 1, 4,
         "base Circle of Square is not a polymorphic family"),
        ("two ways of a tag", MEMBERS.replace("tag_number 9", "tag_number 9 tag_member Side"), 1, 4,
         "reports its tag by tag_number or by tag_member, exactly one"),
        ("tag member unknown", MEMBERS.replace("tag_member Category", "tag_member Kind"), 1, 3,
         "tag_member Kind is not a field of Tagged"),
        ("tag without base", MEMBERS.replace("Holder write", "Holder tag_number 3 write"), 1, 5, "has no base"),
    ]

    def test_errors_name_file_and_line(self):
        assert_errors_name_file_and_line(self, self.BAD, [FAMILY, MEMBERS])


class Emit(unittest.TestCase):
    def assert_units_compile(self, compiler, out):
        assert_units_compile(self, compiler, out, ("demo_polytypes.cpp", "demo_types.cpp"))

    def test_generated_family_compiles(self):
        from xidlc.emit import emit_all
        compiler = compiler_or_skip(self)
        with tempfile.TemporaryDirectory() as out:
            ds = [parse_text(FAMILY, os.path.join(out, "demo_polytypes.xidl")),
                  parse_text(MEMBERS, os.path.join(out, "demo_types.xidl"))]
            catalogue = check(ds)
            emit_all(ds, catalogue, [], os.path.join(out, "xidl"))
            with open(os.path.join(out, "xidl", "demo_types.h"), encoding="utf-8") as f:
                header = f.read()
            with open(os.path.join(out, "xidl", "demo_types.cpp"), encoding="utf-8") as f:
                members = f.read()
            with open(os.path.join(out, "xidl", "demo_polytypes.cpp"), encoding="utf-8") as f:
                family = f.read()
            self.assertIn("struct Tagged final : public ShapeBase {", header)
            self.assertIn("std::list<std::shared_ptr<::Demo::ShapeBase>> Many{};", header)
            self.assertIn('#include "xidl/demo_polytypes.h"', header)
            self.assertIn("uint32_t Tagged::GetKind() const { return Category; }", members)
            self.assertIn("uint32_t Circle::GetKind() const { return 0u; }", members)
            self.assertIn("RegisterCast(::Common::CastName<Square>(), this);", members)
            self.assertIn('#include "xidl/demo_types.h"', family)
            self.assertIn("{13u, {13u, &Serialization::WritesAs<::Demo::ShapeBase, ::Demo::Tagged>", family)
            self.assertNotIn("Square>", family)
            self.assert_units_compile(compiler, out)


    def test_carried_flag_and_silent_reader(self):
        # A plain (not castable) family whose base holds a bool the envelope carries, whose reader makes no
        # report for a tag without class, whose objects copy as values, and whose table has the tag's operation
        # first and the destructor pair after it.
        from xidlc.emit import emit_all
        compiler = compiler_or_skip(self)
        family = ('module Demo version 7 source "xidl/demo";\n'
                  'polymorphic Alarm element "Alarm" tag_element "polyType" tag_type u32 tag_operation GetPolyType\n'
                  '    slots(GetPolyType, destructor) carries Once silent\n'
                  '    writer "WriteAlarmPolytype" reader "ReadAlarmPolytype" unknown "Unknown polymorph type of Alarm!"\n'
                  '    lines(write 0, read 0) { Bell = 1; }\n')
        members = ('module Demo version 7 source "xidl/demo";\n'
                   'struct Bell base Alarm tag_number 1 write read { Loud bool; }\n')
        with tempfile.TemporaryDirectory() as out:
            ds = [parse_text(family, os.path.join(out, "demo_polytypes.xidl")),
                  parse_text(members, os.path.join(out, "demo_types.xidl"))]
            emit_all(ds, check(ds), [], os.path.join(out, "xidl"))
            with open(os.path.join(out, "xidl", "demo_polytypes.h"), encoding="utf-8") as f:
                header = f.read()
            with open(os.path.join(out, "xidl", "demo_types.h"), encoding="utf-8") as f:
                members = f.read()
            self.assertIn("  virtual uint32_t GetPolyType() const = 0;\n  virtual ~Alarm();\n", header)
            self.assertIn("  Bell();\n  uint32_t GetPolyType() const override;\n  ~Bell() override;\n", members)
            self.assertIn("  bool Once = false;\n", header)
            self.assertIn("  Alarm(const Alarm&) = default;\n", header)
            self.assertIn("static constexpr bool kSilentRead = true;", header)
            self.assertIn('static constexpr const char* kCarried = "Once";', header)
            self.assert_units_compile(compiler, out)


class TagMember(unittest.TestCase):
    """A family whose tag is the abstract class's first data member: no virtual operation but the destructor
    pair, and an intermediate class for the kinds that share their members."""
    FAMILY = ('module Demo version 3 source "xidl/demo";\n'
              'enum Code : u32 errors(write 1, read 2) write read { ONE = 1; TWO = 2; THREE = 3; }\n'
              'polymorphic Job element "Job" tag_element "operationCode" tag_type Code tag_member Opcode '
              'slots(destructor)\n'
              '    writer "WriteJob" reader "ReadJob" unknown "Unknown polymorph type of Job!"\n'
              '    lines(write 0, read 0) { Single = 1; Pair = 2; OtherPair = 3; }\n')
    MEMBERS = ('module Demo version 3 source "xidl/demo";\n'
               'struct Single base Job tag_member Opcode write read { Opcode Code = ONE; Id u32; }\n'
               'struct Pair base Job via Paired tag_member Opcode write read { Opcode Code = TWO; Left u8; Right u64; }\n'
               'struct OtherPair base Job via Paired tag_member Opcode write read '
               '{ Opcode Code = THREE; Left u8; Right u64; }\n')

    def test_generated_family(self):
        from xidlc.emit import emit_all
        compiler = compiler_or_skip(self)
        with tempfile.TemporaryDirectory() as out:
            ds = [parse_text(self.FAMILY, os.path.join(out, "demo_polytypes.xidl")),
                  parse_text(self.MEMBERS, os.path.join(out, "demo_types.xidl"))]
            emit_all(ds, check(ds), [], os.path.join(out, "xidl"))
            def read(name):
                with open(os.path.join(out, "xidl", name), encoding="utf-8") as f:
                    return f.read()
            base, header, family, members = (read("demo_polytypes.h"), read("demo_types.h"),
                                             read("demo_polytypes.cpp"), read("demo_types.cpp"))
            self.assertIn("  virtual ~Job();\n  // The tag, set by each concrete class's constructor.\n"
                          "  ::Demo::Code Opcode;\n", base)
            self.assertNotIn("const = 0", base)
            self.assertIn("static Tag TagOf(const ::Demo::Job& value) { return value.Opcode; }", base)
            self.assertIn("struct Single final : public Job {\n  Single();\n  ~Single() override;\n  uint32_t Id{};\n",
                          header)
            self.assertIn("struct Paired : public Job {\n  ~Paired() override;\n  uint8_t Left{};\n", header)
            self.assertIn("struct OtherPair final : public Paired {\n  OtherPair();\n  ~OtherPair() override;\n};",
                          header)
            self.assertIn("Pair::Pair() : Paired(::Demo::TWO) {", members)
            self.assertIn("&Serialization::WritesAs<::Demo::Job, ::Demo::Pair, ::Demo::Pair, ::Demo::OtherPair>", family)
            self.assertIn("&Serialization::WritesAs<::Demo::Job, ::Demo::Single>,", family)
            assert_units_compile(self, compiler, out, ("demo_polytypes.cpp", "demo_types.cpp"))

    BAD = [
        ("tag operation and tag member",
         FAMILY.replace("tag_member Opcode", "tag_member Opcode tag_operation GetCode"), 0, 3, "exactly one"),
        ("slot missing", FAMILY.replace("slots(destructor)", "slots(GetCode)"), 0, 3, "slots of Job list"),
        ("tag by another field", MEMBERS.replace("tag_member Opcode write read { Opcode Code = ONE; Id u32; }",
                                                 "tag_member Id write read { Opcode Code = ONE; Id u32; }"), 1, 2,
         "by tag_member Opcode with a default"),
        ("intermediate members differ", MEMBERS.replace("Code = THREE; Left u8;", "Code = THREE; Left u16;"), 1, 4,
         "shares Paired with Pair but not its members"),
        ("intermediate layouts differ", MEMBERS.replace("OtherPair base Job via Paired tag_member Opcode write read",
                                                        "OtherPair base Job via Paired tag_member Opcode write read "
                                                        "layout(Right, Left)"), 1, 4,
         "shares Paired with Pair but not its members"),
        ("tag member in a layout", MEMBERS.replace("Single base Job tag_member Opcode write read",
                                                   "Single base Job tag_member Opcode write read\n"
                                                   "    layout(Id, Opcode)"), 1, 3,
         "Opcode is a member of the abstract class Job, not of Single: leave it out of the layout"),
    ]

    def test_errors_name_file_and_line(self):
        assert_errors_name_file_and_line(self, self.BAD, [self.FAMILY, self.MEMBERS])


if __name__ == "__main__":
    unittest.main()
