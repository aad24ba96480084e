"""The program's icon set for the desktop, made from one vector drawing.

The drawing is the paper lantern of the 16-colour 32 x 32 icon (album.py's
icon_pixels), redrawn with ellipses and polygons in the same 32-unit square and
the same palette. It is written once as SVG, and rasterised here, by plain
arithmetic, at every size of the hicolor theme: the same drawing always gives
the same bytes, whatever the machine.

Each shape is (geometry, paint, opacity, clip):
  geometry  a list of subpaths, each ("ellipse", cx, cy, rx, ry) or
            ("poly", ((x, y), ...)); several subpaths fill by the even-odd rule
  paint     ("flat", (r, g, b)), or ("radial", ((offset, (r, g, b), alpha), ...)),
            a gradient over the geometry's bounding box from its centre (0) to
            the ellipse that box holds (1), as SVG's default radialGradient
  clip      None, or a geometry that the shape is cut to
"""

import math
import struct
import zlib

UNITS = 32
SIZES = (16, 24, 32, 48, 64, 128, 256)
SVG_NAME = "icon.svg"


def png_name(size):
    return f"icon-{size}.png"


OUTLINE = (34, 22, 14)
DARK_RIB = (92, 46, 18)
DEEP_AMBER = (150, 70, 20)
AMBER = (200, 104, 28)
LIGHT_AMBER = (232, 146, 40)
GOLD = (250, 190, 70)
GLOW = (255, 230, 150)
CORE = (255, 250, 220)
CAP_GREY = (70, 60, 58)
CAP_LIGHT = (120, 110, 100)
TASSEL_RED = (160, 40, 30)
TASSEL_LIGHT = (210, 70, 44)
NIGHT_BLUE = (40, 52, 84)
NIGHT_LIGHT = (62, 82, 124)
SPARK = (250, 220, 120)


def ellipse(cx, cy, rx, ry=None):
    return ("ellipse", cx, cy, rx, rx if ry is None else ry)


def poly(*points):
    return ("poly", tuple(points))


def rect(x0, y0, x1, y1):
    return poly((x0, y0), (x1, y0), (x1, y1), (x0, y1))


def flat(colour):
    return ("flat", colour)


def radial(*stops):
    return ("radial", tuple(stops))


def star(x, y, r):
    """A four-pointed spark."""
    q = r * 0.28
    return poly((x, y - r), (x + q, y - q), (x + r, y), (x + q, y + q),
                (x, y + r), (x - q, y + q), (x - r, y), (x - q, y - q))


def drawing():
    cx, cy = 16.0, 16.5          # the lantern's middle
    rx, ry = 11.2, 8.8           # its paper, inside a one-unit outline
    paper = [ellipse(cx, cy, rx, ry)]
    shapes = []

    def add(geometry, paint, opacity=1.0, clip=None):
        shapes.append((geometry, paint, opacity, clip))

    # the night behind, and the lantern's warm light on it
    add([ellipse(16, 16.5, 15.4)],
        radial((0.0, NIGHT_LIGHT, 1.0), (0.8, NIGHT_LIGHT, 1.0), (0.84, NIGHT_BLUE, 1.0), (1.0, NIGHT_BLUE, 1.0)))
    add([ellipse(cx, cy, 15.0, 13.5)], radial((0.0, GOLD, 0.7), (0.55, LIGHT_AMBER, 0.3), (1.0, LIGHT_AMBER, 0.0)))
    for x, y, r in ((5.5, 5.5, 2.0), (27.5, 8.5, 1.6), (25.5, 27.5, 1.6)):
        add([star(x, y, r)], flat(SPARK))

    # the cord, with its hook
    add([rect(15.35, 1.2, 16.65, 5.2)], flat(OUTLINE))
    add([ellipse(16, 1.5, 1.3, 1.0), ellipse(16, 1.5, 0.6, 0.4)], flat(CAP_LIGHT))

    # the paper: outline, glowing from the middle, four ribs and two bands
    add([ellipse(cx, cy, rx + 1.0, ry + 0.9)], flat(OUTLINE))
    add(paper, radial((0.0, CORE, 1.0), (0.3, GLOW, 1.0), (0.5, GOLD, 1.0), (0.68, LIGHT_AMBER, 1.0),
                      (0.86, AMBER, 1.0), (1.0, DEEP_AMBER, 1.0)))
    for half in (4.0, 8.0):
        add([ellipse(cx, cy, half + 0.5, ry), ellipse(cx, cy, half - 0.5, ry)], flat(DARK_RIB), 0.85, paper)
    band_clip = [ellipse(cx, cy, rx, ry), ellipse(cx, cy, rx * 0.55, ry * 0.55)]
    for y in (11.0, 21.0):
        add([rect(cx - rx, y, cx + rx, y + 1.0)], flat(DEEP_AMBER), 0.8, band_clip)

    # caps top and bottom
    add([poly((11, 4.6), (21, 4.6), (22.5, 6.1), (22.5, 7.9), (9.5, 7.9), (9.5, 6.1))], flat(CAP_GREY))
    add([rect(11.3, 4.6, 20.7, 5.6)], flat(CAP_LIGHT))
    add([poly((9.5, 25.1), (22.5, 25.1), (22.5, 26.9), (21, 28.4), (11, 28.4), (9.5, 26.9))], flat(CAP_GREY))
    add([rect(11.3, 27.4, 20.7, 28.4)], flat(CAP_LIGHT))

    # the tassel
    add([poly((14, 28.4), (18, 28.4), (18.4, 31.0), (17.2, 31.8), (14.8, 31.8), (13.6, 31.0))], flat(TASSEL_RED))
    for x in (14.7, 16.5):
        add([rect(x, 28.4, x + 0.8, 31.5)], flat(TASSEL_LIGHT))
    return shapes


