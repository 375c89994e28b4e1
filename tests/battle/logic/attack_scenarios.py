#!/usr/bin/env python3
"""Hand check of the attack scenarios' generator lines (written apart from
the engine): xorshift32 (13, 17, 5), a chance as two 31-bit outputs
(g1 + g2 * 2^31) / 2^62 below p, a warm-up step where the rules take one.
Prints the states and verdicts the scenarios state by hand."""

M = 0xFFFFFFFF


def step(x):
    x ^= (x << 13) & M
    x ^= x >> 17
    x ^= (x << 5) & M
    return x


def chance(x, p):
    if p >= 1:
        return True, x
    if p <= 0:
        return False, x
    x1 = step(x)
    x2 = step(x1)
    u = ((x1 >> 1) + (x2 >> 1) * 2.0 ** 31) / 2.0 ** 62
    return u < p, x2


def below(x, n):
    """A uniform integer in [0, n) from 31-bit outputs, by rejection."""
    m = 0x7FFFFFFF
    while True:
        x = step(x)
        r = x >> 1
        if r // n < m // n or m % n == n - 1:
            return r % n, x


def attack_basic():
    crit, guard = 20, 11
    out = []
    # E: critical 0.3, then the guard's 0.2 chance. The row is a basic
    # attack: byte 84 bit 0x80 (flags G) also takes the warm-up step away.
    c, crit = chance(crit, 0.3)
    g, guard = chance(guard, 0.2)
    out.append(f"E critical {int(c)} guarded {int(g)}")
    # F: the same draws.
    c, crit = chance(crit, 0.3)
    g, guard = chance(guard, 0.2)
    out.append(f"F critical {int(c)} guarded {int(g)}")
    # The crate: a critical hit skips the guard test.
    c, crit = chance(crit, 0.3)
    out.append(f"C critical {int(c)}")
    out.append(f"critical {crit} guard {guard}")
    return out


def attack_area_conditions():
    crit, guard = 20, 6
    out = []
    # Three targets of the first use, then A again: a 0.25 critical chance
    # each; a hit that is not critical takes the guard's warm-up step (no
    # guard percentage and no kind-21 rows: the chance 0 draws nothing).
    for name in ["A", "B", "C", "A again"]:
        c, crit = chance(crit, 0.25)
        if not c:
            guard = step(guard)
        out.append(f"{name} critical {int(c)}")
    out.append(f"critical {crit} guard {guard}")
    return out


if __name__ == "__main__":
    for line in attack_basic():
        print("attack_basic:", line)
    for line in attack_area_conditions():
        print("attack_area_conditions:", line)
