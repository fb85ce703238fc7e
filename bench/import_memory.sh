#!/usr/bin/env bash
# Time and peak memory of `ovren endo` per importer (release build) on generated inputs of
# about SIZE_MB (default 10), against a peer reading the same file where there is one:
# cmark for Markdown, xmllint --noout for the XML formats, a Python csv read for CoNLL-U.
# For DOCX and .dsl.dz the size is that of the inflated text, which the memory is bound by.
# Prints one BENCH line per importer for bench/all.sh, then a table: format, input MB, time,
# peer time, RSS/input, target, met.
#   bash bench/import_memory.sh [SIZE_MB]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
size=${1:-10}
bench_build ovren
python3 bench/gen_import.py "$size" "$work"

# The text an input is bound by: the file, or what a DOCX or .dsl.dz inflates to.
text_bytes() {
  case "$1" in
    *.docx) python3 -c 'import sys, zipfile; print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))' "$1" ;;
    *.dz) python3 -c 'import gzip, sys; print(len(gzip.open(sys.argv[1]).read()))' "$1" ;;
    *) stat -c %s "$1" ;;
  esac
}

# "<peer name> <seconds>", or "- -" without a peer.
peer() {
  case "$1" in
    md) bench_need cmark && echo "cmark $(best_time cmark "$2")" || echo "- -" ;;
    tei | jats) bench_need xmllint libxml2-utils && echo "xmllint $(best_time xmllint --noout "$2")" || echo "- -" ;;
    conllu) echo "python-csv $(best_time python3 -c 'import csv,sys; list(csv.reader(open(sys.argv[1]), delimiter="\t"))' "$2")" ;;
    *) echo "- -" ;;
  esac
}

table=()
for entry in md:prose.md tei:literary.tei usfm:bible.usfm bib:refs.bib jats:article.jats \
             conllu:corpus.conllu docx:book.docx dsl:dict.dsl.dz; do
  format=${entry%%:*}
  file=$work/${entry#*:}
  bytes=$(text_bytes "$file")
  read -r seconds kib < <(measure "$ovren" endo "$file" -o "$work/out.ovd")
  read -r peer_name peer_seconds < <(peer "$format" "$file")
  line=$(python3 - "$format" "$bytes" "$seconds" "$kib" "$peer_name" "$peer_seconds" <<'PY'
import sys
fmt, size, t, kib, peer, pt = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6]
mb = size / 2**20
ratio = kib * 1024 / size
target = "RSS <= 8x input"
met = ratio <= 8
if fmt in ("md", "conllu") and pt != "-":
    target += ", time <= peer"
    met = met and t <= float(pt)
verdict = "yes" if met else "no"
print("\t".join(["BENCH", "import-memory", "endo " + fmt, "%.3f" % mb, "%.4f" % t, peer, pt, str(kib), target, verdict]))
print("%-8s %9.1f %8.2f %8s %10.1f %-28s %s" % (fmt, mb, t, pt, ratio, target, verdict))
PY
)
  echo "${line%%$'\n'*}"
  table+=("${line#*$'\n'}")
done
echo
printf '%-8s %9s %8s %8s %10s %-28s %s\n' format input_MB time_s peer_s RSS/input target met
printf '%s\n' "${table[@]}"
