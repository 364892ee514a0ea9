#!/usr/bin/env python3
"""Zip archives for the zip reader's tests, made and read by Python's zipfile (the independent oracle).

    zip_fixtures.py make KIND OUT [KIND OUT ...]
                                        writes the archive KIND to OUT
    zip_fixtures.py list ARCHIVE        prints one line per member in central-directory order:
                                        hex(name) uncompressed-size compressed-size crc32-of-the-data-read;
                                        an archive zipfile refuses gives "refused: REASON" and status 1
    zip_fixtures.py elf CLASS ZIP OUT [PAD]
                                        a minimal ELF file (CLASS 32 or 64) whose ".zip" section holds ZIP,
                                        followed by a ".pad" section of PAD bytes
    zip_fixtures.py pack OUT NAME=FILE...
                                        an archive of the given members, deflated
    zip_fixtures.py badelf KIND ZIP OUT an ELF64 file like the above (with 100,000 bytes of ".pad", out of
                                        reach of the plain search) with one broken table field
    zip_fixtures.py growing DIR N[+cut]...
                                        one archive of tiny members, grown member by member and closed as
                                        close() closes it at each count N into DIR/N.zip; DIR/members lists
                                        each member written as hex(name) hex(data); with "+cut", DIR/N-cut.zip
                                        is DIR/N.zip without its ZIP64 end record and locator

Kinds of `make`: mixed, descriptors, comment:N, emptycomment, many:N, forcezip64, zip64extra, locator, stray:N
(N stray bytes counted in the central directory), and the corrupt ones of CORRUPT.
"""

import io
import random
import struct
import sys
import zipfile
import zlib

FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def info(name, method):
    zi = zipfile.ZipInfo(name, FIXED_TIME)
    zi.compress_type = method
    zi.create_system = 3
    zi.external_attr = 0o644 << 16
    return zi


def random_bytes(seed, n):
    return random.Random(seed).randbytes(n)


def mixed(out):
    text = b"".join(b"line %d of a compressible member\n" % i for i in range(40000))
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(info("vantrel.msg", zipfile.ZIP_DEFLATED), b"")
        z.writestr(info("locales", zipfile.ZIP_STORED), b"en,de")
        z.writestr(info("de/vantrel.msg", zipfile.ZIP_DEFLATED), b"German catalogue " * 300)
        z.writestr(info("bg/", zipfile.ZIP_STORED), b"")
        z.writestr(info("random.bin", zipfile.ZIP_DEFLATED), random_bytes(1, 200000))
        z.writestr(info("stored.bin", zipfile.ZIP_STORED), random_bytes(2, 70000))
        z.writestr(info("text.txt", zipfile.ZIP_DEFLATED), text)
        z.writestr(info("\u00fcber.txt", zipfile.ZIP_STORED), b"utf-8 name")
        z.writestr(info("back\\slash.txt", zipfile.ZIP_STORED), b"backslash name")
        z.writestr(info("one", zipfile.ZIP_DEFLATED), b"1")


