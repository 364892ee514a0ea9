"""Independent UTF-8/UTF-16 oracle: Python's codecs with surrogatepass.

Each input line is "16 <hex of UTF-16LE bytes>" or "8 <hex of UTF-8 bytes>". For each line one output line:
"ok <hex>" with the conversion to the other form (UTF-8 bytes, or UTF-16LE bytes), or "invalid".
"""
import sys

for line in sys.stdin:
    kind, _, data = line.strip().partition(" ")
    raw = bytes.fromhex(data)
    try:
        if kind == "16":
            out = raw.decode("utf-16-le", "surrogatepass").encode("utf-8", "surrogatepass")
        else:
            out = raw.decode("utf-8", "surrogatepass").encode("utf-16-le", "surrogatepass")
        print("ok", out.hex())
    except UnicodeError:
        print("invalid")
