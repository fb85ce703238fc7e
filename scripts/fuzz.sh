#!/usr/bin/env bash
# Runs the fuzz targets of the sanitizer build (scripts/test.sh makes it) for longer than the
# tests do and with fresh random seeds, each from its seed corpus and an empty working corpus,
# several at once. A failing input is kept as fuzz-out/<target>-<run>/crash-* (or leak-,
# timeout-, oom-); the script ends with the failed runs listed and a non-zero status.
#   bash scripts/fuzz.sh [SECONDS] [RUNS_PER_TARGET] [TARGET...]   (defaults: 600, 1, all)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
runs=${2:-1}
shift $(( $# < 2 ? $# : 2 ))
bin=build/asan/tests/fuzz
[ -d "$bin" ] || { echo "no $bin: run scripts/test.sh first" >&2; exit 2; }
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(cd "$bin" && ls fuzz_* | grep -v '\.')
out=fuzz-out
rm -rf "$out"
mkdir -p "$out"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  for run in $(seq 1 "$runs"); do echo "$target $run"; done
done | xargs -P "$(nproc)" -L1 sh -c '
  target=$0 run=$1 name=${0#fuzz_}
  dir='"$out"'/$name-$run
  mkdir -p "$dir/corpus"
  if "'"$bin"'/$target" "$dir/corpus" "tests/fuzz/corpus/$name" -max_total_time='"$seconds"' \
       -timeout=10 -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="$dir/" >"$dir/log" 2>&1; then
    rm -rf "$dir"
  else
    echo "FAILED: $target (run $run), see $dir/log"
  fi' | tee "$out/failures.txt"
[ ! -s "$out/failures.txt" ]
