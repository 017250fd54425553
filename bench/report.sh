# report.sh - what the benchmark scripts share, sourced by them: their
# options, the folders of a run, hyperfine's figures as a Markdown table, and
# the script's own section of bench/RESULTS.md, which is written only when
# the script is given --write (the file is tracked: a run on a busy machine
# should not change it by the way).
#
#   source "$(dirname "$0")/report.sh"
#   bench_options "$@"           # --write, --help
#   bench_start import           # scratch folder, removed at exit
#   bench_need_commands "Debian: hyperfine" hyperfine python3
#   report=$(bench_python ARG... <<'PY'
#   job = results("job.json"); out = comparison_rows(job, job["peer"], "peer") ...
#   PY
#   )
#   bench_write_section "$report"  # its first line is the section's heading

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"
runs=${BENCH_RUNS:-10}
results="$root/bench/RESULTS.md"
bench_write=0

# The options every benchmark script takes: --write puts the figures into
# bench/RESULTS.md as well as on standard output; --help prints the script's
# opening comment.
bench_options() {
  local option
  for option; do
    case $option in
      --write) bench_write=1 ;;
      -h|--help) sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
      *) echo "$(basename "$0"): unknown option '$option' (--write, --help)" >&2; exit 2 ;;
    esac
  done
}

# Makes the run's scratch folder ($scratch), removed when the script ends.
bench_start() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/gliffen-$1-bench.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
}

# End the script unless every command (or file) named after the hint is
# there; the hint says where to get them, or is empty.
bench_need_commands() {
  local hint=$1 need
  shift
  for need; do
    command -v "$need" >/dev/null || { echo "bench: $need is needed${hint:+ ($hint)}" >&2; exit 1; }
  done
}
bench_need_files() {
  local hint=$1 need
  shift
  for need; do
    [ -f "$need" ] || { echo "bench: $need is needed${hint:+ ($hint)}" >&2; exit 1; }
  done
}

# The helpers of the reports, ahead of each report's own Python.
bench_prelude=$(cat <<'PY'
import json, os, sys
# hyperfine's results of one export, by command name.
results = lambda path: {r["command"]: r for r in json.load(open(path))["results"]}
ms = lambda s: "%.1f" % (s * 1000)
cpu = lambda r: r["user"] + r["system"]
# Whether a figure is within its target: a shared machine's load moves the
# figures of any one run, so a miss is told, not alarmed.
within = lambda ok: "within target" if ok else "outside target on this run"
def taken_by(script, commit, runs):
    return "Taken by `bench/%s` (nproc %d, commit %s); medians of %s runs (hyperfine -N)." % (
        script, os.cpu_count(), commit, runs)
# A row for each command: its median and CPU time, and how many times the
# peer's each is.
def comparison_rows(job, peer, peer_name):
    rows = ["| command | median ms | CPU ms | %s / this (wall) | (CPU) |" % peer_name, "|---|---|---|---|---|"]
    for name, r in job.items():
        rows.append("| %s | %s | %s | %.1fx | %.1fx |" % (name, ms(r["median"]), ms(cpu(r)),
                                                         peer["median"] / r["median"], cpu(peer) / cpu(r)))
    return rows
PY
)

# Runs the Python program on standard input after the helpers above, with
# the arguments in sys.argv[1:].
bench_python() {
  python3 -c "$bench_prelude
$(cat)" "$@"
}

# With --write, puts the report into bench/RESULTS.md in place of the section
# of the same heading (its first line, matched whole), or after the others
# the first time; the rest of the file stays.
bench_write_section() {
  if [ "$bench_write" != 1 ]; then
    echo "not written to $results (give --write to)" >&2
    return
  fi
  python3 - "$results" "$1" <<'PY'
import sys
path, section = sys.argv[1], sys.argv[2].rstrip("\n") + "\n"
try:
    text = open(path).read()
except FileNotFoundError:
    text = "# Benchmark results\n"
heading = "\n" + section.split("\n", 1)[0] + "\n"
start = text.find(heading)
if start < 0:
    text = text.rstrip("\n") + "\n\n" + section
else:
    end = text.find("\n## ", start + 1)
    text = text[:start + 1] + section + ("" if end < 0 else "\n" + text[end + 1:])
open(path, "w").write(text)
PY
  echo "written to $results" >&2
}
