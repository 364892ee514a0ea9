"""A parameter's mode is decoded in one place, the model's parameter (direction, obscured, reply_seen), and
the generator's table of mode constants is the one enterprise/common/ipc/request.h declares."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.dirname(__file__))

from support import REPO, load  # noqa: E402
from xidlc.emit_readback import read_outs  # noqa: E402
from xidlc.emit_samples import SampleUnit  # noqa: E402
from xidlc.model import MODE_CONSTANTS  # noqa: E402

# Per mode, and per passing where it matters: the parameter as described, request.h's name of its
# direction (None: neither written nor read), whether it travels obscured, whether the reply is read back
# into the caller's object.
ROWS = [
    ("u32& a mode 0", "kModeByType", False, True),
    ("u32 b mode 0", "kModeByType", False, False),
    ("const u32& c mode 0", "kModeByType", False, False),
    ("u32& d mode 1", "kModeIn", False, False),
    ("u32& e mode 2", "kModeOut", False, True),
    ("u32& f mode 3", "kModeInOut", False, True),
    ("u32 g mode 3 reply_unseen", "kModeInOut", False, False),
    ("string& h mode 4", "kModeByType", True, True),
    ("string i mode 4", "kModeByType", True, False),
    ("string& j mode 5", "kModeIn", True, False),
    ("string& k mode 6", "kModeOut", True, True),
    ("string& l mode 7", "kModeInOut", True, True),
    ("u32& m mode 8", None, False, False),
    ("const string& n mode 8", None, False, False),
]

REQUEST_H = "enterprise/common/ipc/request.h"
CONSTANT = re.compile(r"\bconstexpr\s+ParameterMode\s+(\w+)\s*=\s*(\w+)\s*;")


class Modes(unittest.TestCase):
    def test_each_mode_as_the_checks_and_emitters_see_it(self):
        params = ", ".join(text for text, *_ in ROWS)
        ds, catalogue = load('module M version 1 source "xidl/m";\n'
                             f"interface I id 1 version 1 {{ destructor; 1 A since 1 ({params}); }}\n")
        method = catalogue.interfaces["M::I"].methods[0]
        read_back = {p.name for _, p in read_outs(method)}
        for (text, direction, obscured, seen), p in zip(ROWS, method.params, strict=True):
            with self.subTest(text):
                self.assertEqual(getattr(p.direction, "constant", None), direction)
                self.assertEqual(p.obscured, obscured)
                self.assertEqual(p.reply_seen, seen)
                # What the emitters make of it: the read-back of the reply, and a secret sample value.
                self.assertEqual(p.name in read_back, seen)
                self.assertEqual(bool(SampleUnit.secret(p)), obscured)

    def test_table_is_request_h(self):
        """Every ParameterMode constant of request.h has its value in the generator's table, and the table
        names no constant that request.h lacks."""
        declared = {}
        with open(os.path.join(REPO, REQUEST_H), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                for name, value in CONSTANT.findall(line):
                    declared[name] = (int(value, 0), number)
        for name, (value, number) in declared.items():
            self.assertEqual(MODE_CONSTANTS.get(name), value,
                             f"{REQUEST_H}:{number}: {name} is {value} there but "
                             f"{MODE_CONSTANTS.get(name)} in tools/xidlc/xidlc/model.py")
        missing = sorted(set(MODE_CONSTANTS) - set(declared))
        self.assertFalse(missing, f"{REQUEST_H}: no ParameterMode constant {', '.join(missing)}, which "
                                  "tools/xidlc/xidlc/model.py decodes modes with")


if __name__ == "__main__":
    unittest.main()
