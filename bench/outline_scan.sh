#!/usr/bin/env bash
# Times the line scanner and the document outline (release build) on generated koine
# documents of 1 and 10 MB (and 100 MB with --big), prints the 10 MB / 1 MB time ratio of
# each stage (linear time gives about 10), then runs inputs built to expose quadratic paths.
#   bash bench/outline_scan.sh [--big] [DOCUMENT...]
# Extra documents given on the command line are timed as they are.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
big=0
docs=()
for a in "$@"; do
  if [ "$a" = "--big" ]; then big=1; else docs+=("$a"); fi
done

bench_build ovren_bench_outline_scan
driver=build/release/bench/ovren_bench_outline_scan
mkdir -p "$work/gen"

# A prose-heavy koine document of SIZE_MB megabytes: the parser benchmark's generator when it
# is there, else a simple one (sections with lemmas and onyms, paragraphs with emphasis,
# strong, milestones and deixes, lists and verse).
generate() {
  if [ -f bench/gen_corpus.py ]; then
    python3 bench/gen_corpus.py "$1" "$work/gen" >/dev/null
    mv "$work/gen/prose-$1MB.ovd" "$2"
    return
  fi
  python3 - "$(($1 * 1000000))" "$2" <<'PY'
import sys
size, out = int(sys.argv[1]), sys.argv[2]
parts = ["@@@!koine\n\n"]
total = len(parts[0])
n = 0
while total < size:
    n += 1
    s = ["@#(%d) Section %d of the benchmark\n" % (n, n)]
    for p in range(4):
        s.append("Paragraph %d opens with @/emphasis/@ and @*strong words*@ and a milestone "
                 "@(\"v:%d.%d\") before a reference to @#(s%d) in running text. "
                 "It goes on for a while so that the line is long enough to be typical.\n"
                 "A second line of the same paragraph follows here.\n\n" % (p, n, p, max(1, n - 1)))
    s.append("@--\n")
    for i in range(3):
        s.append("@-\nItem %d with @(i%d-%d) an anchor.\n-@\n" % (i, n, i))
    s.append("--@\n\n@@@= A verse\nthe first line @(\"v:%d.9\")\nthe second line\n\n"
             "the third line\n=@@@\n#@(s%d)\n\n" % (n, n))
    chunk = "".join(s)
    parts.append(chunk)
    total += len(chunk)
open(out, "w").write("".join(parts))
PY
}

run() {
  echo "== $1 ($(stat -c %s "$1") bytes)"
  "$driver" "$1" 3 || true
}


for mb in 1 10; do
  generate "$mb" "$work/prose-$mb.ovd"
done
run "$work/prose-1.ovd" | tee "$work/prose-1.txt"
run "$work/prose-10.ovd" | tee "$work/prose-10.txt"
if [ "$big" = 1 ]; then
  generate 100 "$work/prose-100.ovd"
  run "$work/prose-100.ovd" | tee "$work/prose-100.txt"
fi
echo "== time(10 MB) / time(1 MB), about 10 when linear"
for s in "scan" "scan with dialektos" "outline" "tesk text"; do
  a=$(awk -F'\t' -v s="$s" '$1 == s {print $2+0}' "$work/prose-1.txt")
  b=$(awk -F'\t' -v s="$s" '$1 == s {print $2+0}' "$work/prose-10.txt")
  [ -n "$a" ] && [ -n "$b" ] && printf '%-22s %s\n' "$s" "$(python3 -c "print(round($b / $a, 2))")"
done

# Inputs built for the worst cases: every one must stay in the same range as the prose.
python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
def put(name, text):
    open(w + "/" + name, "w").write(text)
n = 200000
# One paragraph line holding many milestones: each is found right after the previous one.
put("one-line-marks.ovd", "@@@!koine\n\n" + " ".join('@("v:%d")' % i for i in range(n)) + "\n")
# Deixes written with the braced name: the outline never finds them in the text.
put("braced-deixes.ovd", "@@@!koine\n\n" +
    "".join("Text @{section}(s%d) more.\n\n" % i for i in range(n)))
# Parentheses that never close, and a long symbolic run after a sigil (scanner only).
put("open-parens.ovd", "@@@!koine\n\n" + "@(" * (5 * n) + "\n")
put("symbol-run.ovd", "@@@!koine\n\n@" + "*" * (10 * n) + "\n")
PY
for f in one-line-marks braced-deixes open-parens symbol-run; do run "$work/$f.ovd"; done
for d in "${docs[@]}"; do run "$d"; done
