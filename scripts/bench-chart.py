#!/usr/bin/env python3
"""bench-chart.py - draws the benchmark's CSV (morl_bench --csv FILE) as an
SVG chart: compression ratio against compression speed for each level, and
against decompression speed, for morl and for the peers beside it
(libdeflate, igzip, the system gzip).

Usage: scripts/bench-chart.py CSV [-o docs/benchmark.svg] [--title TEXT]

SVG is text, so the standard library is enough: no plotting or image
library is used.
"""
import argparse
import csv
import math
import sys
import textwrap
from html import escape

TOOLS = {"morl": "#1f6fb4", "libdeflate": "#2a9d4b", "igzip": "#e08a1e", "gzip": "#c8372d"}  # series, colours


def read_rows(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        for key in ("size", "ratio", "mbps", "mbps2"):
            r[key] = float(r[key] or 0)
    return rows


def series_from_rows(rows):
    """{tool: {level: (ratio, compress MB/s, decompress MB/s)}} from the
    whole-corpus rows of the "encode" section, one per side and level
    ("morl -6", "gzip -6"). That section's ratio is output / input; the chart
    shows input / output, the usual way round (bigger is smaller output)."""
    series = {}
    for r in rows:
        if r["section"] != "encode" or r["file"] != "(whole corpus)" or r["ratio"] <= 0:
            continue
        tool, _, level = r["what"].partition(" -")
        if tool in TOOLS and level.isdigit():
            series.setdefault(tool, {})[int(level)] = (1.0 / r["ratio"], r["mbps"], r["mbps2"])
    return series


def nice_log_ticks(lo, hi):
    """1-2-5 steps, finer when the axis spans too little for three of them."""
    for mantissas in ((1, 2, 5), (1, 2, 3, 5), (1, 2, 3, 4, 5, 6, 7, 8, 9)):
        ticks = [m * 10 ** e for e in range(math.floor(math.log10(lo)), math.ceil(math.log10(hi)) + 1)
                 for m in mantissas if lo <= m * 10 ** e <= hi]
        if len(ticks) >= 3:
            break
    return ticks


def nice_linear_ticks(lo, hi, count=6):
    raw = (hi - lo) / count
    step = 10 ** math.floor(math.log10(raw))
    for m in (1, 2, 2.5, 5, 10):
        if raw <= m * step:
            step *= m
            break
    first = math.ceil(lo / step) * step
    ticks = []
    v = first
    while v <= hi + step * 1e-9:
        ticks.append(round(v, 10))
        v += step
    return ticks


def fmt(v):
    return f"{v:g}" if v < 10000 else f"{v:.0f}"


class Panel:
    """One scatter plot: log x axis, linear y axis, in an SVG group."""

    def __init__(self, x, y, width, height, xs, ys, title, xlabel, ylabel):
        self.x, self.y, self.w, self.h = x, y, width, height
        self.title, self.xlabel, self.ylabel = title, xlabel, ylabel
        lo, hi = min(xs), max(xs)
        self.xlo, self.xhi = lo / 1.25, hi * 1.25
        ylo, yhi = min(ys), max(ys)
        pad = (yhi - ylo) * 0.12 or 0.5
        self.ylo, self.yhi = max(0.0, ylo - pad), yhi + pad

    def px(self, v):
        t = (math.log10(v) - math.log10(self.xlo)) / (math.log10(self.xhi) - math.log10(self.xlo))
        return self.x + t * self.w

    def py(self, v):
        return self.y + self.h - (v - self.ylo) / (self.yhi - self.ylo) * self.h

    def frame(self):
        out = [f'<rect x="{self.x}" y="{self.y}" width="{self.w}" height="{self.h}" class="plot"/>']
        for t in nice_log_ticks(self.xlo, self.xhi):
            X = self.px(t)
            out.append(f'<line x1="{X:.1f}" y1="{self.y}" x2="{X:.1f}" y2="{self.y + self.h}" class="grid"/>')
            out.append(f'<text x="{X:.1f}" y="{self.y + self.h + 16}" class="tick" '
                       f'text-anchor="middle">{fmt(t)}</text>')
        for t in nice_linear_ticks(self.ylo, self.yhi):
            Y = self.py(t)
            out.append(f'<line x1="{self.x}" y1="{Y:.1f}" x2="{self.x + self.w}" y2="{Y:.1f}" class="grid"/>')
            out.append(f'<text x="{self.x - 6}" y="{Y + 4:.1f}" class="tick" text-anchor="end">{fmt(t)}</text>')
        out.append(f'<text x="{self.x + self.w / 2}" y="{self.y - 10}" class="title" '
                   f'text-anchor="middle">{escape(self.title)}</text>')
        out.append(f'<text x="{self.x + self.w / 2}" y="{self.y + self.h + 36}" class="label" '
                   f'text-anchor="middle">{escape(self.xlabel)}</text>')
        cy = self.y + self.h / 2
        out.append(f'<text x="{self.x - 42}" y="{cy}" class="label" text-anchor="middle" '
                   f'transform="rotate(-90 {self.x - 42} {cy})">{escape(self.ylabel)}</text>')
        return out

    def series(self, points, colour):
        """points: [(x, y, label)] in level order, joined by a line."""
        out = []
        path = " ".join(f"{self.px(x):.1f},{self.py(y):.1f}" for x, y, _ in points)
        out.append(f'<polyline points="{path}" fill="none" stroke="{colour}" stroke-width="1.5" opacity="0.6"/>')
        for x, y, label in points:
            X, Y = self.px(x), self.py(y)
            out.append(f'<circle cx="{X:.1f}" cy="{Y:.1f}" r="4" fill="{colour}"/>')
            out.append(f'<text x="{X + 6:.1f}" y="{Y - 6:.1f}" class="point" fill="{colour}">{escape(label)}</text>')
        return out


def draw(series, title, note):
    width, height = 980, 480 + 15 * max(0, len(textwrap.wrap(note, 150)) - 1)
    left, top, pw, ph, gap = 70, 60, 390, 320, 110
    ratios = [p[0] for levels in series.values() for p in levels.values()]
    cspeeds = [p[1] for levels in series.values() for p in levels.values()]
    dspeeds = [p[2] for levels in series.values() for p in levels.values() if p[2] > 0]
    panels = [
        (Panel(left, top, pw, ph, cspeeds, ratios, "Compression", "compression speed, MB/s of input (log)",
               "compression ratio (input / output)"), 1),
    ]
    if dspeeds:
        panels.append((Panel(left + pw + gap, top, pw, ph, dspeeds, ratios, "Decompression",
                             "decompression speed, MB/s of output (log)", "compression ratio (input / output)"), 2))
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="Helvetica, Arial, sans-serif">',
           "<style>.plot{fill:#fbfbfb;stroke:#999}.grid{stroke:#e2e2e2}.tick{font-size:11px;fill:#555}"
           ".label{font-size:12px;fill:#333}.title{font-size:14px;font-weight:bold;fill:#222}"
           ".point{font-size:10px}.head{font-size:16px;font-weight:bold;fill:#111}"
           ".note{font-size:11px;fill:#555}</style>",
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{width / 2}" y="24" class="head" text-anchor="middle">{escape(title)}</text>']
    for panel, index in panels:
        out += panel.frame()
        for tool, levels in series.items():
            points = [(p[index], p[0], str(level)) for level, p in sorted(levels.items()) if p[index] > 0]
            if points:
                out += panel.series(points, TOOLS.get(tool, "#444"))
    # Legend and note under the panels.
    ly = top + ph + 62
    lx = left
    for tool, colour in TOOLS.items():
        if tool in series:
            out.append(f'<circle cx="{lx}" cy="{ly - 4}" r="5" fill="{colour}"/>')
            out.append(f'<text x="{lx + 10}" y="{ly}" class="label">{escape(tool)} (labels: level)</text>')
            lx += 190
    for i, line in enumerate(textwrap.wrap(note, 150)):
        out.append(f'<text x="{left}" y="{ly + 22 + 15 * i}" class="note">{escape(line)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("csv", help="the CSV that morl_bench --csv wrote")
    ap.add_argument("-o", "--output", default="docs/benchmark.svg")
    ap.add_argument("--title", default="morl and gzip on the benchmark corpus")
    ap.add_argument("--note", default="", help="a line under the chart (machine, corpus, runs)")
    args = ap.parse_args()
    series = series_from_rows(read_rows(args.csv))
    if not series:
        sys.exit("bench-chart: no whole-corpus rows of the encode section in " + args.csv)
    svg = draw(series, args.title, args.note)
    with open(args.output, "w") as f:
        f.write(svg)
    print(f"bench-chart: wrote {args.output}")


if __name__ == "__main__":
    main()
