#!/usr/bin/env bash
# The converter's benchmark: builds a Release gliffen and the floor program
# in build-bench/, generates the font descriptions into a scratch directory
# (on tmpfs, /dev/shm, unless TMPDIR names another place), and times gliffen
# on each beside three floors on the same file in the same hyperfine run:
# `wc -l`, `cat`, and gliffen-bench-floor, which reads the input, counts
# its lines and writes a file of the font's size through gliffen's output
# layer. Every figure is a ratio to a floor of the same run, so that the
# load of a shared machine moves both sides alike. With valgrind at hand,
# the instruction counts too: the steady figure. Writes the figures to
# stdout and, with --write, to the top of bench/RESULTS.md (its "## Notes"
# and later sections are kept).
#
#   bench/run.sh [--write]  # BENCH_RUNS=N for more or fewer timed runs,
#                           # BENCH_CALLGRIND=0 to skip the counts
set -euo pipefail

source "$(dirname "$0")/report.sh"
bench_options "$@"
runs=${BENCH_RUNS:-20}
tmp=${TMPDIR:-/dev/shm}
[ -d "$tmp" ] && [ -w "$tmp" ] || tmp=/tmp
scratch=$(mktemp -d "$tmp/gliffen-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# hyperfine and GNU time come from Debian's packages of those names.
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "bench: installing ${missing[*]}" >&2
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
fi
for tool in hyperfine /usr/bin/time python3 cmake wc cat; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed (Debian package: ${tool##*/})" >&2; exit 1; }
done
callgrind=${BENCH_CALLGRIND:-1}
command -v valgrind >/dev/null || callgrind=0

echo "building Release gliffen and the floor program in $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLIFFEN_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target gliffen gliffen-bench-floor >/dev/null
gliffen="$build/gliffen"
floor="$build/bench/gliffen-bench-floor"

echo "generating inputs in $scratch" >&2
# quarter, half and unifont (b) hold 1x, 2x and 4x the glyphs: the growth.
kinds=(console unifont large crlf quarter half unicode)
for kind in "${kinds[@]}"; do python3 "$root/bench/gen.py" "$kind" "$scratch/$kind.txt"; done

out="$scratch/out.psf"
for kind in "${kinds[@]}"; do
  in="$scratch/$kind.txt"
  "$gliffen" -- "$in" "$out"
  psfsize=$(stat -c %s "$out")
  echo "$psfsize" >"$scratch/$kind.psfsize"
  echo "timing $kind ($runs runs each)" >&2
  # -N: no shell between hyperfine and the program. The output file is
  # removed before each run, so that no run pays for emptying the last one.
  hyperfine -N --style none --warmup 3 --runs "$runs" --prepare "rm -f $out" \
    --export-json "$scratch/$kind.json" \
    "$gliffen -- $in $out" "$floor $in $out $psfsize" "wc -l $in" "cat $in" >/dev/null 2>&1
  for _ in 1 2 3 4 5; do
    rm -f "$out"
    /usr/bin/time -f %M "$gliffen" -- "$in" "$out" 2>>"$scratch/$kind.rss"
  done
  if [ "$callgrind" != 0 ]; then
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$gliffen" -- "$in" "$out" 2>&1 |
      sed -n 's/.*refs: *//p' | tr -d , >"$scratch/$kind.ir"
  fi
done

# (b) and (d) hold the same glyphs: the same file must come out.
"$gliffen" -- "$scratch/unifont.txt" "$scratch/b.psf"
"$gliffen" -- "$scratch/crlf.txt" "$scratch/d.psf"
cmp -s "$scratch/b.psf" "$scratch/d.psf" || { echo "bench: (b) and (d) give different files" >&2; exit 1; }

commit=$(git -C "$root" rev-parse --short HEAD)
git -C "$root" diff --quiet HEAD -- . ':!bench/RESULTS.md' || commit="$commit (with uncommitted changes)"

report=$(bench_python "$scratch" "$commit" "$runs" <<'PY'
import json, os, statistics, sys
scratch, commit, runs = sys.argv[1], sys.argv[2], sys.argv[3]
cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "unknown")
load = open("/proc/loadavg").read().split()[:3]
names = {"console": "(a) 512 glyphs 8x16, Unicode table", "unifont": "(b) 65536 glyphs 16x16, Unicode table",
         "large": "(c) 4096 glyphs 64x64", "crlf": "(d) as (b): CR LF, comments, one bitmap a line",
         "quarter": "a quarter of (b): 16384 glyphs", "half": "half of (b): 32768 glyphs",
         "unicode": "(e) 65536 glyphs 8x16, three code points each"}
fig = {}
for kind in names:
    g, fl, wc, cat = json.load(open(os.path.join(scratch, kind + ".json")))["results"]
    ir_file = os.path.join(scratch, kind + ".ir")
    ir = open(ir_file).read().strip() if os.path.exists(ir_file) else ""
    rss = statistics.median(int(x) for x in open(os.path.join(scratch, kind + ".rss")).read().split()) * 1024
    cpu_of = lambda r: r["user"] + r["system"]
    fig[kind] = dict(size=os.path.getsize(os.path.join(scratch, kind + ".txt")),
                     psf=int(open(os.path.join(scratch, kind + ".psfsize")).read()), rss=rss,
                     t=g["median"], floor=fl["median"], wc=wc["median"], cat=cat["median"],
                     cpu=cpu_of(g), wccpu=cpu_of(wc), ir=int(ir) if ir else None)
ms = lambda s: "%.2f" % (s * 1000)
lines = ["# Benchmark results", "",
         "Taken by `bench/run.sh` on %s (nproc %d), commit %s; load average at the end %s." % (cpu, os.cpu_count(), commit, " ".join(load)),
         "Times are medians of %s runs (hyperfine, no shell), gliffen and its three floors side by side in one run" % runs,
         "for each input; CPU is the mean user + system time. The floor program reads the input, counts its",
         "lines and writes a file of the font's size through gliffen's output layer. Instructions: callgrind,",
         "whole process, the same Release build.", "",
         "| input | text MB | gliffen ms | floor ms | `wc -l` ms | `cat` ms | / floor | / `wc -l` | / `cat` | CPU / `wc -l` CPU | instructions M | PSF bytes | peak RSS MiB |",
         "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
for kind, name in names.items():
    f = fig[kind]
    lines.append("| %s | %.2f | %s | %s | %s | %s | %.2f | %.2f | %.2f | %.2f | %s | %d | %.2f |" % (
        name, f["size"] / 1e6, ms(f["t"]), ms(f["floor"]), ms(f["wc"]), ms(f["cat"]),
        f["t"] / f["floor"], f["t"] / f["wc"], f["t"] / f["cat"], f["cpu"] / f["wccpu"],
        "%.2f" % (f["ir"] / 1e6) if f["ir"] else "-", f["psf"], f["rss"] / 2**20))
a, b, c, d, q, h, e = (fig[k] for k in ("console", "unifont", "large", "crlf", "quarter", "half", "unicode"))
limit = 2 * b["psf"] + 8 * 2**20
check = within
lines += ["", "Growth from a quarter of (b) (1x) to half (2x) and all of it (4x):", "",
          "| glyphs | time / quarter's | CPU / quarter's | instructions / quarter's | linear |", "|---|---|---|---|---|"]
for f, n, lin in ((q, 16384, 1), (h, 32768, 2), (b, 65536, 4)):
    lines.append("| %d | %.2f | %.2f | %s | %d |" % (n, f["t"] / q["t"], f["cpu"] / q["cpu"],
                 "%.2f" % (f["ir"] / q["ir"]) if f["ir"] and q["ir"] else "-", lin))
lines += ["", "| target | figure | |", "|---|---|---|",
          "| (b) at most 2.0x `wc -l` | %.2fx | %s |" % (b["t"] / b["wc"], check(b["t"] <= 2.0 * b["wc"])),
          "| (c) at most 1.7x `wc -l` | %.2fx | %s |" % (c["t"] / c["wc"], check(c["t"] <= 1.7 * c["wc"])),
          "| (d) at most 3.0x `wc -l` | %.2fx | %s |" % (d["t"] / d["wc"], check(d["t"] <= 3.0 * d["wc"])),
          "| (e) at most 3.0x `wc -l` | %.2fx | %s |" % (e["t"] / e["wc"], check(e["t"] <= 3.0 * e["wc"])),
          "| (a) within 1.1x of `cat` | %.2fx | %s |" % (a["t"] / a["cat"], check(a["t"] <= 1.1 * a["cat"])),
          "| (b) peak RSS at most 2x PSF + 8 MiB (%.2f MiB) | %.2f MiB | %s |" % (limit / 2**20, b["rss"] / 2**20, check(b["rss"] <= limit)),
          "| (b) / quarter of (b) at most 4.4 | %.2f | %s |" % (b["t"] / q["t"], check(b["t"] <= 4.4 * q["t"]))]
print("\n".join(lines))
PY
)
echo "$report"
if [ "$bench_write" != 1 ]; then
  echo "not written to $results (give --write to)" >&2
  exit 0
fi
notes=""
[ -f "$results" ] && notes=$(sed -n '/^## Notes/,$p' "$results")
{ echo "$report"; if [ -n "$notes" ]; then echo; echo "$notes"; fi; } >"$results"
echo "written to $results" >&2
