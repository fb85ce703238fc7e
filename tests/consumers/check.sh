#!/usr/bin/env bash
# One consumer check: exports a fixture to one target and opens the output with the program
# a user would open it with. Fails when the export fails, when the consumer rejects the
# output, and when the consumer is not installed (scripts/install-deps.sh installs them all).
#
#   check.sh OVREN FIXTURE TARGET VARIANT CONSUMER WORKDIR
#
# VARIANT is "-" for none. The fixture, its picture and the dialektoi of the fixtures'
# folder (hosts for the packs, which render only beneath a host) are copied into WORKDIR
# (emptied first) and exported to WORKDIR/out/doc.TARGET, so whatever the output refers to
# must have been written beside it. FIXTURE may end in ":latin": the lines holding letters outside
# ASCII are dropped first (the fixtures keep their Cyrillic, Greek and IPA text on lines of
# their own), for engines that only read Latin text.
#
# Consumers:
#   xml          well-formed XML (xmllint)
#   rng:SCHEMA   xml, then valid against a RELAX NG schema (jing)
#   xsd:SCHEMA   xml, then valid against an XML Schema (xmllint --schema; imports of the
#                W3C's xml.xsd resolve to tests/data/schemas through its catalog)
#   html         HTML that tidy reads without errors or warnings
#   pdflatex     compiles to PDF (with biber between two runs when biblatex asks for it)
#   xelatex      the same with xelatex
#   biber        a biblatex database: a small driver cites every entry; biber without
#                errors or warnings, then xelatex sets the bibliography
#   bibtex       the same for a BibTeX database, with bibtex
#   docx         LibreOffice (headless) converts it to PDF
#   kindle       a Kindle dictionary source: the pages and the package descriptor are
#                well-formed XML, the packaging script the export writes runs, and every
#                file the descriptor and the pages name is there (kindlegen, which builds
#                the book, is not packaged for Debian)
#   pandoc:FROM  pandoc reads it as FROM without warnings
#   cmark        CommonMark (cmark) renders it
#   docutils     docutils renders it to HTML, warnings counted as errors
#   none         only the export: no consumer of this format is packaged for Debian
set -euo pipefail

ovren=$1 fixture=$2 target=$3 variant=$4 consumer=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)
schemas=$here/../data/schemas

fail() { echo "consumer check failed: $*" >&2; exit 1; }
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (run scripts/install-deps.sh)"
  done
}

