#!/usr/bin/env python3
"""Expected numbers of tests/battle/unit_*_test.cpp, computed from the
formulas alone (never from the code under test). Run: python3 unit_numbers.py"""

M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF


def rotl32(v, n):
    n %= 32
    return ((v << n) | (v >> (32 - n))) & M32 if n else v


def xs64(x):
    x ^= (x << 13) & M64
    x ^= x >> 7
    x ^= (x << 17) & M64
    return x


def steps(x, n):
    for _ in range(n):
        x = xs64(x)
    return x


def unit_seeds(uid, words):
    q = uid // 7
    high = rotl32(words[q % 4], q % 32)
    low = rotl32(words[uid % 4], uid % 31)
    if high == 0 and low == 0:
        return 0x0139408DCBBF7A44
    return (high << 32) | low


WORDS = [0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978]
print("seeds of 0x20000001..0x20000003 from", [hex(w) for w in WORDS])
for uid in (0x20000001, 0x20000002, 0x20000003):
    print(f"  {uid:#x}: {unit_seeds(uid, WORDS):#018x}")
print(f"  zero words: {unit_seeds(0x20000001, [0, 0, 0, 0]):#018x}")

S = unit_seeds(0x20000001, WORDS)
print("ai seeds (0, 1, 2, 3 steps):", [f"{steps(S, n):#018x}" for n in range(4)])

for t in (0, 1234):
    adv = [steps(S, t % m) for m in (13, 19, 23, 29)]
    print(f"restore at t={t}: seeds all {S:#018x} ->", [f"{a:#018x}" for a in adv],
          f"extra -> {steps(S, t % 11):#018x}")

ids = [0x100, 0x101, 0x103]
n = xs64(S)
print(f"disguise over {[hex(i) for i in ids]}: state {n:#018x} index {n % len(ids)} id {ids[n % len(ids)]:#x}")

# capture_chance: n 4, rates 0.1 -> 0.4, full factor 0.5, pinch 1.0, d 0.2,
# count 2, life ratio 0.6
import struct


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


first, last, full, pinch = f32(0.1), f32(0.4), f32(0.5), f32(1.0)
t = (2 - 1) / (4 - 1)
base = first + (last - first) * t
d = 0.2
s = 1 - d
factor = f32(pinch + f32(full - pinch) * (0.6 - d) / s)
print(f"capture chance: {factor * base!r}")
