#!/usr/bin/env bash
# Times `ovren check` (release build) on generated prose-heavy deltoi of 1, 10 and 100 MB,
# side by side with Debian's cmark on Markdown files of the same size and structure, and on
# pathological inputs. Reports MB/s, the cmark ratio and peak RSS, and checks the targets:
#   ovren >= 100 MB/s, >= 3x faster than cmark, time(100 MB)/time(10 MB) <= 11,
#   peak RSS <= 8 x input.
# usage: bench/check_speed.sh [SIZES...]   (default: 1 10 100)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1 10 100)
runs=3

if ! command -v cmark >/dev/null 2>&1; then
  apt-get install -y cmark >/dev/null || { apt-get update >/dev/null && apt-get install -y cmark >/dev/null; }
fi
if [ ! -x /usr/bin/time ]; then
  apt-get install -y time >/dev/null
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVREN_TESTS=OFF >/dev/null
cmake --build build/release --target ovren >/dev/null
ovren="$root/build/release/cli/ovren"

work=$(mktemp -d "${TMPDIR:-/tmp}/ovren-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs a command `runs` times; prints "<best seconds> <peak RSS in KiB>". The command's own
# exit status is ignored (pathological inputs are expected to fail cleanly).
measure() {
  local best="" rss=0
  for _ in $(seq "$runs"); do
    local start end secs kib
    start=$(date +%s%N)
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || true
    end=$(date +%s%N)
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
    [ "$kib" -gt "$rss" ] && rss=$kib
  done
  echo "$best $rss"
}

mb_of() { awk -v n="$(stat -c %s "$1")" 'BEGIN { printf "%.2f", n / 1048576 }'; }

status=0
fail() { echo "  TARGET MISSED: $*"; status=1; }

echo "== prose corpus: ovren check vs cmark (best of $runs runs)"
printf '%-8s %9s %9s %10s %9s %9s %8s %10s %8s\n' size ovren_s ovren_MBs cmark_s cmark_MBs ratio rss_MiB rss/input result
declare -A ovren_time
for size in "${sizes[@]}"; do
  python3 bench/gen_corpus.py "$size" "$work"
  ovd="$work/prose-${size}MB.ovd"
  md="$work/prose-${size}MB.md"
  result=$("$ovren" check "$ovd" 2>&1 || true)
  read -r o_s o_kib < <(measure "$ovren" check "$ovd")
  read -r c_s _ < <(measure cmark "$md")
  o_mb=$(mb_of "$ovd")
  c_mb=$(mb_of "$md")
  ovren_time[$size]=$o_s
  o_rate=$(awk -v m="$o_mb" -v s="$o_s" 'BEGIN { printf "%.1f", m / s }')
  c_rate=$(awk -v m="$c_mb" -v s="$c_s" 'BEGIN { printf "%.1f", m / s }')
  ratio=$(awk -v o="$o_rate" -v c="$c_rate" 'BEGIN { printf "%.2f", o / c }')
  rss_mib=$(awk -v k="$o_kib" 'BEGIN { printf "%.1f", k / 1024 }')
  rss_ratio=$(awk -v k="$o_kib" -v m="$o_mb" 'BEGIN { printf "%.2f", k / 1024 / m }')
  printf '%-8s %9s %9s %10s %9s %9s %8s %10s %8s\n' "${size}MB" "$o_s" "$o_rate" "$c_s" "$c_rate" \
    "${ratio}x" "$rss_mib" "$rss_ratio" "$( [[ $result == *": OK" ]] && echo OK || echo FAILED)"
  [[ $result == *": OK" ]] || fail "check of the ${size} MB corpus failed: $result"
  if awk -v m="$o_mb" 'BEGIN { exit !(m >= 5) }'; then
    # Small inputs are dominated by start-up (time and the program's own few MiB of RSS);
    # the targets apply from 10 MB on.
    awk -v r="$o_rate" 'BEGIN { exit !(r >= 100) }' || fail "${size} MB: ${o_rate} MB/s < 100"
    awk -v r="$ratio" 'BEGIN { exit !(r >= 3) }' || fail "${size} MB: ${ratio}x cmark < 3x"
    awk -v r="$rss_ratio" 'BEGIN { exit !(r <= 8) }' || fail "${size} MB: peak RSS ${rss_ratio} x input > 8"
  fi
  rm -f "$ovd" "$md"
done
if [ -n "${ovren_time[10]:-}" ] && [ -n "${ovren_time[100]:-}" ]; then
  scale=$(awk -v a="${ovren_time[100]}" -v b="${ovren_time[10]}" 'BEGIN { printf "%.2f", a / b }')
  echo "time(100 MB) / time(10 MB) = $scale"
  awk -v s="$scale" 'BEGIN { exit !(s <= 11) }' || fail "scaling ${scale} > 11"
fi

echo
echo "== pathological inputs (each must finish in linear time; failures are expected where noted)"
gen() { python3 - "$@"; }
gen "$work" <<'PY'
import sys
d = sys.argv[1]
head = "@@@!koine\n\n"
words = "the river ran @/softly/@ past the @*old*@ mill and "
with open(d + "/one-line.ovd", "w") as f:                       # 10 MB paragraph on one line
    f.write(head + words * (10 * 1048576 // len(words)) + "end\n")
with open(d + "/unclosed.ovd", "w") as f:                       # 100,000 unclosed openers
    f.write(head + "x " + "@/a " * 100000 + "\n")
with open(d + "/comments.ovd", "w") as f:                       # 100,000 comment openers, far closer
    f.write(head + "start\n" + "@@@/ x\n" * 100000 + "y /@@@ z\n")
with open(d + "/parens.ovd", "w") as f:                         # 100,000 open parentheses in a parameter
    f.write(head + "x @>(" + "(" * 100000 + "a" + ")" * 100000 + ")\n")
with open(d + "/nested-inline.ovd", "w") as f:                  # 10^6 nested inline openers
    f.write(head + "x " + "@/" * 1000000 + "\n")
with open(d + "/nested-block.ovd", "w") as f:                   # 10^6 nested block openers
    f.write(head + "@@@.\n" * 1000000)
with open(d + "/escapes.ovd", "w") as f:                        # 10^6 escapes
    f.write(head + "\\@" * 1000000 + "\n")
PY
printf '%-20s %8s %9s %9s  %s\n' input MiB seconds rss_MiB outcome
for name in one-line unclosed comments parens nested-inline nested-block escapes; do
  f="$work/$name.ovd"
  read -r s kib < <(measure "$ovren" check "$f")
  outcome=$("$ovren" check "$f" 2>&1 | head -c 100 || true)
  printf '%-20s %8s %9s %9s  %s\n' "$name" "$(mb_of "$f")" "$s" "$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')" "$outcome"
  awk -v s="$s" -v m="$(mb_of "$f")" 'BEGIN { exit !(s <= 0.05 + m / 50) }' \
    || fail "$name took ${s}s (slower than 50 MB/s)"
done
exit $status