# --------------------------------------------------------------------------
# SVG
# --------------------------------------------------------------------------

def fmt(v):
    text = f"{v:.4f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def colour_hex(c):
    return "#%02x%02x%02x" % c


def svg_geometry(geometry, extra=""):
    if len(geometry) == 1 and geometry[0][0] == "ellipse":
        _, cx, cy, rx, ry = geometry[0]
        if rx == ry:
            return f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(rx)}"{extra}/>'
        return f'<ellipse cx="{fmt(cx)}" cy="{fmt(cy)}" rx="{fmt(rx)}" ry="{fmt(ry)}"{extra}/>'
    if len(geometry) == 1:
        points = " ".join(f"{fmt(x)},{fmt(y)}" for x, y in geometry[0][1])
        return f'<polygon points="{points}"{extra}/>'
    d = []
    for sub in geometry:
        if sub[0] == "ellipse":
            _, cx, cy, rx, ry = sub
            a = f"A{fmt(rx)},{fmt(ry)} 0 1,0 "
            d.append(f"M{fmt(cx - rx)},{fmt(cy)} {a}{fmt(cx + rx)},{fmt(cy)} {a}{fmt(cx - rx)},{fmt(cy)}Z")
        else:
            d.append("M" + " L".join(f"{fmt(x)},{fmt(y)}" for x, y in sub[1]) + "Z")
    return f'<path d="{" ".join(d)}" fill-rule="evenodd" clip-rule="evenodd"{extra}/>'


def svg_text():
    defs, body = [], []
    for n, (geometry, paint, opacity, clip) in enumerate(drawing()):
        extra = ""
        if paint[0] == "flat":
            extra += f' fill="{colour_hex(paint[1])}"'
        else:
            stops = "".join(
                f'<stop offset="{fmt(o)}" stop-color="{colour_hex(c)}"'
                + (f' stop-opacity="{fmt(a)}"' if a != 1.0 else "") + "/>"
                for o, c, a in paint[1])
            defs.append(f'<radialGradient id="g{n}">{stops}</radialGradient>')
            extra += f' fill="url(#g{n})"'
        if opacity != 1.0:
            extra += f' fill-opacity="{fmt(opacity)}"'
        if clip is not None:
            defs.append(f'<clipPath id="c{n}">{svg_geometry(clip)}</clipPath>')
            extra += f' clip-path="url(#c{n})"'
        body.append(svg_geometry(geometry, extra))
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 {UNITS} {UNITS}">',
        "<title>The Quillfen - Amberlight</title>",
        "<defs>",
        *defs,
        "</defs>",
        *body,
        "</svg>",
    ]
    return "\n".join(lines) + "\n"


# --------------------------------------------------------------------------
# Rasterising: exact coverage along each row, 16 or more rows per pixel
# --------------------------------------------------------------------------

def crossings(geometry, y):
    xs = []
    for sub in geometry:
        if sub[0] == "ellipse":
            _, cx, cy, rx, ry = sub
            t = (y - cy) / ry
            if -1.0 < t < 1.0:
                dx = rx * math.sqrt(1.0 - t * t)
                xs += (cx - dx, cx + dx)
        else:
            pts = sub[1]
            for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
                if (y0 <= y < y1) or (y1 <= y < y0):
                    xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
    xs.sort()
    return [(xs[i], xs[i + 1]) for i in range(0, len(xs) - 1, 2)]


def intersect(a, b):
    out, i, j = [], 0, 0
    while i < len(a) and j < len(b):
        lo, hi = max(a[i][0], b[j][0]), min(a[i][1], b[j][1])
        if lo < hi:
            out.append((lo, hi))
        if a[i][1] < b[j][1]:
            i += 1
        else:
            j += 1
    return out


