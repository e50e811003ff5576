#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the book's diagrams (docs/figures/*.svg) from the numbers the code uses.

usage: tools/diagrams.py [OUTDIR]   (default: docs/figures beside this script's tree)

Each diagram is a function that returns its SVG text; nothing is read from a build, so the
pictures change only when this file does.
"""
import math
import os
import sys

INK, FAINT, ACCENT, SECOND, LIGHT = "#222", "#999", "#c8102e", "#1f5fbf", "#f4f1e8"
FONT = "font-family='DejaVu Sans Mono, monospace'"


def esc(s):
    return str(s).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Svg:
    def __init__(self, w, h, title):
        self.w, self.h, self.parts = w, h, [f"<title>{esc(title)}</title>"]
        self.parts.append(f"<rect width='{w}' height='{h}' fill='white'/>")

    def text(self, x, y, s, size=13, anchor="start", fill=INK, weight="normal"):
        self.parts.append(f"<text x='{x:.1f}' y='{y:.1f}' font-size='{size}' text-anchor='{anchor}' "
                          f"fill='{fill}' font-weight='{weight}' {FONT}>{esc(s)}</text>")

    def rect(self, x, y, w, h, fill="none", stroke=INK, width=1.2, dash=None):
        d = f" stroke-dasharray='{dash}'" if dash else ""
        self.parts.append(f"<rect x='{x:.1f}' y='{y:.1f}' width='{w:.1f}' height='{h:.1f}' fill='{fill}' "
                          f"stroke='{stroke}' stroke-width='{width}'{d}/>")

    def line(self, x1, y1, x2, y2, stroke=INK, width=1.2, arrow=False, dash=None):
        a = " marker-end='url(#arrow)'" if arrow else ""
        d = f" stroke-dasharray='{dash}'" if dash else ""
        self.parts.append(f"<line x1='{x1:.1f}' y1='{y1:.1f}' x2='{x2:.1f}' y2='{y2:.1f}' stroke='{stroke}' "
                          f"stroke-width='{width}'{a}{d}/>")

    def poly(self, points, fill="none", stroke=INK, width=1.2):
        p = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
        self.parts.append(f"<polygon points='{p}' fill='{fill}' stroke='{stroke}' stroke-width='{width}'/>")

    def dot(self, x, y, r=3, fill=INK):
        self.parts.append(f"<circle cx='{x:.1f}' cy='{y:.1f}' r='{r}' fill='{fill}'/>")

    def cells(self, x, y, labels, w=46, h=26, fills=None, size=12):
        """A row of byte or bit boxes with their labels inside."""
        for i, label in enumerate(labels):
            fill = fills[i] if fills else "none"
            self.rect(x + i * w, y, w, h, fill=fill)
            self.text(x + i * w + w / 2, y + h / 2 + 4, label, size, "middle")

    def svg(self):
        head = (f"<svg xmlns='http://www.w3.org/2000/svg' width='{self.w}' height='{self.h}' "
                f"viewBox='0 0 {self.w} {self.h}'>"
                "<defs><marker id='arrow' viewBox='0 0 10 10' refX='9' refY='5' markerWidth='7' "
                "markerHeight='7' orient='auto-start-reverse'><path d='M0,0 L10,5 L0,10 z' fill='#222'/>"
                "</marker></defs>")
        return "<!-- SPDX-License-Identifier: MIT -->\n" + head + "\n".join(self.parts) + "</svg>\n"


def rotozoom():
    s = Svg(640, 400, "Rotozoom: where the screen's rows lie in the texture")
    s.text(20, 24, "The texture plane (row down, column across, 8.8 fixed point, wrapping at 256)", 13)
    a, b = 0.55, 0.85  # one pixel's step (row, column), scaled for the picture
    ox, oy = 300, 70
    def at(r, c):  # texture (row, column) to the drawing
        return ox + c, oy + r
    rows = [0, 1, 2, 3]
    for k in range(0, 200, 40):  # a few screen rows, each a line of 320 steps
        r0, c0 = k * b * 0.8, -k * a * 0.8
        x1, y1 = at(r0, c0)
        x2, y2 = at(r0 + 320 * a * 0.55, c0 + 320 * b * 0.55)
        s.line(x1, y1, x2, y2, stroke=SECOND if k else ACCENT, width=2 if k == 0 else 1)
        s.dot(x1, y1, 3, ACCENT if k == 0 else SECOND)
    x0, y0 = at(0, 0)
    s.line(x0, y0, x0 + 90 * b, y0 + 90 * a, stroke=INK, width=2, arrow=True)
    s.text(x0 + 90 * b + 6, y0 + 90 * a - 6, "step along a row: (a, b)", 12)
    s.line(x0, y0, x0 - 60 * a, y0 + 60 * b, stroke=INK, width=2, arrow=True)
    s.text(x0 - 60 * a - 130, y0 + 60 * b + 18, "row to row: (b, -a)", 12)
    s.text(x0 + 8, y0 - 8, "row 0 starts at u = -160a, v = -160a + 20", 12, fill=ACCENT)
    s.text(20, 330, "a = ZoomSin[angle] = 4i sin i, b = ZoomCos[angle] = 4i cos i (8.8: 256 = one texel)", 12)
    s.text(20, 350, "row r starts at  u = -160a + r b + 10 ZoomSin[r]      (texture row)", 12)
    s.text(20, 368, "                 v = -r a + (-160a + r b) + 10 ZoomCos[r] + 20   (column: the row base", 12)
    s.text(20, 386, "                 added again, a shear; the ZoomSin/ZoomCos terms make the rows wave)", 12)
    return s.svg()


def voxel():
    s = Svg(720, 330, "Voxel landscape: the projection and the fan of samples")
    s.text(20, 22, "Side view: one sample i rows ahead", 13, weight="bold")
    gx, gy = 40, 250
    s.line(gx, gy, 380, gy, stroke=FAINT)
    ex, ey = gx + 10, gy - 150
    s.dot(ex, ey, 4, ACCENT)
    s.text(ex + 6, ey - 8, "eye: EyeHeight = 100 + ground", 12, fill=ACCENT)
    sx = gx + 70
    s.line(sx, gy - 200, sx, gy + 10, stroke=SECOND, width=2)
    s.text(sx + 4, gy - 190, "screen", 12, fill=SECOND)
    hx, hh = gx + 300, 90
    s.rect(hx - 8, gy - hh, 16, hh, fill="#7a9a3a", stroke="none")
    s.text(hx - 40, gy - hh - 8, "sample height h", 12)
    s.line(ex, ey, hx, gy - hh, stroke=INK, arrow=False, dash="4 3")
    s.line(ex, ey, 380, ey, stroke=FAINT, dash="2 3")
    s.text(300, ey - 4, "horizon: row 100", 11, fill=FAINT)
    yy = ey + (gy - hh - ey) * (sx - ex) / (hx - ex)
    s.dot(sx, yy, 3, INK)
    s.text(gx - 20, gy + 30, "sy = 100 + (EyeHeight - h) * 30 / (2i + 1)", 12)
    s.text(gx - 20, gy + 48, "sx = 160 + j * 360 / (2i + 1); a bar of w + 1 columns, w = 300/(2i+1) + 4", 12)
    s.text(gx - 20, gy + 66, "(2i + 1 stands for the distance: the fan's row i is 2i + 1 samples wide)", 12)
    s.text(420, 22, "Top view: the fan (rows 0..4 of 61)", 13, weight="bold")
    cx, cy, step = 560, 240, 38
    s.dot(cx, cy + 14, 4, ACCENT)
    for i in range(5):
        for j in range(-i, i + 1):
            s.rect(cx + j * step * 0.45 - 5, cy - i * step - 5, 10, 10, fill=SECOND if j == 0 else "#9db6e0",
                   stroke="none")
    s.line(cx, cy + 14, cx - 5 * step * 0.45 * 1.0, cy - 4.6 * step, stroke=FAINT, dash="3 3")
    s.line(cx, cy + 14, cx + 5 * step * 0.45 * 1.0, cy - 4.6 * step, stroke=FAINT, dash="3 3")
    s.text(440, 290, "row i: j = -i..i, offset (i ahead, j across) turned by the", 12)
    s.text(440, 306, "view's angle; a whole cell per step: about 45 degrees each side", 12)
    return s.svg()


def texel_index():
    s = Svg(860, 250, "The quad filler's texel index")
    s.text(20, 24, "R and C in 7 fraction bits (127 texels = 16,256); the texel is row R div 128, column C div 128", 12)
    bits = [str(b) for b in range(15, -1, -1)]
    x = 150
    s.text(20, 62, "R", 14, weight="bold")
    fills = [LIGHT] * 2 + ["#f6c9cf"] * 7 + ["#eeeeee"] * 7
    s.cells(x, 44, ["r6", "r5", "r4", "r3", "r2", "r1", "r0"][:0] + [""] * 2 + [f"r{k}" for k in range(6, -1, -1)]
            + ["f"] * 7, w=30, fills=fills)
    s.text(20, 112, "C", 14, weight="bold")
    fills = [LIGHT] * 2 + ["#c9d8f6"] * 7 + ["#eeeeee"] * 7
    s.cells(x, 94, [""] * 2 + [f"c{k}" for k in range(6, -1, -1)] + ["f"] * 7, w=30, fills=fills)
    s.text(20, 172, "index", 14, weight="bold")
    fills = [LIGHT] * 2 + ["#f6c9cf"] * 7 + ["#c9d8f6"] * 7
    s.cells(x, 154, ["0", "0"] + [f"r{k}" for k in range(6, -1, -1)] + [f"c{k}" for k in range(6, -1, -1)], w=30,
            fills=fills)
    s.text(x + 16 * 30 + 10, 62, "R & ~127 keeps r6..r0 where they are: row * 128", 11)
    s.text(x + 16 * 30 + 10, 112, "C >> 7 drops the fraction", 11)
    s.text(x + 16 * 30 + 10, 172, "OR: row * 128 + column", 11)
    for i, b in enumerate(bits):
        s.text(x + i * 30 + 15, 200, b, 10, "middle", FAINT)
    s.text(20, 230, "One AND, one shift, one OR per pixel, and no multiply: the texture is 128 wide.", 12)
    return s.svg()


def quad_edges():
    s = Svg(640, 330, "The quad filler's edge tables")
    p = [(150, 60), (430, 100), (380, 260), (110, 220)]
    s.poly(p, fill="#f3ecd6")
    names = ["P1 (0,0)", "P2 (127,0)", "P3 (127,127)", "P4 (0,127)"]
    offs = [(-60, -10), (8, -8), (8, 18), (-90, 18)]
    for (x, y), n, (dx, dy) in zip(p, names, offs):
        s.dot(x, y, 4)
        s.text(x + dx, y + dy, n, 12)
    for t in range(4):
        (xa, ya), (xb, yb) = p[t], p[(t + 1) % 4]
        climbs = yb < ya
        s.line(xa, ya, xb, yb, stroke=ACCENT if climbs else SECOND, width=3, arrow=True)
    y = 170
    def x_on(a, b, y):
        (xa, ya), (xb, yb) = a, b
        return xa + (xb - xa) * (y - ya) / (yb - ya)
    xl, xr = x_on(p[3], p[0], y), x_on(p[1], p[2], y)
    s.line(xl, y, xr, y, stroke=INK, width=2, dash="6 3")
    s.text(xl - 8, y - 6, "LeftEdges[y]", 12, "end", ACCENT)
    s.text(xr + 8, y - 6, "RightEdges[y]", 12, "start", SECOND)
    s.text(20, 296, "Edges that climb (red) are traced into LeftEdges, those that descend or lie level (blue) into", 12)
    s.text(20, 314, "RightEdges: x, texture row and column per row (7 fraction bits); then each row is filled left to right.", 12)
    return s.svg()


def pcx():
    s = Svg(700, 250, "The picture file: PCX run-length data and its palette")
    s.text(20, 24, "The file, 18,851 bytes", 13, weight="bold")
    total, x0, width = 18851, 20, 660
    def px(n):
        return x0 + width * n / total
    s.rect(px(0), 40, px(128) - px(0), 30, fill="#dddddd")
    s.rect(px(128), 40, px(18082) - px(128), 30, fill="#f3ecd6")
    s.rect(px(18082), 40, px(18083) - px(18082), 30, fill=ACCENT)
    s.rect(px(18083), 40, px(18851) - px(18083), 30, fill="#c9d8f6")
    s.text(px(0), 88, "0: 128-byte header (skipped)", 11)
    s.text(px(3000), 60, "pixel data, row by row, 320 pixels a row", 11)
    s.text(px(18851), 88, "18,083: 768 palette bytes (8-bit)", 11, "end")
    s.text(px(18851), 104, "18,082: the 0Ch marker", 11, "end", ACCENT)
    s.text(20, 140, "Each byte b of the pixel data:", 13, weight="bold")
    s.cells(20, 152, ["1", "1", "n5", "n4", "n3", "n2", "n1", "n0"], w=32, fills=[ACCENT] * 2 + [LIGHT] * 6)
    s.text(290, 170, "b >= C0h: a run of (b & 3Fh) pixels of the next byte's colour", 12)
    s.cells(20, 190, ["", "", "", "", "", "", "", ""], w=32)
    s.rect(20, 190, 64, 26, fill=LIGHT)
    s.text(52, 207, "not 11", 11, "middle")
    s.text(290, 208, "b < C0h: the byte is one pixel; a run never crosses a row", 12)
    s.text(20, 240, "So a colour of C0h or more always takes two bytes (a run of 1); the DAC gets each component >> 2.", 12)
    return s.svg()


def bitwalk():
    s = Svg(700, 300, "One-bit bitmaps and the 8 x 8 font")
    s.text(20, 22, "BitWalk: down each column, MSB first", 13, weight="bold")
    cols, rows, size = 6, 10, 22
    x0, y0 = 30, 40
    n = 0
    for c in range(cols):
        for r in range(rows):
            s.rect(x0 + c * size, y0 + r * size, size, size, fill=LIGHT if (n // 8) % 2 else "#c9d8f6",
                   stroke=FAINT, width=0.6)
            s.text(x0 + c * size + size / 2, y0 + r * size + 15, str(n), 9, "middle")
            n += 1
    s.line(x0 + 9, y0 + 4, x0 + 9, y0 + rows * size - 4, stroke=ACCENT, arrow=True)
    s.text(x0, y0 + rows * size + 20, "walk step n (shaded by byte): bit 7 - n mod 8", 11)
    s.text(x0, y0 + rows * size + 36, "of byte n div 8; bytes counted in groups of 40", 11)
    s.text(380, 22, "An 8 x 8 glyph (one like A): byte r is row r, bit 7 leftmost", 12, weight="bold")
    glyph = [0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00]  # "A"
    gx, gy, g = 400, 40, 22
    for r, byte in enumerate(glyph):
        for b in range(8):
            on = byte & (0x80 >> b)
            s.rect(gx + b * g, gy + r * g, g, g, fill=INK if on else "white", stroke=FAINT, width=0.6)
        s.text(gx + 8 * g + 8, gy + r * g + 15, f"{byte:02X}h", 11)
    s.text(380, gy + 8 * g + 22, "DrawText8: character i (from 1) lands at x + 8i, row y + r,", 11)
    s.text(380, gy + 8 * g + 38, "rows 1..198 and columns 1..318 only", 11)
    return s.svg()


def descriptor():
    s = Svg(700, 210, "Flat real mode: the data descriptor")
    s.text(20, 24, "GDT entry 1 (selector 08h), the 8 bytes as the table holds them", 13, weight="bold")
    labels = ["FF", "FF", "00", "00", "00", "92", "CF", "FF"]
    s.cells(40, 40, labels, w=70, h=32, fills=["#f6c9cf"] * 2 + ["#c9d8f6"] * 3 + [LIGHT, "#f6c9cf", "#c9d8f6"])
    for i in range(8):
        s.text(40 + i * 70 + 35, 90, f"byte {i}", 10, "middle", FAINT)
    s.text(40, 120, "limit 15..0 = FFFFh, limit 19..16 = Fh (low half of byte 6), G = 1: 4 KB units -> 4 GB", 12,
           fill=ACCENT)
    s.text(40, 140, "base 23..0 = 0, base 31..24 = FFh (byte 7); 92h: present, ring 0, data, writable", 12,
           fill=SECOND)
    s.text(40, 160, "Loaded in protected mode, then back in real mode the segment is loaded again with 0:", 12)
    s.text(40, 178, "the base becomes 0 x 16 = 0 and the 4 GB limit stays in the hidden part of the register.", 12)
    return s.svg()


def spotlight_vs_bump():
    s = Svg(700, 260, "The spotlight's added light beside bump mapping")
    def box(x, y, w, text, fill=LIGHT):
        s.rect(x, y, w, 34, fill=fill)
        s.text(x + w / 2, y + 22, text, 12, "middle")
    s.text(20, 24, "This demo: light added to the index", 13, weight="bold")
    box(20, 40, 150, "texture[o]")
    box(20, 96, 150, "LightMap[o + shift]")
    box(220, 96, 130, "/ divisor")
    box(400, 68, 150, "sum mod 256", fill="#f6c9cf")
    box(590, 68, 90, "palette")
    s.line(170, 57, 400, 80, arrow=True)
    s.line(170, 113, 220, 113, arrow=True)
    s.line(350, 113, 400, 92, arrow=True)
    s.line(550, 85, 590, 85, arrow=True)
    s.text(20, 160, "Bump mapping: the light looked up where the height's slope points", 13, weight="bold")
    box(20, 176, 150, "h(x+1)-h(x-1)")
    box(20, 216, 150, "h(y+1)-h(y-1)")
    box(220, 196, 170, "Light[x+dx, y+dy]")
    box(440, 196, 150, "x texture shade", fill="#c9d8f6")
    s.line(170, 193, 220, 208, arrow=True)
    s.line(170, 233, 220, 220, arrow=True)
    s.line(390, 213, 440, 213, arrow=True)
    return s.svg()


def module():
    s = Svg(720, 330, "The module file's layout")
    s.text(20, 22, "The regions, one after the other (the song: 22 orders, 8 instruments, 16 patterns)", 13,
           weight="bold")
    regions = [("header", 105, "#dddddd"), ("orders", 22, "#f6c9cf"), ("instruments 8 x 64", 512, "#c9d8f6"),
               ("patterns: 2 + L each", 900, LIGHT), ("used", 8, "#f6c9cf"), ("samples (delta-coded)", 700, "#d8ecc9")]
    x = 20
    scale = 680 / sum(r[1] for r in regions)
    for name, n, fill in regions:
        w = max(n * scale, 8)
        s.rect(x, 36, w, 30, fill=fill)
        if w > 60:
            s.text(x + 4, 56, name, 11)
        x += w
    s.text(20, 82, "0", 10)
    s.text(20 + 105 * scale, 82, "105: orders (1 byte each)", 10)
    s.text(20 + (105 + 22 + 512 + 900) * scale, 98, "used flags (1 byte each)", 10, "middle")
    s.text(20, 112, "Header fields (little-endian words)", 13, weight="bold")
    fields = [("6", "PlayerLink"), ("42", "OrderCount"), ("44", "InstrumentCount"), ("46", "PatternCount"),
              ("48", "ChannelCount"), ("50", "ModuleFlags"), ("57", "ChannelPan x 32"), ("89..104", "four slots")]
    for i, (at, name) in enumerate(fields):
        s.text(30 + (i % 4) * 170, 134 + (i // 4) * 18, f"{at}: {name}", 11)
    s.text(20, 190, "A packed channel entry", 13, weight="bold")
    s.cells(20, 202, ["0", "cmd", "note", "c4", "c3", "c2", "c1", "c0"], w=40,
            fills=[LIGHT, "#f6c9cf", "#c9d8f6"] + ["#eeeeee"] * 5, size=11)
    s.text(350, 220, "flag byte: channel 0..31, 20h note, 40h command", 11)
    s.cells(20, 240, ["b1: note x 2 + instr bit 4", "b2: instr 3..0 | cmd", "param"], w=150,
            fills=["#c9d8f6", "#c9d8f6", "#f6c9cf"], size=10)
    s.text(20, 290, "note = octave x 16 + semitone; a row ends with a 0 flag unless it holds every channel;", 11)
    s.text(20, 306, "without the pair, a command entry is flag, command, parameter.", 11)
    return s.svg()


def retrace():
    s = Svg(700, 250, "One mode 13h frame: 449 lines at 31.469 kHz")
    lines, x0, w = 449, 30, 640
    def lx(n):
        return x0 + w * n / lines
    s.rect(lx(0), 40, lx(400) - lx(0), 30, fill="#c9d8f6")
    s.rect(lx(400), 40, lx(412) - lx(400), 30, fill="#eeeeee")
    s.rect(lx(412), 40, lx(414) - lx(412), 30, fill=ACCENT)
    s.rect(lx(414), 40, lx(449) - lx(414), 30, fill="#eeeeee")
    s.text(lx(0), 32, "0: the beam draws 400 lines (200 rows, each twice)", 11)
    s.text(lx(412), 92, "412-413: retrace (bit 3 of 3DAh)", 11, "middle", ACCENT)
    s.text(lx(449), 112, "414-448: 35 lines (1.1 ms) before line 0 again", 11, "end")
    s.text(20, 150, "A real VGA: the beam reads memory and the DAC as it goes. Written after WaitRetrace returns", 12)
    s.text(20, 168, "(line 414), the palette lands in the blank lines before the top; drawing races the beam.", 12)
    s.text(20, 196, "Our VGA: at line 412 it takes the whole picture (memory + DAC) at once, so whatever the", 12)
    s.text(20, 214, "demo writes after WaitRetrace shows whole in the next scan-out: no race, no tearing.", 12)
    return s.svg()


DIAGRAMS = {
    "rotozoom.svg": rotozoom,
    "voxel.svg": voxel,
    "texel-index.svg": texel_index,
    "quad-edges.svg": quad_edges,
    "pcx.svg": pcx,
    "bitwalk.svg": bitwalk,
    "descriptor.svg": descriptor,
    "spotlight-bump.svg": spotlight_vs_bump,
    "module.svg": module,
    "retrace.svg": retrace,
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "docs", "figures")
    os.makedirs(out, exist_ok=True)
    for name, draw in DIAGRAMS.items():
        with open(os.path.join(out, name), "w") as f:
            f.write(draw())


if __name__ == "__main__":
    main()