class Unseekable(io.RawIOBase):
    """A sink without seek, so that zipfile writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def descriptors(out):
    with open(out, "wb") as f:
        with zipfile.ZipFile(Unseekable(f), "w") as z:
            z.writestr(info("stored.txt", zipfile.ZIP_STORED), b"stored with a descriptor\n" * 10)
            z.writestr(info("deflated.txt", zipfile.ZIP_DEFLATED), b"deflated with a descriptor\n" * 1000)


def with_comment(out, length):
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(info("member.txt", zipfile.ZIP_DEFLATED), b"member of a commented archive")
        z.comment = bytes(ord("c") for _ in range(length))


def empty_with_comment(out):
    with zipfile.ZipFile(out, "w") as z:
        z.comment = b"no members"


def many(out, count):
    with zipfile.ZipFile(out, "w") as z:
        for i in range(count):
            z.writestr(info(f"small/{i:05d}.txt", zipfile.ZIP_DEFLATED), (b"small member %d " % i) * (i % 50 + 1))
        for i in range(4):
            z.writestr(info(f"large/{i}.bin", zipfile.ZIP_DEFLATED),
                       random_bytes(100 + i, 1 << 20)[: 1 << 19] + b"\0" * (1 << 19))


def growing(directory, counts):
    """Snapshots of one growing archive, each what close() would leave after that many members."""
    buf = io.BytesIO()
    z = zipfile.ZipFile(buf, "w")
    members = []
    for count, cut in sorted((int(c.removesuffix("+cut")), c.endswith("+cut")) for c in counts):
        for i in range(len(members), count):
            # Mostly stored, which Python writes fastest; every eighth deflated.
            name, data = f"{i:05x}", (b"%d," % i) * (1 + i % 4)
            z.writestr(info(name, zipfile.ZIP_DEFLATED if i % 8 == 7 else zipfile.ZIP_STORED), data)
            members.append(f"{name.encode().hex()} {data.hex()}\n")
        # What close() writes: the central directory and end records after the members. The next member
        # is written over them, from start_dir on.
        z.fp.seek(z.start_dir)
        z._write_end_record()
        snapshot = buf.getvalue()[: z.fp.tell()]
        z.fp.seek(z.start_dir)
        z.fp.truncate()
        open(f"{directory}/{count}.zip", "wb").write(snapshot)
        if cut:
            end = end_record_offset(snapshot)
            assert snapshot[end - 20 : end - 16] == b"PK\x06\x07"
            open(f"{directory}/{count}-cut.zip", "wb").write(snapshot[: end - 76] + snapshot[end:])
    z.fp = None  # the snapshots are the archives; nothing more is written
    open(f"{directory}/members", "w").write("".join(members))


def force_zip64(out):
    """One member in ZIP64 form although it is small: its local header has the ZIP64 extra field and
    0xFFFFFFFF sizes, its central record only the version needed 4.5."""
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(info("classic.txt", zipfile.ZIP_DEFLATED), b"a classic member")
        with z.open(info("forced.txt", zipfile.ZIP_DEFLATED), "w", force_zip64=True) as f:
            f.write(b"a small member in ZIP64 form")


def zip64_extra(out):
    """A central record whose extra field holds a timestamp block and then a ZIP64 block (id 1)."""
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(info("a.txt", zipfile.ZIP_STORED), b"first member")
        zi = info("b.txt", zipfile.ZIP_STORED)
        data = b"second member"
        zi.extra = struct.pack("<HHBI", 0x5455, 5, 1, 0) + struct.pack("<HHQ", 1, 8, len(data))
        z.writestr(zi, data)


def zip64_locator(out):
    """A ZIP64 end record and locator right before the classic end record, which is right in itself: they
    are the last member's comment, so the directory's size and count stay classic."""
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(info("a.txt", zipfile.ZIP_STORED), b"first member")
        zi = info("b.txt", zipfile.ZIP_STORED)
        zi.comment = (struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 2, 2, 0, 0) +
                      struct.pack("<IIQI", 0x07064B50, 0, 0, 1))
        z.writestr(zi, b"second member")


# ---- corrupt variants: a small two-member archive with one field changed ----

def base_archive(method=zipfile.ZIP_STORED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr(info("a.txt", method), b"first member " * 20)
        z.writestr(info("b.txt", method), b"second member " * 20)
    return bytearray(buf.getvalue())


def end_record_offset(data):
    return data.rindex(b"PK\x05\x06")


def central_offset(data, index):
    pos = struct.unpack_from("<I", data, end_record_offset(data) + 16)[0]
    for _ in range(index):
        n, m, k = struct.unpack_from("<HHH", data, pos + 28)
        pos += 46 + n + m + k
    return pos


def local_offset(data, index):
    return struct.unpack_from("<I", data, central_offset(data, index) + 42)[0]


def patch(data, offset, fmt, value):
    struct.pack_into(fmt, data, offset, value)
    return data


def end_field(offset, fmt, value):
    """A variant with one field of the end record set."""
    return lambda d: patch(d, end_record_offset(d) + offset, fmt, value)


def end_counts(count):
    """A variant whose end record counts `count` records, on this disk and in all."""
    return lambda d: end_field(10, "<H", count)(end_field(8, "<H", count)(d))


def central_field(offset, fmt, value):
    """A variant with one field of the second central record set."""
    return lambda d: patch(d, central_offset(d, 1) + offset, fmt, value)


FIELD_VARIANTS = {
    "disk": end_field(4, "<H", 1),
    "cd_disk": end_field(6, "<H", 1),
    "counts": end_field(8, "<H", 1),
    "name_beyond": central_field(28, "<H", 0xFFFF),
    "count_beyond": end_counts(3),
    "count_one_less": end_counts(1),
    # ZIP64 placeholders in classic fields, each alone.
    "zip64_disk": end_field(4, "<H", 0xFFFF),
    "zip64_cd_disk": end_field(6, "<H", 0xFFFF),
    "zip64_cd_size": end_field(12, "<I", 0xFFFFFFFF),
    "zip64_cd_offset": end_field(16, "<I", 0xFFFFFFFF),
    "zip64_compressed_size": central_field(20, "<I", 0xFFFFFFFF),
    "zip64_size": central_field(24, "<I", 0xFFFFFFFF),
    "zip64_entry_disk": central_field(34, "<H", 0xFFFF),
    "zip64_local_offset": central_field(42, "<I", 0xFFFFFFFF),
}


def stray_bytes(d, count):
    """`count` bytes after the last central record, counted in the central directory's size: the directory
    still starts at its recorded offset, and the end record right after the stray bytes."""
    e = end_record_offset(d)
    size = struct.unpack_from("<I", d, e + 12)[0]
    d[e:e] = b"\0" * count
    return patch(d, e + count + 12, "<I", size + count)


def corrupt_cd_beyond(d):
    e = end_record_offset(d)
    return patch(d, e + 16, "<I", struct.unpack_from("<I", d, e + 16)[0] + 1)


def corrupt_local_signature(d):
    return patch(d, local_offset(d, 1), "<I", 0x04034B51)


def corrupt_local_method(d):
    return patch(d, local_offset(d, 1) + 8, "<H", 8)


def corrupt_local_size(d):
    return patch(d, local_offset(d, 1) + 22, "<I", 1)


def corrupt_local_offset(d):
    return patch(d, central_offset(d, 1) + 42, "<I", len(d) - 10)


def corrupt_compressed_size(d):
    patch(d, central_offset(d, 1) + 20, "<I", 0x7FFFFFFF)
    return patch(d, local_offset(d, 1) + 18, "<I", 0x7FFFFFFF)


def corrupt_local_name_length(d):
    return patch(d, local_offset(d, 1) + 26, "<H", 0xFFFF)


def corrupt_method(d):
    patch(d, central_offset(d, 1) + 10, "<H", 12)
    return patch(d, local_offset(d, 1) + 8, "<H", 12)


def corrupt_data(d):
    at = local_offset(d, 1) + 30 + 5 + 3
    d[at] ^= 0x20
    return d


def corrupt_deflate_data(d):
    d = base_archive(zipfile.ZIP_DEFLATED)
    at = local_offset(d, 1) + 30 + 5
    d[at] = 0xFF  # a reserved block type
    return d


def corrupt_deflate_crc(d):
    d = base_archive(zipfile.ZIP_DEFLATED)
    patch(d, central_offset(d, 1) + 16, "<I", 0x12345678)
    return patch(d, local_offset(d, 1) + 14, "<I", 0x12345678)


def corrupt_truncated(d):
    return d[: central_offset(d, 1) + 10]


def corrupt_short_deflate(d):
    # The member claims more data than its deflate stream holds.
    d = base_archive(zipfile.ZIP_DEFLATED)
    patch(d, central_offset(d, 1) + 24, "<I", 100000)
    return patch(d, local_offset(d, 1) + 22, "<I", 100000)


CORRUPT = {name[len("corrupt_"):]: f for name, f in globals().items() if name.startswith("corrupt_")} | FIELD_VARIANTS


def make(kind, out):
    if kind == "mixed":
        mixed(out)
    elif kind == "descriptors":
        descriptors(out)
    elif kind.startswith("comment:"):
        with_comment(out, int(kind.split(":")[1]))
    elif kind == "emptycomment":
        empty_with_comment(out)
    elif kind.startswith("many:"):
        many(out, int(kind.split(":")[1]))
    elif kind == "forcezip64":
        force_zip64(out)
    elif kind == "zip64extra":
        zip64_extra(out)
    elif kind == "locator":
        zip64_locator(out)
    elif kind.startswith("stray:"):
        open(out, "wb").write(stray_bytes(base_archive(), int(kind.split(":")[1])))
    elif kind == "base":
        open(out, "wb").write(base_archive())
    elif kind in CORRUPT:
        open(out, "wb").write(CORRUPT[kind](base_archive()))
    else:
        raise SystemExit(f"unknown kind {kind}")


def list_members(path):
    with zipfile.ZipFile(path) as z:
        for zi in z.infolist():
            data = z.read(zi)
            print(zi.filename.encode("utf-8" if zi.flag_bits & 0x800 else "cp437").hex() or "-",
                  zi.file_size, zi.compress_size, zlib.crc32(data))


# ---- minimal ELF files ----

def elf(cls, payload, pad=0, broken=None):
    names = b"\0.shstrtab\0.zip\0.pad\0"
    is64 = cls == 64
    ehsize, shentsize = (64, 64) if is64 else (52, 40)
    body = bytearray(b"\0" * ehsize)
    strtab_off = len(body)
    body += names
    zip_off = len(body)
    body += payload
    pad_off = len(body)
    body += b"\0" * pad
    while len(body) % 8:
        body += b"\0"
    shoff = len(body)
    sections = [(0, 0, 0, 0), (1, 3, strtab_off, len(names)), (11, 1, zip_off, len(payload)),
                (16, 1, pad_off, pad)]
    shstrndx = 1
    if broken == "shentsize":
        shentsize = 32 if is64 else 20
    if broken == "shstrndx":
        shstrndx = 4
    if broken == "shname":
        sections[2] = (200, 1, zip_off, len(payload))
    if broken == "zipbeyond":
        sections[2] = (11, 1, zip_off, len(payload) + 1000000)
    if broken == "strtabbeyond":
        sections[1] = (1, 3, strtab_off, 1 << 40)
    if broken == "noname":
        sections[2] = (14, 1, zip_off, len(payload))   # "p" of ".zip": no ".zip" section
    table = bytearray()
    for name, kind, off, size in sections:
        if is64:
            table += struct.pack("<IIQQQQIIQQ", name, kind, 0, 0, off, size, 0, 0, 1, 0)
        else:
            table += struct.pack("<IIIIIIIIII", name, kind, 0, 0, off, size, 0, 0, 1, 0)
    count = len(sections)
    if broken == "tablebeyond":
        count = 0xFF00
    ident = b"\x7fELF" + bytes([2 if is64 else 1, 1, 1]) + b"\0" * 9
    if is64:
        header = ident + struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, 0, 0, shoff, 0, ehsize, 0, 0, shentsize,
                                     count, shstrndx)
    else:
        header = ident + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0, 0, shoff, 0, ehsize, 0, 0, shentsize,
                                     count, shstrndx)
    body[: len(header)] = header
    return bytes(body + table)


def main(argv):
    if argv[0] == "make":
        for kind, out in zip(argv[1::2], argv[2::2]):
            make(kind, out)
    elif argv[0] == "list":
        try:
            list_members(argv[1])
        except zipfile.BadZipFile as refusal:
            print(f"refused: {refusal}")
            sys.exit(1)
    elif argv[0] == "elf":
        pad = int(argv[4]) if len(argv) > 4 else 0
        open(argv[3], "wb").write(elf(int(argv[1]), open(argv[2], "rb").read(), pad))
    elif argv[0] == "pack":
        with zipfile.ZipFile(argv[1], "w") as z:
            for item in argv[2:]:
                name, _, path = item.partition("=")
                z.writestr(info(name, zipfile.ZIP_DEFLATED), open(path, "rb").read())
    elif argv[0] == "growing":
        growing(argv[1], argv[2:])
    elif argv[0] == "badelf":
        open(argv[3], "wb").write(elf(64, open(argv[2], "rb").read(), 100000, argv[1]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
