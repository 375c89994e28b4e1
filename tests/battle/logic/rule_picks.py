#!/usr/bin/env python3
"""Expected random picks of the target search, computed from the published
xorshift formulas (independent of the engine in vlib/rng.h).

- The one-cell pick of area kinds 0x220000F6/F7: a xorshift64 (13, 7, 17)
  engine from the standard seed 0x0139408DCBBF7A44, advanced 4 steps, then
  one uniform index below n: draw r = the low 32 bits of the next state,
  accepted when r // n < 0xFFFFFFFF // n or 0xFFFFFFFF % n == n - 1; the
  index is r % n.
- The aim-cell tie: one xorshift128 (11, 8, 19) output from the seed
  (11, 22, 33, 44), modulo the number of tied cells.
"""

M64 = (1 << 64) - 1
M32 = (1 << 32) - 1


def xs64(x):
    x ^= (x << 13) & M64
    x ^= x >> 7
    x ^= (x << 17) & M64
    return x


def pick(n, seed=0x0139408DCBBF7A44):
    x = seed
    for _ in range(4):
        x = xs64(x)
    while True:
        x = xs64(x)
        r = x & M32
        if r // n < M32 // n or M32 % n == n - 1:
            return r % n


def xs128(x, y, z, w):
    t = (x ^ (x << 11)) & M32
    x, y, z = y, z, w
    w = (w ^ (w >> 19) ^ (t ^ (t >> 8))) & M32
    return w


if __name__ == "__main__":
    for n in range(2, 8):
        print("pick", n, pick(n))
    print("tie draw", xs128(11, 22, 33, 44), "index of 4:", xs128(11, 22, 33, 44) % 4)
