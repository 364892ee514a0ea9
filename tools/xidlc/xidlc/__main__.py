"""Command line: python3 -m xidlc [--components components.tsv] [--order checkin.order] [--out DIR] description.xidl ...

Reads and checks every description; a bad description stops the build with "file:line: error: ...".
With --out, writes the generated sources of each description into DIR."""
import argparse
import sys

from .check import check, check_order
from .diag import DescriptionError
from .parser import parse_file


def main(argv=None):
    ap = argparse.ArgumentParser(prog="xidlc")
    ap.add_argument("descriptions", nargs="*")
    ap.add_argument("--components", help="the component table the described components must agree with")
    ap.add_argument("--order", help="the check-in order of the types")
    ap.add_argument("--out", help="directory for the generated sources")
    ap.add_argument("--list", action="store_true",
                    help="print the names of the files --out would write, one a line, after reading only")
    ap.add_argument("--root", help="the source tree, where the hand-written parts a description names lie")
    ap.add_argument("--samples", help="directory for the sample calls of every method (emit_samples.py)")
    ap.add_argument("--list-samples", action="store_true", help="print the names --samples would write")
    args = ap.parse_args(argv)
    try:
        descriptions = [parse_file(p) for p in args.descriptions]
        if args.list or args.list_samples:
            from .emit import output_names
            from .emit_samples import sample_names
            print("\n".join(output_names(descriptions) if args.list else sample_names(descriptions)))
            return 0
        catalogue = check(descriptions, args.root, args.components)
        order = check_order(args.order, catalogue) if args.order else []
        if args.out:
            from .emit import emit_all
            emit_all(descriptions, catalogue, order, args.out)
        if args.samples:
            from .emit_samples import emit_samples
            emit_samples(descriptions, catalogue, args.samples)
    except DescriptionError as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
