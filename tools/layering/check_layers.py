#!/usr/bin/env python3
"""Checks that every #include "..." of the library's own code reaches only its own layer or one below it.

The layers, lowest first:
    core/common < core/file (with core/include/file) < core/xml < enterprise/serialize
    < enterprise/common/por, enterprise/common/ipc (side by side: neither includes the other)
    < xidl (the families, hand-written and generated) < vantrel (the module)
platform/host holds the contracts the host and the library share and includes nothing of ours but the error
type they carry; each stub library under platform/stubs/ includes the contracts, that error type and its
own files. Every layer may include the contracts and the stubs' interface headers, as it would the deployed
platform's. Tests, examples, benchmarks and tools sit on top and are not checked.

Usage: check_layers.py [--root DIR] [FILE...]   (no FILE: every source of the library under DIR)
Prints one line per wrong include, "file:line: ...", and exits 1 when there is any."""
import argparse
import os
import re
import sys

# Layer of a path (relative to the root, '/' separated): first matching prefix wins.
LAYERS = [
    ("platform/host/", "contracts"),
    ("platform/stubs/", "stubs"),
    ("core/common/", "core/common"),
    ("core/include/file/", "core/file"),
    ("core/file/", "core/file"),
    ("core/xml/", "core/xml"),
    ("enterprise/serialize/", "enterprise/serialize"),
    ("enterprise/common/por/", "enterprise/common/por"),
    ("enterprise/common/ipc/", "enterprise/common/ipc"),
    ("xidl/", "xidl"),
    ("vantrel/", "vantrel"),
]
RANK = {
    "core/common": 0,
    "core/file": 1,
    "core/xml": 2,
    "enterprise/serialize": 3,
    "enterprise/common/por": 4,
    "enterprise/common/ipc": 4,
    "xidl": 5,
    "vantrel": 6,
}
# What the contracts may include of ours besides one another.
CONTRACT_CORE = {"core/common/error.h"}
SOURCE_DIRS = ("core", "enterprise", "platform", "xidl", "vantrel")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    for prefix, layer in LAYERS:
        if path.startswith(prefix):
            return layer
    return None


def stub_of(path):
    """The stub library directory of a path under platform/stubs/ ("platform/stubs/ipcclient/")."""
    parts = path.split("/")
    return "/".join(parts[:3]) + "/" if len(parts) > 3 else None


def resolve(including, included, root):
    """The root-relative path an include names: beside the including file when it is there, else from the
    root (the library's include directory); generated headers live in the build tree but keep the path."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), included)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    return os.path.normpath(included).replace(os.sep, "/")


def fault(path, target):
    """Why `path` may not include `target`, or None."""
    source = layer_of(path)
    goal = layer_of(target)
    if goal is None:
        top = target.split("/", 1)[0]
        if top in SOURCE_DIRS:
            return f"{target} belongs to no layer (place its directory in tools/layering/check_layers.py)"
        if top in ("tests", "tools", "bench", "examples", "fuzz"):
            return f"the library does not include {target}: it sits on top of the library"
        return None  # a dependency's header
    if source == "contracts":
        if goal == "contracts" or target in CONTRACT_CORE:
            return None
        return f"a contract header includes nothing of ours but {', '.join(sorted(CONTRACT_CORE))}"
    if source == "stubs":
        if goal == "contracts" or target in CONTRACT_CORE or (goal == "stubs" and stub_of(target) == stub_of(path)):
            return None
        return "a stub library includes only the contracts, the error type and its own files"
    if goal in ("contracts", "stubs"):
        return None
    if RANK[goal] < RANK[source] or goal == source:
        return None
    if RANK[goal] == RANK[source]:
        return f"{source} and {goal} sit side by side; neither includes the other"
    return f"{source} includes {goal}, a layer above it"


def library_files(root):
    for top in SOURCE_DIRS:
        for base, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(base, name), root).replace(os.sep, "/")


def check(root, files):
    faults = []
    for path in files:
        if layer_of(path) is None:
            faults.append(f"{path}:1: belongs to no layer (place its directory in tools/layering/check_layers.py)")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(path, m.group(1), root)
                why = fault(path, target)
                if why:
                    faults.append(f"{path}:{number}: #include \"{m.group(1)}\": {why}")
    return faults


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("files", nargs="*")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    files = [os.path.relpath(os.path.abspath(f), root).replace(os.sep, "/") for f in args.files] or list(library_files(root))
    faults = check(root, files)
    for line in faults:
        print(line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
