#!/usr/bin/env python3
"""Writes the demo's title data into demo/src/pak/data/: the scramble code
(title_code.dat, 4 bytes), the gallery items (title_names.dat, 64-byte
zero-padded records, parts joined by "+", a "*" part needs no flag) and the
page counts of the title modes (title_pages.dat, little-endian int32 each).
Run it again after changing it."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "data")

CODE = 0x5EED7175
ITEMS = ["ev_meadow+ev_river", "ev_tower+*ev_blank+ev_roof", "ev_night", "bg_night", "s_ysmo_01_idle"]
PAGES = [2, 1]


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "title_code.dat"), "wb") as f:
        f.write(struct.pack("<I", CODE))
    with open(os.path.join(OUT, "title_names.dat"), "wb") as f:
        for item in ITEMS:
            raw = item.encode("ascii")
            assert len(raw) < 64, item
            f.write(raw + b"\0" * (64 - len(raw)))
    with open(os.path.join(OUT, "title_pages.dat"), "wb") as f:
        f.write(b"".join(struct.pack("<i", p) for p in PAGES))


if __name__ == "__main__":
    main()
