#!/usr/bin/env bash
# Peak memory of `ovren endo` on dictionaries (.dsl.dz, release build) of about SIZE_MB
# (default 10) inflated, per inflated byte: the dictionary of bench/import_memory.sh and the
# costly shapes of bench/gen_dsl_shapes.py. A dictionary is written and read back a card at
# a time, so many cards stay within 8x their text, cards of a few bytes too (their written
# text, over twice their size, is held whole). A long card is handed over in parts (its
# entry opened, its blocks one at a time, closed) as it is built, settled, written and read
# back, so that neither its tree nor its text is held whole.
#   bash bench/dsl_memory.sh [SIZE_MB]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size=${1:-10}
bench_build ovren
python3 bench/gen_import.py "$size" "$work"
python3 bench/gen_dsl_shapes.py "$size" "$work"
printf '%-11s %9s %8s %10s %-22s %s\n' shape input_MB time_s RSS/input target met >&2
for entry in dict:8 tiny-tags:8 deep-tags:8 refs:8 tiny-cards:8 long-card:8; do
  shape=${entry%%:*}
  bound=${entry#*:}
  file=$work/$shape.dsl.dz
  bytes=$(python3 -c 'import gzip, sys; print(len(gzip.open(sys.argv[1]).read()))' "$file")
  read -r seconds kib < <(measure "$ovren" endo "$file" -o "$work/out.ovd")
  python3 - "$shape" "$bytes" "$seconds" "$kib" "$bound" <<'PY'
import sys
shape, size, t, kib, bound = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
ratio = kib * 1024 / size
target = "RSS <= %dx input" % bound
met = "yes" if ratio <= bound else "no"
print("\t".join(["BENCH", "dsl-memory", "endo " + shape, "%.3f" % (size / 2**20), "%.4f" % t, "-", "-", str(kib), target, met]))
print("%-11s %9.1f %8.2f %10.1f %-22s %s" % (shape, size / 2**20, t, ratio, target, met), file=sys.stderr)
PY
done
