#!/usr/bin/env bash
# Peak RSS against the size of the input, on prose at 10 and 100 MB (bench/gen_corpus.py) and
# adversarial shapes at 10 MB: deep block nesting, deep inline nesting, many tiny inlines, many
# notes, many references. Measured twice (release build): `ovren check`, and the tree held
# whole (ovren_bench_tree parses the file and keeps the whole tree until it exits).
# Targets: prose within 4x its input, adversarial shapes within 10x.
# Prints one line per case: case, input MB, seconds, peak RSS / input, target, met; and for
# bench/all.sh the same as a tab-separated "BENCH" line (see bench/lib.sh).
# usage: bench/tree_memory.sh [PROSE_MB...]   (default: 10 100; shapes use the first size)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10 100)

[ -x /usr/bin/time ] || apt-get install -y time >/dev/null
# OVREN and TREE_BENCH name other binaries to measure (then nothing is built).
if [ -z "${OVREN:-}" ] || [ -z "${TREE_BENCH:-}" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVREN_TESTS=OFF >/dev/null
  cmake --build build/release --target ovren ovren_bench_tree >/dev/null
fi
ovren="${OVREN:-$root/build/release/cli/ovren}"
tree_bench="${TREE_BENCH:-$root/build/release/bench/ovren_bench_tree}"

work=$(mktemp -d "${TMPDIR:-/tmp}/ovren-tree-XXXXXX")
trap 'rm -rf "$work"' EXIT

for size in "${sizes[@]}"; do python3 bench/gen_corpus.py "$size" "$work"; done
python3 - "$work" "${sizes[0]}" <<'PY'
import sys
d, mb = sys.argv[1], float(sys.argv[2])
target = int(mb * 1048576)
head = "@@@!koine\n\n"

def write(name, unit):
    # Repeats the unit (a function of its index) until the file reaches the size.
    parts, size, i = [head], len(head), 0
    while size < target:
        u = unit(i)
        parts.append(u)
        size += len(u)
        i += 1
    with open("%s/%s.ovd" % (d, name), "w") as f:
        f.write("".join(parts))

depth = 200  # the nesting limit is 256 levels of blocks and inlines together
write("deep-blocks", lambda i: "@@@.\n" * depth + "x\n" + ".@@@\n" * depth + "\n")
write("deep-inlines", lambda i: "@/" * depth + "x" + "/@" * depth + "\n\n")
write("tiny-inlines", lambda i: "@/a/@ @*b*@ " * 6 + "\n" + ("\n" if i % 8 == 7 else ""))
write("many-notes", lambda i: "Word %d.@^(n%d)\n\n@^\nNote.\n^@(n%d)\n\n" % (i, i, i))
write("many-references", lambda i: "@(\"p:%d\") see @#(s%d) and @#(t%d)\n" % (i, i, i)
      + ("\n" if i % 8 == 7 else ""))
PY

status=0
printf '%-18s %9s %9s %11s %7s %5s\n' case input_MB seconds rss/input target met
# run LABEL CASE FILE TARGET COMMAND...: the command is run on the file.
run() {
  local label=$1 name=$2 file=$3 target=$4
  shift 4
  local start end secs kib mb ratio met
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" "$file" >"$work/out.txt" 2>&1 || true
  end=$(date +%s%N)
  if ! grep -q ': OK\b' "$work/out.txt"; then
    echo "$name ($label): parse failed: $(head -c 200 "$work/out.txt")"
    status=1
    return
  fi
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  mb=$(awk -v n="$(stat -c %s "$file")" 'BEGIN { printf "%.2f", n / 1048576 }')
  ratio=$(awk -v k="$kib" -v m="$mb" 'BEGIN { printf "%.2f", k / 1024 / m }')
  met=$(awk -v r="$ratio" -v t="$target" 'BEGIN { print (r <= t) ? "yes" : "no" }')
  [ "$met" = yes ] || status=1
  printf '%-18s %9s %9s %11s %7s %5s\n' "$name" "$mb" "$secs" "${ratio}x" "${target}x" "$met"
  printf 'BENCH\t%s\t%s\t%s\t%s\t-\t-\t%s\tRSS <= %sx\t%s\n' "$label" "$name" "$mb" "$secs" "$kib" "$target" "$met"
}
for label in "check tree" "tree held whole"; do
  echo "# $label"
  if [ "$label" = "check tree" ]; then cmd=("$ovren" check); else cmd=("$tree_bench"); fi
  for size in "${sizes[@]}"; do run "$label" "prose-${size}MB" "$work/prose-${size}MB.ovd" 4 "${cmd[@]}"; done
  for shape in deep-blocks deep-inlines tiny-inlines many-notes many-references; do
    run "$label" "$shape" "$work/$shape.ovd" 10 "${cmd[@]}"
  done
done
exit $status
