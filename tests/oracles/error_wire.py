#!/usr/bin/env python3
"""Builds wire-form vectors of error chains, independently of the library's writer.

Prints one line per vector: its name, a space, the bytes in hexadecimal. Layout: byte 0x01, then per
record: code (uint32 LE), line tag (uint64 LE), text in UTF-8 and 0, fields (name, 0, type byte, value:
"A"/"W" a string and 0, "N" a uint64 LE), "$file"/"$func" as "A", "$line" as "N", then 0.
"""

import os
import struct

MODULE = "vantrel_glxa64_42582"
TAG = 0x0102030405060708


def field(name, kind, value):
    out = name.encode() + b"\0" + kind.encode()
    if kind == "N":
        return out + struct.pack("<Q", value)
    return out + value.encode("utf-8") + b"\0"


def record(code, tag, text, fields=(), file=None, func=None, line=0):
    out = struct.pack("<IQ", code, tag) + text.encode("utf-8") + b"\0"
    for f in fields:
        out += field(*f)
    if file is not None:
        out += field("$file", "A", file)
    if func is not None:
        out += field("$func", "A", func)
    if line:
        out += field("$line", "N", line)
    return out + b"\0"


def chain(*records):
    return b"\x01" + b"".join(records)


module = ("$module", "A", MODULE)
vectors = {
    "empty": chain(),
    "plain": chain(record(0x40001, TAG, "", [module])),
    "located": chain(record(0x40007, TAG, "Error occurred while opening the file.", [module],
                            file="core/file/unix/posixsp", func="Open", line=123)),
    "posix": chain(record(0x40011, TAG, "", [module]),
                   record(0xFFF1, 0x6A1D0C3E5B7F2941, os.strerror(2), [("code", "N", 2), module],
                          file="core/common/error", func="AddPosixError", line=346)),
    "unicode": chain(record(0x9C0002, 7, "caf\u00e9 \U0001F600 \u4e2d", [module])),
    "fields": chain(record(0xFA0001, 0xFFFFFFFFFFFFFFFF, "POR: x",
                           [("count", "N", 5), ("name", "W", "\u00dcn\u00ef\U0001F600"), ("path", "A", "/x"),
                            ("$file", "W", "not a location"), module],
                           file="enterprise/common/por/x", func="F", line=0xFFFFFFFF)),
    "two": chain(record(0x40001, 1, "outer", [module], file="a", func="f", line=1),
                 record(0x40002, 2, "inner", [module], file="a", func="g", line=2)),
}

for name, data in vectors.items():
    print(name, data.hex())
