#!/usr/bin/env bash
# The converter's benchmark: builds a Release gliffen in build-bench/,
# generates the font descriptions into a scratch directory, measures each
# against `wc -l` (and `cat` for the console font) on the same file, and
# writes the figures to stdout and to bench/RESULTS.md.
#
#   bench/run.sh            # BENCH_RUNS=N for more or fewer timed runs
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
runs=${BENCH_RUNS:-20}
results="$root/bench/RESULTS.md"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gliffen-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# hyperfine and GNU time come from Debian's packages of those names.
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "bench: installing ${missing[*]}" >&2
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
fi
for tool in hyperfine /usr/bin/time python3 cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed (Debian package: ${tool##*/})" >&2; exit 1; }
done

echo "building Release gliffen in $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLIFFEN_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target gliffen >/dev/null
gliffen="$build/gliffen"

echo "generating inputs in $scratch" >&2
kinds=(console unifont quarter large crlf)
for kind in "${kinds[@]}"; do python3 "$root/bench/gen.py" "$kind" "$scratch/$kind.txt"; done

out="$scratch/out.psf"
for kind in "${kinds[@]}"; do
  in="$scratch/$kind.txt"
  echo "timing $kind ($runs runs each)" >&2
  # -N: no shell between hyperfine and the program. The output file is
  # removed before each run, so that no run pays for emptying the last one.
  hyperfine -N --style none --warmup 3 --runs "$runs" --prepare "rm -f $out" \
    --export-json "$scratch/$kind.json" \
    "$gliffen -- $in $out" "wc -l $in" "cat $in" >/dev/null 2>&1
  "$gliffen" -- "$in" "$out"
  stat -c %s "$out" >"$scratch/$kind.psfsize"
  for _ in 1 2 3 4 5; do
    rm -f "$out"
    /usr/bin/time -f %M "$gliffen" -- "$in" "$out" 2>>"$scratch/$kind.rss"
  done
done

# (b) and (d) hold the same glyphs: the same file must come out.
"$gliffen" -- "$scratch/unifont.txt" "$scratch/b.psf"
"$gliffen" -- "$scratch/crlf.txt" "$scratch/d.psf"
cmp -s "$scratch/b.psf" "$scratch/d.psf" || { echo "bench: (b) and (d) give different files" >&2; exit 1; }

commit=$(git -C "$root" rev-parse --short HEAD)
git -C "$root" diff --quiet HEAD -- . ':!bench/RESULTS.md' || commit="$commit (with uncommitted changes)"

report=$(python3 - "$scratch" "$commit" "$runs" <<'PY'
import json, os, statistics, sys
scratch, commit, runs = sys.argv[1], sys.argv[2], sys.argv[3]
cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "unknown")
load = open("/proc/loadavg").read().split()[:3]
names = {"console": "(a) 512 glyphs 8x16, Unicode table", "unifont": "(b) 65536 glyphs 16x16, Unicode table",
         "quarter": "quarter of (b): 16384 glyphs", "large": "(c) 4096 glyphs 64x64",
         "crlf": "(d) as (b): CR LF, comments, one bitmap a line"}
fig = {}
for kind in names:
    res = json.load(open(os.path.join(scratch, kind + ".json")))["results"]
    g, wc, cat = res
    size = os.path.getsize(os.path.join(scratch, kind + ".txt"))
    psf = int(open(os.path.join(scratch, kind + ".psfsize")).read())
    rss = statistics.median(int(x) for x in open(os.path.join(scratch, kind + ".rss")).read().split()) * 1024
    cpu_of = lambda r: r["user"] + r["system"]
    fig[kind] = dict(size=size, psf=psf, rss=rss, t=g["median"], wc=wc["median"], cat=cat["median"],
                     cpu=cpu_of(g), wccpu=cpu_of(wc), catcpu=cpu_of(cat))
ms = lambda s: "%.2f" % (s * 1000)
lines = ["# Benchmark results", "",
         "Taken by `bench/run.sh` on %s (nproc %d), commit %s; load average at the end %s." % (cpu, os.cpu_count(), commit, " ".join(load)),
         "Times are medians of %s runs (hyperfine, no shell); CPU is the mean user + system time." % runs, "",
         "| input | text MB | gliffen ms | MB/s | `wc -l` ms | gliffen / `wc -l` | CPU / `wc -l` CPU | `cat` ms | gliffen / `cat` | PSF bytes | peak RSS MiB | RSS / PSF |",
         "|---|---|---|---|---|---|---|---|---|---|---|---|"]
for kind, name in names.items():
    f = fig[kind]
    lines.append("| %s | %.2f | %s | %.0f | %s | %.2f | %.2f | %s | %.2f | %d | %.2f | %.2f |" % (
        name, f["size"] / 1e6, ms(f["t"]), f["size"] / 1e6 / f["t"], ms(f["wc"]), f["t"] / f["wc"],
        f["cpu"] / f["wccpu"], ms(f["cat"]), f["t"] / f["cat"], f["psf"], f["rss"] / 2**20, f["rss"] / f["psf"]))
b, q, a, c = fig["unifont"], fig["quarter"], fig["console"], fig["large"]
growth = b["t"] / q["t"]
limit = 2 * b["psf"] + 8 * 2**20
check = lambda ok: "met" if ok else "NOT met"
lines += ["", "Time on (b) / time on a quarter of (b): %.2f (CPU: %.2f)." % (growth, b["cpu"] / q["cpu"]), "",
          "| target | figure | |", "|---|---|---|",
          "| (b) at most 4x `wc -l` | %.2fx | %s |" % (b["t"] / b["wc"], check(b["t"] <= 4 * b["wc"])),
          "| (c) at most 4x `wc -l` | %.2fx | %s |" % (c["t"] / c["wc"], check(c["t"] <= 4 * c["wc"])),
          "| (a) within 1.5x of `cat` | %.2fx | %s |" % (a["t"] / a["cat"], check(a["t"] <= 1.5 * a["cat"])),
          "| (b) peak RSS at most 2x PSF + 8 MiB (%.2f MiB) | %.2f MiB | %s |" % (limit / 2**20, b["rss"] / 2**20, check(b["rss"] <= limit)),
          "| (b) / quarter of (b) at most 4.4 | %.2f | %s |" % (growth, check(growth <= 4.4))]
print("\n".join(lines))
PY
)
echo "$report"
notes=""
[ -f "$results" ] && notes=$(sed -n '/^## Notes/,$p' "$results")
{ echo "$report"; if [ -n "$notes" ]; then echo; echo "$notes"; fi; } >"$results"
echo "written to $results" >&2
