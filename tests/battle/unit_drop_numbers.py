#!/usr/bin/env python3
"""The drop roll's expected values for tests/battle/unit/unit_kinds_test.cpp,
derived from the published xorshift64 formula (shifts 13, 7, 17): one
chance of 0.5 on the battle's item generator, then on success a pick by
weight over (1.0 -> 0x300, 3.0 -> 0x301). A uniform real is
(g1 + g2 * 2^32) / 2^64 from two outputs, each the low 32 bits of the new
state. Prints: seed, item id (0 none), the generator's state after."""

M = (1 << 64) - 1


def step(x):
    x ^= (x << 13) & M
    x ^= x >> 7
    x ^= (x << 17) & M
    return x


def unit(x):
    x = step(x)
    g1 = x & 0xFFFFFFFF
    x = step(x)
    g2 = x & 0xFFFFFFFF
    return x, (g1 + g2 * 2.0**32) / 2.0**64


def roll(seed):
    x, u = unit(seed)
    if not (0.5 > u):
        return 0, x
    x, u2 = unit(x)
    v = u2 * 4.0
    return (0x300 if 1.0 >= v else 0x301), x


for seed in (1, 0x0123456789ABCDEF, 0x9E3779B97F4A7C15, 0x10):
    item, after = roll(seed)
    print(f"{{0x{seed:016X}ull, 0x{item:X}, 0x{after:016X}ull}},")
