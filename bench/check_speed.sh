#!/usr/bin/env bash
# Times `ovren check` (release build) on generated prose-heavy deltoi of 1, 10 and 100 MB,
# side by side with Debian's cmark on Markdown files of the same size and structure, and on
# pathological inputs. Reports MB/s, the cmark ratio and peak RSS, and checks the targets:
#   ovren >= 100 MB/s, >= 3x faster than cmark, time(100 MB)/time(10 MB) <= 11,
#   peak RSS <= 8 x input.
# usage: bench/check_speed.sh [SIZES...]   (default: 1 10 100)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1 10 100)
bench_need cmark
bench_build ovren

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
  # As in bench/all.sh, peak RSS is not judged under 5 MB, where the program's own few MiB
  # outweigh the input.
  bench_emit check prose "$o_mb" "$o_s" cmark "$c_s" "$o_kib" ">= 3x cmark, RSS <= 4x" \
    "$( [ "$(holds "$o_s" "$c_s" 'a * 3 <= b')" = yes ] &&
        [ "$(holds "$o_kib" "$o_mb" 'b < 5 || a / 1024 <= 4 * b')" = yes ] && echo yes || echo no)"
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
echo "== pathological inputs at a quarter and at full size: time must grow linearly"
# Each case at full size: a 10 MB paragraph on one line, 100,000 unclosed openers, 100,000
# comment openers looking ahead to one far closer, 100,000 parentheses in a monosim parameter,
# 10^6 nested inline openers, 10^6 nested block openers, 10^6 escapes. Nesting beyond 256
# levels must fail cleanly with the nesting message.
python3 - "$work" <<'PY'
import random, sys
d = sys.argv[1]
head = "@@@!koine\n\n"
rng = random.Random(7)
words = "the river ran past the old mill and on into the silent evening".split()
def one_line(mb):
    out, size = [], 0
    while size < mb * 1048576:
        w = rng.choice(words)
        r = rng.random()
        w = "@/" + w + "/@" if r < 0.015 else "@*" + w + "*@" if r < 0.025 else w
        out.append(w)
        size += len(w) + 1
    return head + " ".join(out) + "\n"
cases = {
    "one-line": lambda f: one_line(10 * f),
    "unclosed": lambda f: head + "x " + "@(a @@\"b @/c " * int(100000 * f) + "\n",
    "comments": lambda f: head + "start\n" + "@@@/ x\n" * int(100000 * f) + "y /@@@ z\n",
    "parens": lambda f: head + "x @>(" + "(" * int(100000 * f) + "a" + ")" * int(100000 * f) + ")\n",
    "nested-inline": lambda f: head + "x " + "@/" * int(1000000 * f) + "\n",
    "nested-block": lambda f: head + "@@@.\n" * int(1000000 * f),
    "escapes": lambda f: head + "\\@" * int(1000000 * f) + "\n",
}
for name, make in cases.items():
    for tag, f in (("quarter", 0.25), ("full", 1.0)):
        with open("%s/%s-%s.ovd" % (d, name, tag), "w") as out:
            out.write(make(f))
PY
printf '%-14s %8s %10s %10s %7s %9s  %s\n' input MiB quarter_s full_s ratio rss_MiB outcome
for name in one-line unclosed comments parens nested-inline nested-block escapes; do
  q="$work/$name-quarter.ovd"
  f="$work/$name-full.ovd"
  read -r qs _ < <(measure "$ovren" check "$q")
  read -r fs kib < <(measure "$ovren" check "$f")
  ratio=$(awk -v a="$fs" -v b="$qs" 'BEGIN { printf "%.2f", a / b }')
  outcome=$("$ovren" check "$f" 2>&1 | sed "s|$work/||" | head -c 90 || true)
  bench_emit check "$name" "$(mb_of "$f")" "$fs" "quarter size" "$qs" "$kib" "<= 6x for 4x the input" \
    "$(holds "$fs" "$qs" 'a <= 6 * b')"
  printf '%-14s %8s %10s %10s %7s %9s  %s\n' "$name" "$(mb_of "$f")" "$qs" "$fs" "$ratio" \
    "$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')" "$outcome"
  # Four times the input may take at most six times as long (start-up and noise included).
  awk -v r="$ratio" 'BEGIN { exit !(r <= 6) }' || fail "$name: ${ratio}x the time for 4x the input"
done
exit $status
