"""Independent file-status oracle: Python's os.lstat, os.major and os.minor.

For each path argument (hex-encoded bytes, so that any name survives the shell) prints one line:
"<inode> <st_rdev major> <st_rdev minor> <nlink> <mode> <uid> <gid> <size> <blocks * 512> <mtime ms>",
or "missing" when lstat fails. The path "names:<hex dir>" prints the directory's entries instead, one
hex-encoded name a line, sorted.
"""
import os
import sys

for word in sys.argv[1:]:
    if word.startswith("names:"):
        for name in sorted(os.listdir(bytes.fromhex(word[6:]))):
            print(name.hex())
        continue
    try:
        s = os.lstat(bytes.fromhex(word))
    except OSError:
        print("missing")
        continue
    print(s.st_ino, os.major(s.st_rdev), os.minor(s.st_rdev), s.st_nlink, s.st_mode, s.st_uid, s.st_gid,
          s.st_size, s.st_blocks * 512, s.st_mtime_ns // 1000000)
