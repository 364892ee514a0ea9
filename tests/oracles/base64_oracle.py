"""Base64 oracle: "encode" turns each hex line of stdin into its base64 text; "decode" turns each text line
into the hex of its strict decoding (standard alphabet, padding required) or ERR."""
import base64
import binascii
import sys

mode = sys.argv[1]
for line in sys.stdin.read().split("\n")[:-1]:
    if mode == "encode":
        print(base64.b64encode(bytes.fromhex(line)).decode("ascii"))
    else:
        try:
            print("=" + base64.b64decode(line.encode("latin-1"), validate=True).hex())
        except (binascii.Error, ValueError):
            print("ERR")
