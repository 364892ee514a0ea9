#!/usr/bin/env python3
"""An encoder and decoder of the blob form of Por units, written from its grammar alone.

  unit      "U" value trait* "E"
  value     kind byte 0x00-0x0E and payload | "A" unit* | "C" property*
  property  "P" name unit;  trait "T" name unit;  name: 0x0D, u32 byte length, UTF-16LE

Modes (standard input / output, one case a line):
  generate N SEED   prints N random trees as "hex<TAB>description"
  decode            reads hex blobs; prints the description of each, "ERROR <position>" when the blob is
                    not exactly one well-formed unit, or "SKIP" when it is one but not in the form a writer
                    gives (encoding it again gives other bytes, properties or traits out of order or twice,
                    a NUL in a name)

Descriptions: a value, then "{name=value,...}" when there are traits; arrays "[e,...]", composites
"(name:value,...)", nil "nil", numbers in decimal (bool 1/0, doubles as "%f"), strings in quotes, blobs
"blob<size>", GUIDs "guid<first u32>", errors "err<code of the first record, 0 for none>"; string code
units by their low byte, names by their UTF-8 bytes, and bytes outside printable ASCII (and "\\") as
"\\xHH".
"""

import random
import struct
import sys

SCALARS = {  # kind byte: struct format
    1: "<B", 2: "<B", 3: "<b", 4: "<H", 5: "<h", 6: "<I", 7: "<i", 8: "<Q", 9: "<q", 10: "<d",
}


class Corrupt(Exception):
    def __init__(self, position):
        super().__init__(position)
        self.position = position


# A unit is (kind, value, traits): kind 0-14 scalar/complex, "A" a list of units, "C" a list of
# (name, unit) sorted by name; traits a list of (name, unit) in set order.

def encode_name(name):
    data = name.encode("utf-16-le")
    return b"\x0d" + struct.pack("<I", len(data)) + data


def encode(unit):
    kind, value, traits = unit
    out = b"U"
    if kind == "A":
        out += b"A" + b"".join(encode(e) for e in value)
    elif kind == "C":
        out += b"C" + b"".join(b"P" + encode_name(n) + encode(u) for n, u in value)
    elif kind == 0:
        out += b"\x00"
    elif kind in SCALARS:
        out += bytes([kind]) + struct.pack(SCALARS[kind], value)
    elif kind == 11 or kind == 14:
        out += bytes([kind]) + struct.pack("<I", len(value)) + value
    elif kind == 12:
        out += b"\x0c" + value
    elif kind == 13:
        data = value.encode("utf-16-le")
        out += b"\x0d" + struct.pack("<I", len(data)) + data
    for n, u in traits:
        out += b"T" + encode_name(n) + encode(u)
    return out + b"E"


