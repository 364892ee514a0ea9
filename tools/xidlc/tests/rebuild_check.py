"""Rebuilds only what a description edit changes: configures a scratch project that generates and compiles
two small descriptions through tools/xidlc.cmake, then edits them and lists what Ninja compiles.

    python3 rebuild_check.py --source REPO --cmake CMAKE --ninja NINJA --cxx CXX [--include DIR ...]

- a field added to one description recompiles that description's unit only;
- a comment-only and layout-only edit regenerates but compiles nothing;
- a run with nothing changed neither generates nor compiles.
Exits 1 with the offending Ninja output when one of these does not hold."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ALPHA = """// Alpha: one structure, one interface.
module Alpha version 1 source "xidl/alpha_common";
struct Note write read {
    Text string;
}
interface Pad id 9901 version 1 methodinfo(0, 2) info(line 10, tag 0x1) {
    destructor;
    1 Put since 1 (const Note& note);
}
"""

BETA = """// Beta: an enumeration and a structure.
module Beta version 2 source "xidl/beta_common";
enum Shade : u32 errors(write 1, read 2) write read { SHADE_DARK = 0; SHADE_LIGHT = 1; }
struct Swatch write read { Tone Shade = SHADE_LIGHT; Name string; }
"""

COMPONENTS = "9901\tAlpha::Pad\t1\t1\tAlpha::CreatePadProxyComponent\t0\t1\t0\t0:2\t10\t0x1\txidl/alpha_common\n"

PROJECT = """cmake_minimum_required(VERSION 3.20)
project(xidl_rebuild CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VANTREL_XIDL_TARGET xidl_rebuild_units)
add_library(xidl_rebuild_units STATIC)
target_include_directories(xidl_rebuild_units PRIVATE ${{PROJECT_BINARY_DIR}}/generated {includes})
include({source}/tools/xidlc.cmake)
"""

COMPILED = re.compile(r"Building CXX object \S*?generated/xidl/(\S+?)\.o\b")


def run(command, cwd, env=None):
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{result.stdout}\n{result.stderr}")
    return result.stdout


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--ninja", required=True)
    ap.add_argument("--cxx", required=True)
    ap.add_argument("--include", action="append", default=[])
    args = ap.parse_args()
    source = os.path.abspath(args.source)
    with tempfile.TemporaryDirectory(prefix="xidl_rebuild_") as scratch:
        tree, build = os.path.join(scratch, "tree"), os.path.join(scratch, "build")
        includes = " ".join([source] + [os.path.abspath(i) for i in args.include])
        write(os.path.join(tree, "CMakeLists.txt"), PROJECT.format(includes=includes, source=source))
        os.makedirs(os.path.join(tree, "tools"))
        os.symlink(os.path.join(source, "tools", "xidlc"), os.path.join(tree, "tools", "xidlc"))
        write(os.path.join(tree, "enterprise", "common", "ipc", "components.tsv"), COMPONENTS)
        alpha = os.path.join(tree, "xidl", "alpha_common.xidl")
        beta = os.path.join(tree, "xidl", "beta_common.xidl")
        write(alpha, ALPHA)
        write(beta, BETA)
        run([args.cmake, "-S", tree, "-B", build, "-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={args.ninja}",
             f"-DCMAKE_CXX_COMPILER={args.cxx}", "-DCMAKE_BUILD_TYPE=Release"], scratch)
        env = dict(os.environ, NINJA_STATUS="[ninja] ")

        def build_step():
            out = run([args.ninja, "-C", build], scratch, env)
            return out, sorted(COMPILED.findall(out))

        out, first = build_step()
        expected = ["alpha_common.cpp", "beta_common.cpp", "checkin_table.cpp", "proxy_creators.cpp"]
        failures = []
        if first != expected:
            failures.append(f"the first build compiled {first}, not {expected}:\n{out}")

        write(alpha, ALPHA.replace("Text string;", "Text string;\n    Size u32 = 4;"))
        out, compiled = build_step()
        if compiled != ["alpha_common.cpp"]:
            failures.append(f"a field added to alpha compiled {compiled}, not ['alpha_common.cpp']:\n{out}")

        write(beta, "// Reworded.\n\n" + BETA.replace("; N", ";\n    // the shown name\n    N").replace("{ ", "{\n  "))
        out, compiled = build_step()
        if "Generating the interface families" not in out:
            failures.append(f"the comment-only edit did not run the generator:\n{out}")
        if compiled:
            failures.append(f"a comment-only edit compiled {compiled}:\n{out}")

        out, compiled = build_step()
        if compiled or "Generating the interface families" in out:
            failures.append(f"an up-to-date build still generated or compiled:\n{out}")
    for failure in failures:
        print(failure, file=sys.stderr)
    if not failures:
        print("rebuilds: one description's unit for its edit, nothing for a comment, nothing when up to date")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
