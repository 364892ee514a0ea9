"""Independent GUID oracle: Python's uuid.

"check <hex of the 16 bytes in memory> <text>": prints "ok" when the text is the upper-case text of
UUID(bytes_le=...) and the GUID is an RFC 4122 version 4 one, else a line saying what differs.
"make <n>": prints n texts of uuid4(), in lower case, each followed by the hex of its bytes_le.
"""
import sys
import uuid

for line in sys.stdin:
    words = line.split()
    if words[0] == "check":
        u = uuid.UUID(bytes_le=bytes.fromhex(words[1]))
        if str(u).upper() != words[2]:
            print("text", str(u).upper())
        elif u.version != 4 or u.variant != uuid.RFC_4122:
            print("version", u.version, u.variant)
        else:
            print("ok")
    elif words[0] == "make":
        for _ in range(int(words[1])):
            u = uuid.uuid4()
            print(str(u), u.bytes_le.hex())