class Decoder:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def need(self, n, at):
        if len(self.data) - self.pos < n:
            raise Corrupt(at)

    def byte(self):
        self.need(1, self.pos)
        return self.data[self.pos]

    def counted(self, at):
        self.need(4, at)
        (n,) = struct.unpack_from("<I", self.data, self.pos)
        self.pos += 4
        self.need(n, at)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def name(self, at):
        self.need(1, at)
        self.pos += 1  # the name's kind byte
        return self.counted(at).decode("utf-16-le")

    def unit(self, depth):
        if depth > 1024:
            raise Corrupt(self.pos)
        if self.byte() != 0x55:
            raise Corrupt(self.pos)
        self.pos += 1
        at = self.pos
        tag = self.byte()
        if tag == 0x41:
            self.pos += 1
            value = []
            while self.byte() == 0x55:
                value.append(self.unit(depth + 1))
            kind = "A"
        elif tag == 0x43:
            self.pos += 1
            value = []
            while self.byte() == 0x50:
                self.pos += 1
                n = self.name(self.pos - 1)
                value.append((n, self.unit(depth + 1)))
            kind = "C"
        elif tag == 0:
            self.pos += 1
            kind, value = 0, None
        elif tag in SCALARS:
            size = struct.calcsize(SCALARS[tag])
            self.need(1 + size, at)
            (value,) = struct.unpack_from(SCALARS[tag], self.data, self.pos + 1)
            self.pos += 1 + size
            kind = tag
        elif tag in (11, 14):
            self.pos += 1
            kind, value = tag, self.counted(at)
        elif tag == 12:
            self.need(17, at)
            kind, value = 12, self.data[self.pos + 1:self.pos + 17]
            self.pos += 17
        elif tag == 13:
            self.pos += 1
            raw = self.counted(at)
            kind, value = 13, raw[:len(raw) // 2 * 2].decode("utf-16-le", "surrogatepass")
        else:
            raise Corrupt(at)
        traits = []
        while self.byte() == 0x54:
            self.pos += 1
            n = self.name(self.pos - 1)
            traits.append((n, self.unit(depth + 1)))
        if self.byte() != 0x45:
            raise Corrupt(self.pos)
        self.pos += 1
        return (kind, value, traits)

    def root(self):
        unit = self.unit(1)
        if self.pos != len(self.data):
            raise Corrupt(self.pos)
        return unit


def shown(name):
    """A name as its UTF-8 bytes, one character each."""
    return name.encode("utf-8", "surrogatepass").decode("latin-1")


def escaped(text):
    return "".join(c if 0x20 <= ord(c) < 0x7F and c != "\\" else "\\x%02x" % ord(c) for c in text)


def canonical(unit):
    """Whether a reader that sorts properties, keeps one property per name and cuts names at a NUL holds the
    unit as decoded."""
    kind, value, traits = unit
    names = [n for n, _ in traits]
    if any("\0" in n for n in names) or any(a.encode("utf-8", "surrogatepass") >= b.encode("utf-8", "surrogatepass")
                                            for a, b in zip(names, names[1:])):
        return False
    if kind == "C":
        props = [n for n, _ in value]
        if any("\0" in n for n in props) or any(
                a.encode("utf-8", "surrogatepass") >= b.encode("utf-8", "surrogatepass") for a, b in zip(props, props[1:])):
            return False
        return all(canonical(u) for _, u in value) and all(canonical(u) for _, u in traits)
    if kind == "A":
        return all(canonical(u) for u in value) and all(canonical(u) for _, u in traits)
    return all(canonical(u) for _, u in traits)


def describe(unit):
    kind, value, traits = unit
    if kind == "A":
        text = "[" + "".join(describe(e) + "," for e in value) + "]"
    elif kind == "C":
        text = "(" + "".join(shown(n) + ":" + describe(u) + "," for n, u in value) + ")"
    elif kind == 0:
        text = "nil"
    elif kind == 10:
        text = "%f" % value
    elif kind in SCALARS:
        text = str(value)
    elif kind == 11:
        text = "blob%d" % len(value)
    elif kind == 12:
        text = "guid%d" % struct.unpack_from("<I", value)[0]
    elif kind == 13:
        # Each code unit by its low byte, as the tests' C++ describer shows strings.
        text = "'" + "".join(chr(ord(c) & 0xFF) for c in value) + "'"
    else:
        text = "err%d" % (struct.unpack_from("<I", value, 1)[0] if len(value) >= 5 else 0)
    if traits:
        text += "{" + "".join(shown(n) + "=" + describe(u) + "," for n, u in traits) + "}"
    return text


NAMES = ["a", "b", "Is", "first", "second", "x1", "Zz", "long_property_name"]


def random_unit(rng, depth):
    roll = rng.randrange(18 if depth < 4 else 15)
    if roll <= 0:
        unit = [0, None]
    elif roll in SCALARS:
        fmt = SCALARS[roll]
        if roll == 1:
            v = rng.randrange(2)
        elif roll == 10:
            v = rng.choice([0.0, 0.5, -2.25, 1e10, 123.125])
        else:
            bits = struct.calcsize(fmt) * 8
            v = rng.randrange(1 << bits)
            if fmt[1].islower():
                v -= 1 << (bits - 1)
        unit = [roll, v]
    elif roll == 11:
        unit = [11, bytes(rng.randrange(256) for _ in range(rng.randrange(5)))]
    elif roll == 12:
        unit = [12, bytes(rng.randrange(256) for _ in range(16))]
    elif roll == 13:
        unit = [13, "".join(rng.choice("abcXYZ 019_%") for _ in range(rng.randrange(6)))]
    elif roll == 14:
        unit = [14, b"\x01"]  # the empty chain
    elif roll in (15, 16):
        unit = ["A", [random_unit(rng, depth + 1) for _ in range(rng.randrange(4))]]
    else:
        names = sorted(rng.sample(NAMES, rng.randrange(4)), key=lambda n: n.encode())
        unit = ["C", [(n, random_unit(rng, depth + 1)) for n in names]]
    trait_names = sorted(rng.sample(NAMES, rng.randrange(3) if depth < 3 else 0), key=lambda n: n.encode())
    unit.append([(n, random_unit(rng, depth + 2)) for n in trait_names])
    return tuple(unit)


def main():
    mode = sys.argv[1]
    if mode == "generate":
        rng = random.Random(int(sys.argv[3]))
        for _ in range(int(sys.argv[2])):
            unit = random_unit(rng, 0)
            print(encode(unit).hex() + "\t" + escaped(describe(unit)))
    elif mode == "decode":
        for line in sys.stdin:
            data = bytes.fromhex(line.strip())
            try:
                unit = Decoder(data).root()
            except Corrupt as e:
                print("ERROR %d" % e.position)
                continue
            print(escaped(describe(unit)) if encode(unit) == data and canonical(unit) else "SKIP")


if __name__ == "__main__":
    main()