rm -rf "$work"
mkdir -p "$work/out"
latin=0
if [[ $fixture == *:latin ]]; then latin=1; fixture=${fixture%:latin}; fi
cp "$(dirname "$fixture")"/picture.png "$(dirname "$fixture")"/*.dia "$work/"
if [ $latin = 1 ]; then
  LC_ALL=C grep -v $'[\x80-\xff]' "$fixture" > "$work/doc.ovd" || true
else
  cp "$fixture" "$work/doc.ovd"
fi

args=(exo doc.ovd "$target" -o "out/doc.$target")
[ "$variant" = - ] || args+=(--variant "$variant")
(cd "$work" && "$ovren" "${args[@]}") || fail "ovren ${args[*]}"
out=$work/out/doc.$target
[ -s "$out" ] || fail "the export wrote nothing"

# Runs a program in the output directory with its output kept in a log that is shown when it
# fails.
run_logged() {
  local log=$1; shift
  (cd "$work/out" && "$@") > "$work/$log.log" 2>&1 || { cat "$work/$log.log" >&2; fail "$*"; }
}

xml_well_formed() { need xmllint; xmllint --noout --nonet "$out" || fail "xmllint: not well-formed"; }

tex_build() {
  local engine=$1 job=$2
  need "$engine"
  run_logged "$engine-1" "$engine" -interaction=nonstopmode -halt-on-error "$job"
  if [ -f "$work/out/${job%.*}.bcf" ]; then
    need biber
    run_logged biber biber "${job%.*}"
    run_logged "$engine-2" "$engine" -interaction=nonstopmode -halt-on-error "$job"
  fi
  [ -s "$work/out/${job%.*}.pdf" ] || fail "$engine wrote no PDF"
  # Text in a script the fonts lack is dropped with only a note in the log.
  ! grep -q '^Missing character' "$work/out/${job%.*}.log" ||
    { grep '^Missing character' "$work/out/${job%.*}.log" >&2; fail "$engine dropped characters"; }
}

case $consumer in
  xml) xml_well_formed ;;
  rng:*)
    xml_well_formed
    need jing
    schema=${consumer#rng:}
    [[ $schema == /* ]] || schema=$schemas/$schema
    jing "$schema" "$out" || fail "jing $schema"
    ;;
  xsd:*)
    xml_well_formed
    schema=$schemas/${consumer#xsd:}
    XML_CATALOG_FILES=$schemas/catalog.xml xmllint --noout --nonet --schema "$schema" "$out" ||
      fail "xmllint --schema $schema"
    ;;
  html)
    need tidy
    # tidy exits with 1 for warnings and 2 for errors; both fail the check.
    tidy -q -e --show-filename yes "$out" || fail "tidy"
    ;;
  pdflatex | xelatex) tex_build "$consumer" "doc.$target" ;;
  biber | bibtex)
    # A small driver cites every entry and prints the bibliography, so that the values
    # are set by LaTeX too, in any script.
    need xelatex "$consumer"
    cp "$out" "$work/out/refs.bib"
    if [ "$consumer" = biber ]; then
      use='\usepackage[backend=biber]{biblatex}\addbibresource{refs.bib}'
      print='\printbibliography'
    else
      use=''
      print='\bibliographystyle{plain}\bibliography{refs}'
    fi
    printf '%s\n' '\documentclass{article}' '\usepackage{fontspec}' \
      '\setmainfont{DejaVu Serif}' "$use" '\begin{document}\nocite{*}' "$print" \
      '\end{document}' > "$work/out/driver.tex"
    run_logged xelatex-1 xelatex -interaction=nonstopmode -halt-on-error driver.tex
    run_logged "$consumer" "$consumer" driver
    # biber reports faults as ERROR or WARN lines, bibtex counts its error messages.
    ! grep -q '^ERROR\|^WARN\|error message' "$work/$consumer.log" ||
      { cat "$work/$consumer.log" >&2; fail "$consumer"; }
    run_logged xelatex-2 xelatex -interaction=nonstopmode -halt-on-error driver.tex
    ;;
  docx)
    need soffice
    # A profile of its own, so that checks can run side by side.
    run_logged soffice soffice "-env:UserInstallation=file://$work/profile" --headless \
      --convert-to pdf --outdir "$work/pdf" "$out"
    [ -s "$work/pdf/doc.pdf" ] || { cat "$work/soffice.log" >&2; fail "LibreOffice wrote no PDF"; }
    ;;
  pandoc:*)
    need pandoc
    run_logged pandoc pandoc --fail-if-warnings -f "${consumer#pandoc:}" -t html -o "$work/pandoc.html" "$out"
    ;;
  cmark)
    need cmark
    run_logged cmark cmark --validate-utf8 "$out"
    ;;
  docutils)
    need rst2html
    run_logged docutils rst2html --halt=warning --report=warning "$out" "$work/docutils.html"
    ;;
  kindle)
    xml_well_formed
    opf=$work/out/dict.opf
    [ -s "$opf" ] || fail "the export wrote no dict.opf"
    xmllint --noout --nonet "$opf" || fail "xmllint: dict.opf is not well-formed"
    [ -s "$work/out/kindle-pack" ] || fail "the export wrote no kindle-pack"
    run_logged kindle-pack sh kindle-pack "doc.$target"
    # The values of an attribute over a document, one a line ("" when there is none).
    values() {
      { xmllint --nonet --xpath "//*[local-name()='$2']/@$3" "$1" 2>/dev/null || true; } |
        sed -n 's/^ *[a-z]*="\(.*\)"$/\1/p'
    }
    named=$(values "$opf" item href)
    [ -n "$named" ] || fail "dict.opf names no file"
    for page in $named; do
      [ -s "$work/out/$page" ] || fail "dict.opf names $page, which is not there"
      xmllint --noout --nonet "$work/out/$page" || fail "xmllint: $page is not well-formed"
      for picture in $(values "$work/out/$page" img src); do
        [ -s "$work/out/$picture" ] || fail "$page shows $picture, which is not there"
      done
    done
    ;;
  none) ;;
  *) fail "unknown consumer $consumer" ;;
esac
