"""The description language's reference is the text at the head of the parser and of the modules of the
declaration kinds; its indented lines are examples, read and checked here as one description per text, so
the reference says only what the generator accepts."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

from xidlc import parser, polymorphic, serializable  # noqa: E402
from xidlc.check import check  # noqa: E402
from xidlc.diag import DescriptionError  # noqa: E402

# The kinds' examples are declarations inside a module, which their texts leave out.
MODULE = 'module Reference version 1 source "xidl/reference";'


def examples(module):
    """The examples of a module's text, as a description whose lines are those of the source file (its text
    starts on the file's first line): the prose lines left blank, a module put on the first line when the
    examples do not begin with one."""
    lines = [line[4:] if line.startswith("    ") else "" for line in module.__doc__.split("\n")]
    if not next(line for line in lines if line.strip() and not line.lstrip().startswith("//")).startswith("module "):
        lines[0] = MODULE
    return "\n".join(lines) + "\n"


class Reference(unittest.TestCase):
    def test_examples_are_good_descriptions(self):
        for module in (parser, polymorphic, serializable):
            path = module.__file__
            with self.subTest(os.path.basename(path)):
                text = examples(module)
                self.assertGreater(text.count(";"), 2, "the text holds its examples indented by four spaces")
                try:
                    descriptions = [parser.parse_text(text, path)]
                    catalogue = check(descriptions)
                except DescriptionError as e:
                    self.fail(f"an example of the reference is refused: {e}")
                self.assertTrue(catalogue.types or catalogue.interfaces)


if __name__ == "__main__":
    unittest.main()
