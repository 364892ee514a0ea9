"""Independent oracle of the file-name decoding in a UTF-8 locale: Python's UTF-8 codec.

Each input line is the hex of a name's bytes. For each line one output line: the hex of the UTF-16LE units
the name must decode to. Bytes that are not valid UTF-8 (found with surrogateescape) become the kept units
U+F800 + byte; a character of U+F880-U+F8FF, which would encode back as one kept byte, is kept as its own
UTF-8 bytes; every other character is itself.
"""
import sys


def kept(byte):
    return chr(0xF800 + byte) if byte >= 0x80 else chr(byte)


for line in sys.stdin:
    raw = bytes.fromhex(line.strip())
    out = []
    for ch in raw.decode("utf-8", "surrogateescape"):
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:
            out.append(kept(code - 0xDC00))
        elif 0xF880 <= code <= 0xF8FF:
            out.extend(kept(byte) for byte in ch.encode("utf-8"))
        else:
            out.append(ch)
    print("".join(out).encode("utf-16-le", "surrogatepass").hex())
