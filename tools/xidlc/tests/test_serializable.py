"""Serializable classes: objects written by their class id, held through shared pointers."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))

from support import assert_errors_name_file_and_line, assert_units_compile, compiler_or_skip, load  # noqa: E402
from xidlc.check import check  # noqa: E402
from xidlc.parser import parse_text  # noqa: E402

CLASSES = """module Demo version 3 source "xidl/demo";
serializable Script;
serializable Serialization::Serializable header "enterprise/serialize/serializable.h";
"""

USERS = """module Jobs version 9 source "xidl/jobs";
struct Job write read { Name string; Script Demo::Script; Any Serialization::Serializable; Many list<Demo::Script>; }
"""



class Declarations(unittest.TestCase):
    def test_fields_take_the_serializable_form(self):
        _, catalogue = load(CLASSES, USERS)
        job = catalogue.types["Jobs::Job"]
        self.assertEqual([job.fields[1].type.decl, job.fields[2].type.decl, job.fields[3].type.args[0].decl],
                         [catalogue.types[n] for n in ("Demo::Script", "Serialization::Serializable", "Demo::Script")])
        self.assertFalse(catalogue.types["Demo::Script"].extern)
        self.assertTrue(catalogue.types["Serialization::Serializable"].extern)

    BAD = [
        ("qualified without header", CLASSES.replace(' header "enterprise/serialize/serializable.h"', ''), 0, 3,
         "give its header"),
        ("header without namespace", CLASSES.replace("serializable Script;", 'serializable Script header "x.h";'), 0, 2,
         "named with its namespace"),
        ("declared twice", CLASSES + "serializable Script;\n", 0, 4, "declared twice"),
        ("clashes with a structure", CLASSES + "struct Script write { A u32; }\n", 0, 4, "declared twice"),
    ]

    def test_errors_name_file_and_line(self):
        assert_errors_name_file_and_line(self, self.BAD, [CLASSES, USERS])


class Emit(unittest.TestCase):
    def test_generated_classes_compile(self):
        from xidlc.emit import emit_all
        compiler = compiler_or_skip(self)
        with tempfile.TemporaryDirectory() as out:
            ds = [parse_text(CLASSES, os.path.join(out, "demo_common.xidl")),
                  parse_text(USERS, os.path.join(out, "jobs_common.xidl"))]
            emit_all(ds, check(ds), [], os.path.join(out, "xidl"))
            with open(os.path.join(out, "xidl", "demo_common.h"), encoding="utf-8") as f:
                classes = f.read()
            with open(os.path.join(out, "xidl", "jobs_common.h"), encoding="utf-8") as f:
                users = f.read()
            self.assertIn("class Script : public ::Serialization::Serializable, "
                          "public virtual ::Common::DynamicCasterImpl {", classes)
            self.assertNotIn("class Serializable", classes)
            self.assertIn('#include "enterprise/serialize/serializable.h"', users)
            self.assertIn('#include "xidl/demo_common.h"', users)
            self.assertIn("std::shared_ptr<::Demo::Script> Script{};", users)
            self.assertIn("std::shared_ptr<::Serialization::Serializable> Any{};", users)
            self.assertIn("std::list<std::shared_ptr<::Demo::Script>> Many{};", users)
            assert_units_compile(self, compiler, out, ("demo_common.cpp", "jobs_common.cpp"))


if __name__ == "__main__":
    unittest.main()
