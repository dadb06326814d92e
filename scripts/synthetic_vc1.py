"""VC-1 advanced profile framing with made-up picture data (no VC-1 encoder exists here), 640x360
at 24000/1001, four GOPs of I P B B ... in decode order; written to standard output."""
import sys

out = bytearray()
bits = []


def put(value, count):
    bits.extend((value >> i) & 1 for i in range(count - 1, -1, -1))


def flush():
    bits.append(1)  # stop bit, then zeros to the byte
    while len(bits) % 8:
        bits.append(0)
    for i in range(0, len(bits), 8):
        byte = 0
        for b in bits[i:i + 8]:
            byte = (byte << 1) | b
        out.append(byte)
    bits.clear()


for _ in range(4):
    out += b"\0\0\1\x0f"
    for v, n in ((3, 2), (2, 3), (1, 2), (0, 3), (0, 5), (0, 1), (640 // 2 - 1, 12),
                 (360 // 2 - 1, 12), (0, 1), (0, 1), (0, 1), (0, 1), (1, 1), (0, 1),
                 (1, 1), (639, 14), (359, 14), (0, 1), (1, 1), (0, 1), (1, 8), (2, 4),
                 (0, 1), (0, 1)):
        put(v, n)
    flush()
    out += b"\0\0\1\x0e\x40\x00\x00"
    for t in "IPBBPBBPBBPBB":
        out += b"\0\0\1\x0d"
        if t == "I":
            put(6, 3)
        elif t == "P":
            put(0, 1)
        else:
            put(2, 2)
        put(0x55, 8)
        flush()
        out += b"\x55" * 300
out += b"\0\0\1\x0a"
sys.stdout.buffer.write(out)
