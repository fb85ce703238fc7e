#!/usr/bin/env bash
# Time and peak memory of `ovren endo` per importer (release build) on generated inputs of
# about SIZE_MB (default 10), against a peer reading the same file where there is one:
# cmark for Markdown, xmllint --noout for the XML formats, a Python csv read for CoNLL-U.
# For DOCX and .dsl.dz the size is that of the inflated text, which the memory is bound by.
# One line per importer: format, input MB, time, peer time, RSS/input, target, met.
#   bash bench/import_memory.sh [SIZE_MB]
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-10}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVREN_TESTS=OFF >/dev/null
cmake --build build/release --target ovren >/dev/null
ovren=$PWD/build/release/cli/ovren
work=build/release/bench-data/import-$size
mkdir -p "$work"
[ -f "$work/prose.md" ] || python3 bench/gen_import.py "$size" "$work"

# Wall seconds and peak RSS in KiB of a command, as "seconds kib".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2
    cat "$work/stderr.txt" >&2
    return 1
  }
  cat "$work/time.txt"
}

# The text an input is bound by: the file, or what a DOCX or .dsl.dz inflates to.
text_bytes() {
  case "$1" in
    *.docx) python3 -c 'import sys, zipfile; print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))' "$1" ;;
    *.dz) python3 -c 'import gzip, sys; print(len(gzip.open(sys.argv[1]).read()))' "$1" ;;
    *) stat -c %s "$1" ;;
  esac
}

peer() {
  case "$1" in
    md) command -v cmark >/dev/null && measure cmark "$2" | cut -d' ' -f1 || echo - ;;
    tei | jats) command -v xmllint >/dev/null && measure xmllint --noout "$2" | cut -d' ' -f1 || echo - ;;
    conllu) measure python3 -c 'import csv,sys; list(csv.reader(open(sys.argv[1]), delimiter="\t"))' "$2" | cut -d' ' -f1 ;;
    *) echo - ;;
  esac
}

printf '%-8s %9s %8s %8s %10s %-22s %s\n' format input_MB time_s peer_s RSS/input target met
for entry in md:prose.md tei:literary.tei usfm:bible.usfm bib:refs.bib jats:article.jats \
             conllu:corpus.conllu docx:book.docx dsl:dict.dsl.dz; do
  format=${entry%%:*}
  file=$work/${entry#*:}
  bytes=$(text_bytes "$file")
  read -r seconds kib < <(measure "$ovren" endo "$file" -o "$work/out.ovd")
  peer_seconds=$(peer "$format" "$file")
  python3 - "$format" "$bytes" "$seconds" "$kib" "$peer_seconds" <<'PY'
import sys
fmt, size, t, kib, peer = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
ratio = kib * 1024 / size
target = "RSS <= 8x"
met = ratio <= 8
if fmt in ("md", "conllu") and peer != "-":
    target += ", time <= peer"
    met = met and t <= float(peer)
print("%-8s %9.1f %8.2f %8s %10.1f %-22s %s" % (fmt, size / 2**20, t, peer, ratio, target, "yes" if met else "NO"))
PY
done
