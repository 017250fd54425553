#!/usr/bin/env bash
# gliffen-import on outline fonts: the job "DejaVu Sans Mono to a 512-glyph
# 16x32 console font with Uni2.512 and standard.equivalents", side by side
# with the route people take without it (otf2bdf at the point size that
# gives 31 rows, then bdf2psf) in one hyperfine run; then every glyph of
# DejaVu Sans Mono and of DejaVu Sans, to show the time follows the glyph
# count, and the peak memory of each import (GNU time).
# Writes the figures to stdout and to its own section of bench/RESULTS.md.
#
#   bench/outline.sh            # BENCH_RUNS=N for more or fewer timed runs
set -euo pipefail

source "$(dirname "$0")/report.sh"
bench_options "$@"
bench_start outline

mono=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
sets=/usr/share/bdf2psf
bench_need_commands "" hyperfine otf2bdf bdf2psf python3 cmake /usr/bin/time
bench_need_files "Debian: fonts-dejavu-core, bdf2psf" "$mono" "$sans" "$sets/fontsets/Uni2.512" "$sets/standard.equivalents"

echo "building Release gliffen-import in $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLIFFEN_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target gliffen-import >/dev/null
import="$build/gliffen-import"

cd "$scratch"
choice="--set $sets/fontsets/Uni2.512 --equivalents $sets/standard.equivalents --glyphs 512"
# 27 points at 72 dpi: DejaVu Sans Mono's ascent and descent in 31 rows, its
# advance in 13 columns; bdf2psf takes the cell from the BDF.
peer="sh -c 'otf2bdf -p 27 -r 72 $mono -o peer.bdf; bdf2psf --fb peer.bdf $sets/standard.equivalents $sets/fontsets/Uni2.512 512 peer.psf >/dev/null 2>&1'"

echo "timing the 512-glyph 16x32 job ($runs runs each)" >&2
hyperfine -N --warmup 2 --runs "$runs" --export-json job.json \
  -n "otf2bdf, then bdf2psf --fb" "$peer" \
  -n "import --psf --height 32" "$import --psf --height 32 $choice $mono ours.psf" >&2 2>/dev/null

echo "timing whole fonts" >&2
hyperfine -N --warmup 1 --runs "$runs" --export-json whole.json \
  -n "DejaVu Sans Mono" "$import --psf --height 32 $mono mono.psf" \
  -n "DejaVu Sans" "$import --psf --height 32 --width 16 $sans sans.psf" >&2 2>/dev/null

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
rss_job=$(peak "$import" --psf --height 32 $choice "$mono" ours.psf)
rss_mono=$(peak "$import" --psf --height 32 "$mono" mono.psf)
rss_sans=$(peak "$import" --psf --height 32 --width 16 "$sans" sans.psf)
glyphs() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); print(struct.unpack("<I", d[16:20])[0])' "$1"; }

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
report=$(bench_python "$commit" "$runs" "$(glyphs mono.psf)" "$(glyphs sans.psf)" "$rss_job" "$rss_mono" "$rss_sans" <<'PY'
commit, runs, n_mono, n_sans, rss_job, rss_mono, rss_sans = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
job = results("job.json")
whole = results("whole.json")
peer = job["otf2bdf, then bdf2psf --fb"]
ours = job["import --psf --height 32"]
out = ["## gliffen-import, outline fonts", "", taken_by("outline.sh", commit, runs),
       "Job: DejaVu Sans Mono to a 512-glyph 16x32 console font with Uni2.512 and standard.equivalents;",
       "the route without gliffen-import is otf2bdf at 27 points (31 rows), then bdf2psf. CPU: user + system time.", ""]
out += comparison_rows(job, peer, "peer")
out += ["", "Target: the 512-glyph 16x32 job in under 200 ms: %s ms (%s); peak RSS %d KiB." % (
    ms(ours["median"]), within(ours["median"] < 0.2), rss_job), "",
    "Whole fonts at 16x32 (every glyph with a code point):", "",
    "| font | glyphs | median ms | CPU ms | µs a glyph | peak RSS KiB |", "|---|---|---|---|---|---|"]
for name, n, rss in (("DejaVu Sans Mono", n_mono, rss_mono), ("DejaVu Sans", n_sans, rss_sans)):
    r = whole[name]
    out.append("| %s | %d | %s | %s | %.1f | %d |" % (name, n, ms(r["median"]), ms(cpu(r)), r["median"] * 1e6 / n, rss))
print("\n".join(out))
PY
)
echo "$report"
bench_write_section "$report"
