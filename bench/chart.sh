#!/usr/bin/env bash
# gliffen-chart's benchmark: the chart of the benchmark's 65,536-glyph font
# (bench/gen.py unifont) and of its first quarter, each timed beside
# gliffen-dump on the same PSF file in one hyperfine run, with peak memory.
# Builds Release programs in build-bench/ and writes its section of
# bench/RESULTS.md ("## gliffen-chart", replaced on every run).
#
#   bench/chart.sh            # BENCH_RUNS=N for more or fewer timed runs
set -euo pipefail

source "$(dirname "$0")/report.sh"
bench_options "$@"
bench_start chart

for tool in hyperfine /usr/bin/time python3 cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed (Debian package: ${tool##*/}; bench/run.sh installs it)" >&2; exit 1; }
done

echo "building Release programs in $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLIFFEN_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target gliffen gliffen-dump gliffen-chart >/dev/null

for kind in unifont quarter; do
  python3 "$root/bench/gen.py" "$kind" "$scratch/$kind.txt"
  "$build/gliffen" -- "$scratch/$kind.txt" "$scratch/$kind.psf"
  echo "timing $kind ($runs runs each)" >&2
  hyperfine -N --style none --warmup 2 --runs "$runs" \
    --prepare "rm -f $scratch/out.png $scratch/out.txt" --export-json "$scratch/$kind.json" \
    "$build/gliffen-chart -- $scratch/$kind.psf $scratch/out.png" \
    "$build/gliffen-dump -- $scratch/$kind.psf $scratch/out.txt" >/dev/null 2>&1
  "$build/gliffen-chart" -- "$scratch/$kind.psf" "$scratch/$kind.png"
  for _ in 1 2 3; do
    /usr/bin/time -f %M "$build/gliffen-chart" -- "$scratch/$kind.psf" "$scratch/out.png" 2>>"$scratch/$kind.rss"
    /usr/bin/time -f %M "$build/gliffen-dump" -- "$scratch/$kind.psf" "$scratch/out.txt" 2>>"$scratch/$kind.dumprss"
  done
done

commit=$(git -C "$root" rev-parse --short HEAD)
git -C "$root" diff --quiet HEAD -- . ':!bench/RESULTS.md' || commit="$commit (with uncommitted changes)"

section=$(python3 - "$scratch" "$commit" "$runs" <<'PY'
import json, os, statistics, struct, sys
scratch, commit, runs = sys.argv[1], sys.argv[2], sys.argv[3]
load = " ".join(open("/proc/loadavg").read().split()[:3])
fig = {}
for kind in ("unifont", "quarter"):
    chart, dump = json.load(open(os.path.join(scratch, kind + ".json")))["results"]
    png = open(os.path.join(scratch, kind + ".png"), "rb").read(32)
    width, height = struct.unpack(">II", png[16:24])
    rss = lambda name: statistics.median(int(x) for x in open(os.path.join(scratch, name)).read().split()) * 1024
    fig[kind] = dict(t=chart["median"], cpu=chart["user"] + chart["system"], dump=dump["median"],
                     dumpcpu=dump["user"] + dump["system"], w=width, h=height,
                     png=os.path.getsize(os.path.join(scratch, kind + ".png")),
                     psf=os.path.getsize(os.path.join(scratch, kind + ".psf")),
                     rss=rss(kind + ".rss"), dumprss=rss(kind + ".dumprss"))
ms = lambda s: "%.1f" % (s * 1000)
mib = lambda b: "%.1f" % (b / 2**20)
names = {"unifont": "65536 glyphs 16x16", "quarter": "its first 16384 glyphs"}
lines = ["## gliffen-chart", "",
         "Taken by `bench/chart.sh` (commit %s, load average at the end %s): the default chart" % (commit, load),
         "(16 columns, scale 1, PNG to a file) of the fonts `bench/gen.py unifont` and `quarter` make,",
         "beside `gliffen-dump` on the same PSF file in the same hyperfine run; medians of %s runs," % runs,
         "CPU is the mean user + system time; peak RSS from `/usr/bin/time`, median of 3.", "",
         "| font | chart ms | dump ms | chart / dump | CPU chart / dump | image pixels | PNG MB | PSF MB | chart RSS MiB | dump RSS MiB |",
         "|---|---|---|---|---|---|---|---|---|---|"]
for kind, name in names.items():
    f = fig[kind]
    lines.append("| %s | %s | %s | %.1f | %.1f | %d x %d | %.1f | %.2f | %s | %s |" % (
        name, ms(f["t"]), ms(f["dump"]), f["t"] / f["dump"], f["cpu"] / f["dumpcpu"], f["w"], f["h"],
        f["png"] / 1e6, f["psf"] / 1e6, mib(f["rss"]), mib(f["dumprss"])))
u, q = fig["unifont"], fig["quarter"]
lines += ["", "Growth, 65536 glyphs / 16384: chart time %.2f (CPU %.2f), dump %.2f: linear is 4." % (
              u["t"] / q["t"], u["cpu"] / q["cpu"], u["dump"] / q["dump"]),
          "Peak memory of the large chart: %s MiB for an image of %s MiB (one byte a pixel) and a font of %s MiB:" % (
              mib(u["rss"]), mib(u["w"] * u["h"]), mib(u["psf"])),
          "the picture is drawn and written one row of glyphs at a time.", "",
          "The chart's time is the drawing and ISA-L's deflate of the image at its fastest level, 4 bits",
          "a pixel (`perf record` shows them); gliffen-dump writes its text without compressing it. The",
          "large chart's cells are wider (code points of five hex digits), hence more pixels a glyph."]
print("\n".join(lines))
PY
)
echo "$section"
bench_write_section "$section"
