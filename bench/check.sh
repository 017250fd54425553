#!/usr/bin/env bash
# gliffen-check against gliffen on the benchmark's descriptions: builds both
# (Release, build-bench/), times each pair in one hyperfine run and prints a
# Markdown table of medians, CPU times and the ratio check / gliffen.
#
#   bench/check.sh            # BENCH_RUNS=N for more or fewer timed runs
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
runs=${BENCH_RUNS:-20}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gliffen-check-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
command -v hyperfine >/dev/null || { echo "bench: hyperfine is needed (bench/run.sh installs it)" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLIFFEN_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target gliffen gliffen-check >/dev/null
kinds=(console unifont quarter large crlf)
for kind in "${kinds[@]}"; do python3 "$root/bench/gen.py" "$kind" "$scratch/$kind.txt"; done

out="$scratch/out.psf"
for kind in "${kinds[@]}"; do
  in="$scratch/$kind.txt"
  echo "timing $kind ($runs runs each)" >&2
  # gliffen-check ends with status 1 when it has warnings (the generated
  # fonts break the console's rules on purpose): its status is not the
  # measure, so hyperfine is told to take it.
  hyperfine -N -i --style none --warmup 3 --runs "$runs" --prepare "rm -f $out" \
    --export-json "$scratch/$kind.json" \
    "$build/gliffen -- $in $out" "$build/gliffen-check $in" >/dev/null 2>&1
done

commit=$(git -C "$root" rev-parse --short HEAD)
python3 - "$scratch" "$commit" "$runs" <<'PY'
import json, os, statistics, sys
scratch, commit, runs = sys.argv[1:4]
names = {"console": "(a) 512 glyphs 8x16", "unifont": "(b) 65536 glyphs 16x16", "quarter": "quarter of (b)",
         "large": "(c) 4096 glyphs 64x64", "crlf": "(d) as (b), CR LF, one bitmap a line (largest)"}
print("Taken by `bench/check.sh` (BENCH_RUNS=%s), commit %s; load average %s." % (runs, commit, " ".join(open("/proc/loadavg").read().split()[:3])))
print()
print("| input | text MB | gliffen ms | gliffen-check ms | check / gliffen | gliffen CPU ms | check CPU ms | CPU ratio |")
print("|---|---|---|---|---|---|---|---|")
for kind, name in names.items():
    g, c = json.load(open(os.path.join(scratch, kind + ".json")))["results"]
    cpu = lambda r: (r["user"] + r["system"]) * 1000
    size = os.path.getsize(os.path.join(scratch, kind + ".txt")) / 1e6
    print("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |" % (name, size, g["median"] * 1000, c["median"] * 1000,
          c["median"] / g["median"], cpu(g), cpu(c), cpu(c) / cpu(g)))
PY
