#!/usr/bin/env bash
# gliffen-import's benchmark: the whole job "Unifont to a 512-glyph console
# font with Uni2.512 and standard.equivalents", import plus gliffen, side by
# side with console-setup's bdf2psf in one hyperfine run. bdf2psf reads BDF
# only: it gets the BDF that hex2bdf makes of unifont.hex, the file the
# import reads, and the BDF that pcf2bdf makes of Unifont's PCF; the import
# reads Unifont as Debian ships it (unifont.hex, unifont.pcf.gz) and that
# second BDF. Every import row makes the same PSF file, byte for byte, and
# glyph for glyph the font bdf2psf makes. Then whole-Unifont imports of a
# quarter, a half and all of unifont.hex, to show the time grows linearly.
# Writes the figures to stdout and to its own section of bench/RESULTS.md.
#
#   bench/import.sh            # BENCH_RUNS=N for more or fewer timed runs
set -euo pipefail

source "$(dirname "$0")/report.sh"
bench_options "$@"
bench_start import

pcf=/usr/share/fonts/X11/misc/unifont.pcf.gz
hex=/usr/share/unifont/unifont.hex
sets=/usr/share/bdf2psf
bench_need_commands "Debian: hyperfine, console-setup, pcf2bdf, unifont-bin" hyperfine bdf2psf pcf2bdf hex2bdf python3 cmake
bench_need_files "Debian: xfonts-unifont, unifont, bdf2psf" "$pcf" "$hex" "$sets/fontsets/Uni2.512" "$sets/standard.equivalents"

echo "building Release gliffen and gliffen-import in $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLIFFEN_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target gliffen gliffen-import >/dev/null
import="$build/gliffen-import"
gliffen="$build/gliffen"

cd "$scratch"
pcf2bdf -o unifont.bdf "$pcf"
hex2bdf <"$hex" >unifont-hex.bdf
choice="--set $sets/fontsets/Uni2.512 --equivalents $sets/standard.equivalents --glyphs 512"
lines=$(wc -l <"$hex")
head -n $((lines / 4)) "$hex" >quarter.hex
head -n $((lines / 2)) "$hex" >half.hex

# The timed rows write to standard output, as bdf2psf writes its file: no
# sync. The files compared are made once, outside the timing.
"$import" --psf --width 8 $choice "$hex" ours-hex-direct.psf 2>/dev/null
echo "timing the 512-glyph job ($runs runs each)" >&2
hyperfine -N --warmup 2 --runs "$runs" --export-json job.json \
  -n "bdf2psf --fb, BDF of unifont.hex" "bdf2psf --fb unifont-hex.bdf $sets/standard.equivalents $sets/fontsets/Uni2.512 512 theirs-hex.psf" \
  -n "bdf2psf --fb, unifont.bdf" "bdf2psf --fb unifont.bdf $sets/standard.equivalents $sets/fontsets/Uni2.512 512 theirs.psf" \
  -n "import, then gliffen: unifont.hex" "sh -c '$import --width 8 $choice $hex 2>/dev/null | $gliffen > ours-hex.psf'" \
  -n "import --psf: unifont.hex" "$import --psf --width 8 $choice $hex -" \
  -n "import, then gliffen: unifont.pcf.gz" "sh -c '$import $choice $pcf 2>/dev/null | $gliffen > ours-pcf.psf'" \
  -n "import, then gliffen: unifont.bdf" "sh -c '$import $choice unifont.bdf 2>/dev/null | $gliffen > ours-bdf.psf'" >&2 2>/dev/null
for other in ours-hex-direct.psf ours-pcf.psf ours-bdf.psf; do cmp ours-hex.psf "$other"; done

echo "timing whole-Unifont imports" >&2
hyperfine -N --warmup 1 --runs "$runs" --export-json whole.json \
  -n quarter "$import quarter.hex -" \
  -n half "$import half.hex -" \
  -n whole "$import $hex -" >&2 2>/dev/null

# Instruction counts of the three parts, the steady figure, where valgrind is.
for part in quarter half whole; do
  file=$part.hex
  [ "$part" = whole ] && file=$hex
  if command -v valgrind >/dev/null; then
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$import" "$file" /dev/null 2>&1 |
      sed -n 's/.*refs: *//p' | tr -d , >"$part.ir"
  fi
done

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
report=$(bench_python "$commit" "$runs" "$lines" "$hex" <<'PY'
commit, runs, lines, hex_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
job = results("job.json")
whole = results("whole.json")
peer = job["bdf2psf --fb, BDF of unifont.hex"]
out = ["## gliffen-import", "", taken_by("import.sh", commit, runs),
       "Job: Unifont (%d glyphs) to a 512-glyph console font with Uni2.512 and standard.equivalents;" % lines,
       "bdf2psf reads BDF only (made by hex2bdf of unifont.hex, and by pcf2bdf of unifont.pcf.gz); the import",
       "rows read the file named; the ratios are to bdf2psf on the BDF of unifont.hex.",
       "All import rows make the same PSF file.",
       "CPU: user + system time, the sharper figure on a shared machine.", ""]
out += comparison_rows(job, peer, "bdf2psf")
direct = job["import --psf: unifont.hex"]
out += ["", "Target: the import (--psf) at least 100x faster than bdf2psf, both from unifont.hex: %.1fx wall (%s), %.1fx CPU (%s)." % (
    peer["median"] / direct["median"], within(peer["median"] / direct["median"] >= 100), cpu(peer) / cpu(direct), within(cpu(peer) / cpu(direct) >= 100)), "",
    "Whole-Unifont import (unifont.hex to a description, every glyph). The parts are its first lines;",
    "each part's description is drawn in the 16x16 cell. Instructions: callgrind, the steady figure.", "",
    "| part of unifont.hex | median ms | CPU ms | time / quarter | bytes / quarter | instructions / quarter |",
    "|---|---|---|---|---|---|"]
q = whole["quarter"]
size = {"quarter": os.path.getsize("quarter.hex"), "half": os.path.getsize("half.hex"), "whole": os.path.getsize(hex_path)}
def instructions(part):
    return int(open(part + ".ir").read()) if os.path.exists(part + ".ir") else None
for name, r in whole.items():
    ir, ir_q = instructions(name), instructions("quarter")
    out.append("| %s | %s | %s | %.2f | %.2f | %s |" % (name, ms(r["median"]), ms(cpu(r)), r["median"] / q["median"],
                                                       size[name] / size["quarter"], "%.2f" % (ir / ir_q) if ir and ir_q else "-"))
print("\n".join(out))
PY
)
echo "$report"
bench_write_section "$report"
