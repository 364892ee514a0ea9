"""Golden outputs: the C++ generated from a few real descriptions, checked in under golden/ so that a change
to the generator shows its effect on generated code in review. test_xidlc.Golden compares them byte for byte.
Each is stored as golden/<generated name>.golden, so that tools reading the tree as source pass over them.

Refresh them after a deliberate change to the generator (or to one of these descriptions) with:

    python3 tools/xidlc/tests/golden.py

The descriptions are read and checked together with every other description of the repository, as the build
does, so that the includes and names between descriptions come out as they do there."""
import glob
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
GOLDEN_DIR = os.path.join(HERE, "golden")
# An enumeration with error sites, an interface and initialisers; field traits and obscured fields;
# optional fields, extern types and a small interface; polymorphic families and their slot order.
DESCRIPTIONS = ("restore_raids_common", "schedule_common_polytypes", "security_manager_common", "vrem_common")

sys.path.insert(0, os.path.join(HERE, ".."))

from xidlc.check import check, check_order  # noqa: E402
from xidlc.emit import outputs  # noqa: E402
from xidlc.parser import parse_file  # noqa: E402


def stem_of(name):
    """The description a generated file belongs to: <stem>.h, <stem>.cpp or <stem>.<n>.cpp."""
    return name.split(".", 1)[0]


def generate():
    """{file name: text} of the generated files that belong to DESCRIPTIONS."""
    descriptions = [parse_file(p) for p in sorted(glob.glob(os.path.join(REPO, "xidl", "*.xidl")))]
    catalogue = check(descriptions, REPO, os.path.join(REPO, "enterprise", "common", "ipc", "components.tsv"))
    order_path = os.path.join(REPO, "xidl", "checkin.order")
    order = check_order(order_path, catalogue) if os.path.exists(order_path) else []
    return {name: text for name, text in outputs(descriptions, catalogue, order).items()
            if stem_of(name) in DESCRIPTIONS}


def checked_in():
    """{generated file name: text} of the checked-in golden files."""
    files = {}
    for path in sorted(glob.glob(os.path.join(GOLDEN_DIR, "*.golden"))):
        with open(path, encoding="utf-8", newline="") as f:
            files[os.path.basename(path)[:-len(".golden")]] = f.read()
    return files


def refresh():
    os.makedirs(GOLDEN_DIR, exist_ok=True)
    fresh = generate()
    for name in set(checked_in()) - set(fresh):
        os.unlink(os.path.join(GOLDEN_DIR, name + ".golden"))
    for name, text in fresh.items():
        with open(os.path.join(GOLDEN_DIR, name + ".golden"), "w", encoding="utf-8", newline="") as f:
            f.write(text)
    print(f"{len(fresh)} golden files in {os.path.relpath(GOLDEN_DIR, REPO)}")


if __name__ == "__main__":
    refresh()
