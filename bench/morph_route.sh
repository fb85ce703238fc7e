#!/usr/bin/env bash
# Times a failed `morph` route search (release build) beside 100, 200 and 400 local dialektoi
# none of which leads to the target: every pair is considered, but each definition is read
# once, so doubling the dialektoi should cost far less than four times the time.
#   bash bench/morph_route.sh [COUNTS...]   (default: 100 200 400)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(100 200 400)
bench_build ovren

previous=""
for count in "${counts[@]}"; do
  dir="$work/n$count"
  mkdir -p "$dir"
  for ((i = 0; i < count; i++)); do
    printf '@@@!ovren\n\n@=== mark\n@%% grammata %%@\n===@\n' >"$dir/d$i.dia"
  done
  printf '@@@!ovren\n\n@=== mark\n@%% grammata %%@\n===@\n' >"$dir/src.dia"
  printf '@@@!ovren\n\n@=== other\n@%% grammata %%@\n===@\n' >"$dir/dst.dia"
  printf '@@@!src\n\n@%% text %%@\n' >"$dir/doc.ovd"
  start=$(date +%s.%N)
  if "$ovren" morph "$dir/doc.ovd" dst -o "$dir/out.ovk" 2>"$dir/err"; then
    echo "unexpected: a route was found" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  grep -q "morph" "$dir/err" || grep -q "=>" "$dir/err" || { cat "$dir/err" >&2; exit 1; }
  t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  if [ -n "$previous" ]; then
    printf '%5d dialektoi %8s s   %5.2fx the previous\n' "$count" "$t" \
      "$(awk -v a="$t" -v b="$previous" 'BEGIN { print a / b }')"
    bench_emit morph "failed route, $count dialektoi" - "$t" "half as many" "$previous" - \
      "<= 2.5x for twice the dialektoi" "$(holds "$t" "$previous" 'a <= 2.5 * b')"
  else
    printf '%5d dialektoi %8s s\n' "$count" "$t"
  fi
  previous=$t
done
