#!/usr/bin/env bash
# Times zygo, collate and quasialign (release build) on two witnesses of generated koine
# prose of 2, 8 and 32 MB each (the milestones "p:N" of bench/gen_corpus.py are the scheme),
# the second witness a variant with changed, dropped and added words. Prints the time of
# each stage and the 32 MB / 8 MB and 8 MB / 2 MB ratios: linear time gives about 4.
#   bash bench/zygosis.sh [SIZES...]   (default: 2 8 32)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(2 8 32)
bench_build ovren_bench_zygosis
driver=build/release/bench/ovren_bench_zygosis

declare -A seconds
for size in "${sizes[@]}"; do
  python3 bench/gen_corpus.py "$size" "$work" >/dev/null
  a="$work/prose-${size}MB.ovd"
  b="$work/variant-${size}MB.ovd"
  # The variant: of the plain words, every 40th changed, every 97th dropped and every 61st
  # doubled; markup and milestones are left alone so that the document still parses.
  python3 - "$a" "$b" <<'PY'
import re, sys
count = 0
def vary(tok):
    global count
    if not re.fullmatch(r"[a-z]+[.;?!,]?", tok):
        return [tok]
    count += 1
    if count % 97 == 0: return []
    if count % 61 == 0: return [tok, tok]
    if count % 40 == 0: return [tok.upper()]
    return [tok]
out = []
for line in open(sys.argv[1]).read().split("\n"):
    out.append(" ".join(w for tok in line.split(" ") for w in vary(tok)))
open(sys.argv[2], "w").write("\n".join(out))
PY
  echo "== ${size} MB per witness"
  while IFS=$'\t' read -r stage secs rate count; do
    printf '%-18s %10s %12s %10s\n' "$stage" "$secs" "$rate" "$count"
    seconds[$stage,$size]=${secs% s}
  done < <("$driver" p "$a" "$b" 3)
  rm -f "$a" "$b" "$work/prose-${size}MB.md"
done

echo "== ratios (linear: about the size ratio)"
for stage in zygo zygo-split-200 collate quasialign-1000 quasialign-100; do
  line="$stage"
  for ((i = 1; i < ${#sizes[@]}; i++)); do
    lo=${sizes[i-1]} hi=${sizes[i]}
    line+=$(awk -v a="${seconds[$stage,$lo]}" -v b="${seconds[$stage,$hi]}" -v l="$lo" -v h="$hi" \
      'BEGIN { printf "   %s/%s MB: %.2f", h, l, b / a }')
  done
  echo "$line"
done
