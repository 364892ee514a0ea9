"""Independent tree oracle for backup and restore: Python's os.lstat, os.readlink, os.listxattr and
os.lseek(SEEK_DATA/SEEK_HOLE).

Usage: tree_attributes.py <root>. Prints one line per entry below root, sorted by relative path:
"<path> <type> <mode octal> <uid> <gid> <size> <mtime ms or -> <link target or -> <xattrs> <data map>".
Directory and link times are left out (a restore sets neither); xattrs are name=hex pairs of regular files;
the data map lists the data extents of a regular file as start-end pairs, or "dense" when the file system
does not report holes.
"""
import os
import stat
import sys


def data_map(path, size):
    if size == 0:
        return "empty"
    fd = os.open(path, os.O_RDONLY)
    try:
        extents = []
        offset = 0
        while offset < size:
            try:
                start = os.lseek(fd, offset, os.SEEK_DATA)
            except OSError:
                break
            end = os.lseek(fd, start, os.SEEK_HOLE)
            extents.append("%d-%d" % (start, end))
            offset = end
        return ",".join(extents) or "hole"
    finally:
        os.close(fd)


def describe(root, rel):
    path = os.path.join(root, rel)
    s = os.lstat(path)
    kind = {stat.S_IFREG: "file", stat.S_IFDIR: "dir", stat.S_IFLNK: "link", stat.S_IFIFO: "fifo",
            stat.S_IFCHR: "chr", stat.S_IFBLK: "blk", stat.S_IFSOCK: "sock"}[stat.S_IFMT(s.st_mode)]
    mtime = str(s.st_mtime_ns // 1000000) if kind not in ("dir", "link") else "-"
    target = os.readlink(path) if kind == "link" else "-"
    xattrs = "-"
    extents = "-"
    if kind == "file":
        names = sorted(os.listxattr(path, follow_symlinks=False))
        xattrs = ";".join("%s=%s" % (n, os.getxattr(path, n, follow_symlinks=False).hex()) for n in names) or "-"
        extents = data_map(path, s.st_size)
    size = s.st_size if kind != "dir" else 0
    return "%s %s %o %d %d %d %s %s %s %s" % (rel, kind, stat.S_IMODE(s.st_mode), s.st_uid, s.st_gid, size,
                                            mtime, target, xattrs, extents)


root = sys.argv[1]
lines = []
for directory, dirs, files in os.walk(root):
    for name in dirs + files:
        lines.append(describe(root, os.path.relpath(os.path.join(directory, name), root)))
for line in sorted(lines):
    print(line)