def bounds(geometry):
    xs, ys = [], []
    for sub in geometry:
        if sub[0] == "ellipse":
            _, cx, cy, rx, ry = sub
            xs += (cx - rx, cx + rx)
            ys += (cy - ry, cy + ry)
        else:
            xs += [p[0] for p in sub[1]]
            ys += [p[1] for p in sub[1]]
    return min(xs), min(ys), max(xs), max(ys)


def coverage(geometry, clip, size):
    """Rows of per-pixel coverage (0..1) of the shape at `size` pixels."""
    scale = size / UNITS
    sub = max(16, 256 // size)
    _, y0, _, y1 = bounds(geometry)
    rows = {}
    for py in range(max(0, int(y0 * scale)), min(size, int(y1 * scale) + 1)):
        part = [0.0] * (size + 1)
        full = [0.0] * (size + 1)
        for k in range(sub):
            y = (py + (k + 0.5) / sub) / scale
            spans = crossings(geometry, y)
            if clip is not None:
                spans = intersect(spans, crossings(clip, y))
            for a, b in spans:
                a, b = max(0.0, a * scale), min(float(size), b * scale)
                if b <= a:
                    continue
                ia, ib = int(a), int(b)
                if ia == ib:
                    part[ia] += b - a
                else:
                    part[ia] += ia + 1 - a
                    full[ia + 1] += 1.0
                    full[ib] -= 1.0
                    part[ib] += b - ib
        row, run = [], 0.0
        for px in range(size):
            run += full[px]
            row.append((run + part[px]) / sub)
        if any(row):
            rows[py] = row
    return rows


def gradient_at(stops, t):
    if t <= stops[0][0]:
        return stops[0][1], stops[0][2]
    for (o0, c0, a0), (o1, c1, a1) in zip(stops, stops[1:]):
        if t <= o1:
            f = (t - o0) / (o1 - o0) if o1 > o0 else 1.0
            return tuple(c0[i] + (c1[i] - c0[i]) * f for i in range(3)), a0 + (a1 - a0) * f
    return stops[-1][1], stops[-1][2]


def render(size):
    """Premultiplied RGBA floats, row by row, of the drawing at `size` pixels."""
    scale = size / UNITS
    canvas = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]
    for geometry, paint, opacity, clip in drawing():
        if paint[0] == "radial":
            x0, y0, x1, y1 = bounds(geometry)
            gx, gy, hw, hh = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
        for py, row in coverage(geometry, clip, size).items():
            line = canvas[py]
            for px, cov in enumerate(row):
                if cov <= 0.0:
                    continue
                if paint[0] == "flat":
                    colour, alpha = paint[1], 1.0
                else:
                    t = math.hypot(((px + 0.5) / scale - gx) / hw, ((py + 0.5) / scale - gy) / hh)
                    colour, alpha = gradient_at(paint[1], t)
                a = min(cov, 1.0) * opacity * alpha
                r, g, b, da = line[px]
                k = 1.0 - a
                line[px] = (colour[0] / 255 * a + r * k, colour[1] / 255 * a + g * k,
                            colour[2] / 255 * a + b * k, a + da * k)
    return canvas


def to_byte(v):
    return max(0, min(255, int(v * 255.0 + 0.5)))


def filtered_rows(rows, bpp):
    """Each row with the PNG filter that leaves the smallest sum, as encoders commonly choose."""
    out, prev = [], bytes(len(rows[0]))
    for row in rows:
        best = None
        for kind in range(5):
            f = bytearray(len(row))
            for i, x in enumerate(row):
                a = row[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                if kind == 0:
                    p = 0
                elif kind == 1:
                    p = a
                elif kind == 2:
                    p = b
                elif kind == 3:
                    p = (a + b) >> 1
                else:
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                f[i] = (x - p) & 0xFF
            score = sum(v if v < 128 else 256 - v for v in f)
            if best is None or score < best[0]:
                best = (score, kind, bytes(f))
        out.append(bytes((best[1],)) + best[2])
        prev = row
    return b"".join(out)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_bytes(size):
    rows = []
    for line in render(size):
        row = bytearray()
        for r, g, b, a in line:
            a8 = to_byte(a)
            if a8 == 0:
                row += b"\x00\x00\x00\x00"
            else:
                row += bytes((to_byte(r / a), to_byte(g / a), to_byte(b / a), a8))
        rows.append(bytes(row))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(filtered_rows(rows, 4), 9))
    png += chunk(b"IEND", b"")
    return png


def files():
    """Every file of the set: name and bytes."""
    out = [(SVG_NAME, svg_text().encode("utf-8"))]
    out += [(png_name(size), png_bytes(size)) for size in SIZES]
    return out
