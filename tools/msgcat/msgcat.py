#!/usr/bin/env python3
"""Builds the built-in message catalogue from the message source files.

Each .msg file holds one message per line:
    SYMBOL "English text"
    SYMBOL @551 "English text"      (fixed position)
Blank lines and lines starting with "#" are ignored; a "#" comment may also follow the text. Texts are
UTF-8 with the escapes \\" \\\\ \\n \\t \\uXXXX.

Files are read in the order of their names, lines in file order. Messages with a fixed position take it;
the others fill the free positions in order; positions left over get empty texts, so the catalogue always
has exactly COUNT messages. Any bad line, a symbol or position used twice, or too many messages fails with
file:line.

Outputs: a C++ source with the image (stored after a word holding the header length, as the library reads
it), the header with one Common::Msg constant per symbol, and optionally the raw image.
"""

import argparse
import os
import re
import struct
import sys

COUNT = 644
HEADER_WORDS = COUNT + 2
FIRST_TEXT = 8 + 4 * COUNT

SYMBOL_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
ESCAPES = {'"': '"', "\\": "\\", "n": "\n", "t": "\t"}


class MsgError(Exception):
    pass


class Message:
    def __init__(self, symbol, position, units, where):
        self.symbol = symbol
        self.position = position
        self.units = units  # UTF-16 code units, without the NUL
        self.where = where


def to_units(text):
    units = []
    for ch in text:
        cp = ord(ch)
        if cp > 0xFFFF:
            cp -= 0x10000
            units += [0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF)]
        else:
            units.append(cp)
    return units


def parse_text(rest, where):
    """Parses a quoted text at the start of `rest`; returns its UTF-16 units."""
    if not rest.startswith('"'):
        raise MsgError(f'{where}: expected a quoted text')
    units = []
    i = 1
    while True:
        if i >= len(rest):
            raise MsgError(f"{where}: unterminated text")
        ch = rest[i]
        if ch == '"':
            break
        if ch == "\\":
            esc = rest[i + 1:i + 2]
            if esc in ESCAPES:
                units += to_units(ESCAPES[esc])
                i += 2
                continue
            if esc == "u":
                digits = rest[i + 2:i + 6]
                if not re.fullmatch(r"[0-9A-Fa-f]{4}", digits):
                    raise MsgError(f"{where}: \\u needs four hexadecimal digits")
                units.append(int(digits, 16))
                i += 6
                continue
            raise MsgError(f"{where}: unknown escape \\{esc}")
        units += to_units(ch)
        i += 1
    tail = rest[i + 1:].strip()
    if tail and not tail.startswith("#"):
        raise MsgError(f"{where}: unexpected text after the message")
    if 0 in units:
        raise MsgError(f"{where}: a message text cannot hold NUL")
    return units


def parse_line(line, where):
    stripped = line.strip()
    if not stripped or stripped.startswith("#"):
        return None
    m = SYMBOL_RE.match(stripped)
    if not m:
        raise MsgError(f"{where}: expected a symbol")
    symbol = m.group(0)
    rest = stripped[m.end():]
    if rest and not rest[0].isspace():
        raise MsgError(f"{where}: bad symbol")
    rest = rest.lstrip()
    position = None
    if rest.startswith("@"):
        m = re.match(r"@(\d+)(?=\s)", rest)
        if not m:
            raise MsgError(f"{where}: expected a decimal position after @")
        position = int(m.group(1))
        if position >= COUNT:
            raise MsgError(f"{where}: position {position} is outside 0..{COUNT - 1}")
        rest = rest[m.end():].lstrip()
    return Message(symbol, position, parse_text(rest, where), where)


def read_messages(paths):
    messages = []
    for path in sorted(paths, key=os.path.basename):
        with open(path, "rb") as f:
            raw_lines = f.read().split(b"\n")
        name = path
        for number, raw in enumerate(raw_lines, 1):
            where = f"{name}:{number}"
            try:
                line = raw.decode("utf-8")
            except UnicodeDecodeError:
                raise MsgError(f"{where}: not UTF-8")
            message = parse_line(line, where)
            if message:
                messages.append(message)
    return messages


def assign(messages):
    symbols = {}
    slots = [None] * COUNT
    for m in messages:
        if m.symbol in symbols:
            raise MsgError(f"{m.where}: symbol {m.symbol} already declared at {symbols[m.symbol].where}")
        symbols[m.symbol] = m
        if m.position is not None:
            if slots[m.position]:
                raise MsgError(f"{m.where}: position {m.position} already taken by "
                               f"{slots[m.position].symbol} at {slots[m.position].where}")
            slots[m.position] = m
    free = (i for i in range(COUNT) if slots[i] is None)
    for m in messages:
        if m.position is None:
            index = next(free, None)
            if index is None:
                raise MsgError(f"{m.where}: more than {COUNT} messages")
            m.position = index
            slots[index] = m
    return slots


def build_image(slots):
    texts = bytearray()
    offsets = []
    for i, m in enumerate(slots):
        units = m.units if m else []
        offsets.append(FIRST_TEXT + len(texts) - (8 + 4 * i))
        texts += struct.pack(f"<{len(units) + 1}H", *units, 0)
    size = FIRST_TEXT + len(texts)
    return struct.pack(f"<II{COUNT}I", size, HEADER_WORDS, *offsets) + bytes(texts)


def c_comment(units):
    out = []
    for u in units:
        if 0x20 <= u < 0x7F and u != 0x5C:
            out.append(chr(u))
        else:
            out.append(f"\\u{u:04X}")
    return "".join(out)


def write_if_changed(path, content):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == content:
                return
    with open(path, "wb") as f:
        f.write(content)


def source_text(image):
    padded = image + b"\0" * (-len(image) % 4)
    words = [HEADER_WORDS] + list(struct.unpack(f"<{len(padded) // 4}I", padded))
    lines = ["// Generated by tools/msgcat from core/common/messages/*.msg. Do not edit.",
             '#include "core/common/catalogue_image.h"', "",
             "namespace Common::CatalogueImage {", "",
             f"alignas(8) const uint32_t kStorage[{len(words)}] = {{"]
    for k in range(0, len(words), 8):
        lines.append("    " + " ".join(f"0x{w:08x}u," for w in words[k:k + 8]))
    lines += ["};", "", "}  // namespace Common::CatalogueImage", ""]
    return "\n".join(lines).encode()


def header_text(slots):
    lines = ["// Generated by tools/msgcat from core/common/messages/*.msg. Do not edit.",
             "#pragma once", '#include "core/common/message.h"', "",
             "namespace Common::Msg {", ""]
    for i, m in enumerate(slots):
        if m:
            lines.append(f"inline constexpr MessageRef {m.symbol}{{0x{8 + 4 * i:x}}};  "
                         f"// {i}: {c_comment(m.units)}")
    lines += ["", "}  // namespace Common::Msg", ""]
    return "\n".join(lines).encode()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", help="C++ source with the built-in image")
    parser.add_argument("--header", help="header with the Common::Msg constants")
    parser.add_argument("--image", help="raw catalogue image")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args(argv)
    try:
        slots = assign(read_messages(args.files))
    except MsgError as e:
        print(f"{e}", file=sys.stderr)
        return 1
    image = build_image(slots)
    if args.source:
        write_if_changed(args.source, source_text(image))
    if args.header:
        write_if_changed(args.header, header_text(slots))
    if args.image:
        write_if_changed(args.image, image)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
