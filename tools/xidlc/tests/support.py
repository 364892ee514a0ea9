"""What the generator tests of the declaration kinds share: loading descriptions, checking that bad ones
fail at their file and line, and judging generated units with the C++ compiler."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

from xidlc.check import check  # noqa: E402
from xidlc.diag import DescriptionError  # noqa: E402
from xidlc.parser import parse_text  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


def load(*texts):
    ds = [parse_text(t, f"d{i}.xidl") for i, t in enumerate(texts)]
    return ds, check(ds)


def assert_errors_name_file_and_line(test, bad, texts):
    """bad: (label, replacement text, index of the text it replaces, line, message part)."""
    for label, text, which, line, message in bad:
        with test.subTest(label):
            chosen = list(texts)
            chosen[which] = text
            with test.assertRaises(DescriptionError) as caught:
                load(*chosen)
            test.assertEqual((caught.exception.path, caught.exception.line), (f"d{which}.xidl", line),
                             str(caught.exception))
            test.assertIn(message, caught.exception.message)


def compiler_or_skip(test):
    compiler = shutil.which("g++") or shutil.which("c++")
    if compiler is None:
        test.skipTest("no C++ compiler")
    return compiler


def assert_units_compile(test, compiler, out, units):
    for unit in units:
        result = subprocess.run(
            [compiler, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", f"-I{REPO}", f"-I{out}",
             os.path.join(out, "xidl", unit)], capture_output=True, text=True)
        test.assertEqual(result.returncode, 0, result.stderr[:4000])
