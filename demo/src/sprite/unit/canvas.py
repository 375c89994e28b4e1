"""The canvas the demo's unit sprite sheets are painted on: n frames of
fw x fh side by side, transparent at first, a few shapes to paint with and
the PNG writer (8-bit RGBA)."""
import struct
import zlib


class Canvas:
    def __init__(self, fw, fh, n):
        self.fw, self.fh = fw, fh
        self.w, self.h = fw * n, fh
        self.px = [[(0, 0, 0, 0)] * self.w for _ in range(fh)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def disc(self, ox, cx, cy, r, c, ry=None):
        """A filled ellipse (a circle without ry) in the frame at ox."""
        ry = r if ry is None else ry
        for y in range(self.fh):
            for x in range(self.fw):
                if ((x + 0.5 - cx) / r) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1.0:
                    self.put(ox + x, y, c)

    def painted(self, x, y):
        return 0 <= x < self.w and 0 <= y < self.h and self.px[y][x][3] != 0

    def limb(self, ox, points, c):
        """Paints the frame's points in order up to the first one already
        painted: an arm drawn from its hand towards the body stops where it
        meets it."""
        for x, y in points:
            if self.painted(ox + x, y):
                return
            self.put(ox + x, y, c)

    def cross(self, x, y, c):
        for d in (-1, 0, 1):
            self.put(x + d, y + d, c)
            self.put(x + d, y - d, c)

    def save(self, path):
        raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)) + \
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as out:
            out.write(png)
