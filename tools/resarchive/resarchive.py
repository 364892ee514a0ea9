#!/usr/bin/env python3
"""Builds the resource archive: the zip of the translated message catalogues that the library carries.

    resarchive.py --output OUT.zip [--translation L=FILE ...] MSG_FILE...

MSG_FILE are the message files of the built-in catalogue (core/common/messages/*.msg). Each translation
FILE holds lines SYMBOL "translated text" (the .msg syntax, without positions) for symbols of those files;
its catalogue has the same messages in the same order, the English text where the translation has none.

Members, in this order: "vantrel.msg" (empty: English is the built-in catalogue), "locales" (the
comma-separated codes provided, "en" first), then "L/vantrel.msg" for each translation L. Every member is
deflated with a fixed time stamp, so the same sources give the same bytes.
"""

import argparse
import os
import re
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "msgcat"))
import msgcat  # noqa: E402

FIXED_TIME = (1980, 1, 1, 0, 0, 0)
CODE_RE = re.compile(r"[A-Za-z]{2,3}(_[A-Za-z0-9]+)?")


def translated_image(slots, path):
    by_symbol = {m.symbol: i for i, m in enumerate(slots) if m}
    texts = [m.units if m else [] for m in slots]
    for m in msgcat.read_messages([path]):
        if m.position is not None:
            raise msgcat.MsgError(f"{m.where}: a translation takes the position of its symbol")
        if m.symbol not in by_symbol:
            raise msgcat.MsgError(f"{m.where}: unknown symbol {m.symbol}")
        texts[by_symbol[m.symbol]] = m.units
    return msgcat.build_image([msgcat.Message(None, i, units, None) for i, units in enumerate(texts)])


def member(name):
    info = zipfile.ZipInfo(name, FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = 0o644 << 16
    return info


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--translation", action="append", default=[], metavar="L=FILE")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    try:
        slots = msgcat.assign(msgcat.read_messages(args.files))
        translations = {}
        for item in args.translation:
            code, _, path = item.partition("=")
            if not CODE_RE.fullmatch(code) or code == "en" or not path:
                raise msgcat.MsgError(f"bad translation {item!r}: expected L=FILE with a language code L")
            if code in translations:
                raise msgcat.MsgError(f"translation {code} given twice")
            translations[code] = translated_image(slots, path)
    except msgcat.MsgError as e:
        print(e, file=sys.stderr)
        return 1
    temporary = args.output + ".tmp"
    with zipfile.ZipFile(temporary, "w") as z:
        z.writestr(member("vantrel.msg"), b"")
        z.writestr(member("locales"), ",".join(["en"] + sorted(translations)).encode())
        for code in sorted(translations):
            z.writestr(member(f"{code}/vantrel.msg"), translations[code])
    os.replace(temporary, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
