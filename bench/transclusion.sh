#!/usr/bin/env bash
# Times kanonizo (release build) on the same koine prose held in one file and assembled from
# many transcluded files. Linear loading keeps the assembled run within a small factor of the
# flat one whatever the number of files (target: 200 files within 3x).
#   bash bench/transclusion.sh [SIZE_MB [FILES...]]   (default: 1 MB; 50 200 800 files)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size=${1:-1}
shift || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(50 200 800)
bench_build ovren

# Koine prose in plain paragraphs, so that any paragraph boundary is a place to cut.
flat="$work/prose-${size}MB.ovd"
python3 - "$flat" "$size" <<'PY'
import random, sys
random.seed(7)
words = ("the of and a to in is was that he for it with as his on be at by had not are but from "
         "or have an they which one you were her all she there would their river morning letter "
         "brother window garden silence evening candle harbour mountain orchard lantern").split()
limit = int(float(sys.argv[2]) * 1024 * 1024)
out, size = ["@@@!koine\n"], 0
while size < limit:
    para = " ".join(random.choice(words) for _ in range(random.randint(40, 120))) + ".\n"
    out.append(para)
    size += len(para) + 1
open(sys.argv[1], "w").write("\n".join(out))
PY

best() { best_time "$ovren" kanonizo "$1" -o "$work/out.ovk"; }

flat_time=$(best "$flat")
printf '%-28s %8s s\n' "flat (${size} MB, 1 file)" "$flat_time"
for count in "${counts[@]}"; do
  dir="$work/split-$count"
  mkdir -p "$dir"
  # The body's blank-line separated blocks dealt out to `count` parts in order; the main
  # document transcludes each part in turn.
  python3 - "$flat" "$dir" "$count" <<'PY'
import sys
src, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(src, encoding="utf-8").read()
header, body = text.split("\n\n", 1)
blocks = body.split("\n\n")
per = max(1, -(-len(blocks) // count))
names = []
for i in range(0, len(blocks), per):
    name = "part-%04d.ovd" % len(names)
    with open(f"{out}/{name}", "w", encoding="utf-8") as f:
        f.write(header + "\n\n" + "\n\n".join(blocks[i:i + per]).rstrip("\n") + "\n")
    names.append(name)
with open(f"{out}/main.ovd", "w", encoding="utf-8") as f:
    f.write(header + "\n\n" + "\n\n".join(f"@@@({n})" for n in names) + "\n")
PY
  t=$(best "$dir/main.ovd")
  printf '%-28s %8s s   %6.2fx flat\n' "$count files" "$t" \
    "$(awk -v a="$t" -v b="$flat_time" 'BEGIN { print a / b }')"
  bench_emit kanonizo "transcluded from $count files" "$size" "$t" "one file" "$flat_time" - \
    "<= 3x one file" "$(holds "$t" "$flat_time" 'a <= 3 * b')"
done
