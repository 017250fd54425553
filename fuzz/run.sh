#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz and runs each for a number of seconds
# (default 60), seeded from fuzz/corpus/<target>/. Fails on any crash, failed
# check, leak, timeout or out-of-memory; the input that caused it is left in
# build-fuzz/artifacts/<target>/. One target runs at a time, in one process.
#
#   fuzz/run.sh [seconds] [target...]     targets: psf_read unicode_text description dump formats import_text
#                                        import_outline check chart
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(psf_read unicode_text description dump formats import_text import_outline check chart)

# Longest input per target: a few hundred glyphs of PSF, one Unicode line and
# then some, a description of a few dozen glyphs, a PSF file or its gzip form.
declare -A max_len=([psf_read]=8192 [unicode_text]=4096 [description]=20000 [dump]=8192 [formats]=8192 [import_text]=8192 [import_outline]=4096 [check]=20000
                    [chart]=20000)
declare -A dict=([psf_read]=psf.dict [unicode_text]=unicode_text.dict [description]=description.dict [dump]=psf.dict [formats]=psf.dict [import_text]=import_text.dict [import_outline]=outline.dict [check]=description.dict
                 [chart]=description.dict)
# The checker reads descriptions and the formats writer PSF files: they start
# from those seeds.
declare -A seeds=([check]=description [formats]=dump)
for target in "${targets[@]}"; do
  [ -n "${max_len[$target]:-}" ] || { echo "fuzz/run.sh: no target $target (targets: ${!max_len[*]})" >&2; exit 2; }
done
cmake -S . -B build-fuzz -DGLIFFEN_FUZZ=ON -DGLIFFEN_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j2 >/dev/null

for target in "${targets[@]}"; do
  echo "== fuzz_$target for ${seconds}s"
  work=build-fuzz/corpus/$target        # grows across runs; the seeds stay as they are
  artifacts=build-fuzz/artifacts/$target/
  mkdir -p "$work" "$artifacts"
  log=build-fuzz/fuzz_$target.log
  status=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/fuzz_$target" "$work" "fuzz/corpus/${seeds[$target]:-$target}" \
      -dict="fuzz/${dict[$target]}" -max_len="${max_len[$target]}" \
      -rss_limit_mb=1024 -malloc_limit_mb=256 -timeout=10 \
      -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts" >"$log" 2>&1 || status=$?
  grep -a -v -E '^(#[0-9]+|"|INFO:|###### |Line [0-9]+: )' "$log" | tail -n 60
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$target failed (status $status); the input is in $artifacts, the log in $log" >&2
    exit 1
  fi
done
