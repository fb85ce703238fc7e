#!/usr/bin/env bash
# Times the TEI importer (release build) on generated literary TEI of 1 and 10 MB, prints the
# 10 MB / 1 MB time ratio (linear time gives about 10), then runs inputs built to expose
# quadratic paths; each must stay in the range of the plain text of its size.
#   bash bench/tei_import.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_build ovren_bench_tei_import
bench_need xmllint libxml2-utils
driver=build/release/bench/ovren_bench_tei_import
work="$work/tei"
mkdir -p "$work"

python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
def put(name, text):
    open(w + "/" + name, "w").write(text)

def literary(size):
    head = ("<TEI><teiHeader><fileDesc><titleStmt><title>Bench</title><author>A</author>"
            "</titleStmt></fileDesc></teiHeader><text><body>")
    parts, total, n = [head], len(head), 0
    while total < size:
        n += 1
        s = ['<div type="chapter" n="%d"><head>Chapter <hi rend="italic">%d</hi></head>' % (n, n)]
        for p in range(4):
            s.append('<p>Paragraph %d of <persName ref="#p%d">Anna</persName> on '
                     '<date when="1881-09-%02d">a day</date>, with <emph>emphasis</emph>, a '
                     '<ref target="#b%d">reference</ref> and a note<note>Note %d.%d.</note> in '
                     'running text long enough to be typical.<lb/>A second line.</p>'
                     % (p, n, p + 1, n, n, p))
        s.append('<lg>' + "".join('<l n="%d">a line of verse number %d</l>' % (k, k) for k in range(1, 9)) + '</lg>')
        s.append('<sp who="#p1"><speaker>Anna.</speaker><p>Words.</p></sp>')
        s.append('<list><item>one</item><item>two</item></list><milestone unit="page" n="%d"/></div>' % n)
        chunk = "".join(s)
        parts.append(chunk)
        total += len(chunk)
    parts.append("</body><back><listBibl>" +
                 "".join('<bibl xml:id="b%d"><author>X</author><title>T%d</title></bibl>' % (k, k)
                         for k in range(1, 200)) + "</listBibl></back></text></TEI>")
    return "".join(parts)

put("literary-1.xml", literary(1000000))
put("literary-10.xml", literary(10000000))
n = 200000
body = lambda s: "<TEI><text><body>" + s + "</body></text></TEI>"
# A paragraph opening with many blank texts between elements that leave nothing.
put("blank-start.xml", body("<p>" + " <anchor/>" * n + "x</p>"))
# Many local pointers, each searching for its end tag.
put("pointers.xml", body("<p>" + '<ref target="#a">r</ref> ' * n + "</p>"))
# Pointers nested to the depth limit over a long text, so each level searches far.
put("nested-pointers.xml", body("<p>" + '<ref target="#a">' * 120 + "word " * (5 * n) +
                                "</ref>" * 120 + "</p>"))
# Many line milestones inside nested divisions, and one long verse line group.
put("deep-lines.xml", body('<div type="book" n="1">' * 100 + "<lg>" +
                           "".join('<l n="%d">x</l>' % k for k in range(1, n)) + "</lg>" + "</div>" * 100))
# Repeated milestones: every one after the first is blanked.
put("milestones.xml", body("<p>" + '<milestone unit="page" n="1"/>' * n + "</p>"))
# Nesting past the limit fails at once.
put("deep.xml", body("<div>" * n + "</div>" * n))
# A long flat bibliography.
put("bibliography.xml", "<TEI><text><back><listBibl>" +
    "".join("<bibl><title>T%d</title></bibl>" % k for k in range(n)) + "</listBibl></back></text></TEI>")
PY

run() {
  echo "== $1 ($(stat -c %s "$work/$1") bytes)"
  "$driver" "$work/$1" 3 | tee "$work/$1.txt"
}
run literary-1.xml
run literary-10.xml
a=$(awk -F'\t' '$1 == "import" {print $2+0}' "$work/literary-1.xml.txt")
b=$(awk -F'\t' '$1 == "import" {print $2+0}' "$work/literary-10.xml.txt")
echo "== import time(10 MB) / time(1 MB), about 10 when linear: $(python3 -c "print(round($b / $a, 2))")"
for k in 1 10; do
  f="$work/literary-$k.xml"
  t=$(awk -F'\t' '$1 == "import" {print $2+0}' "$f.txt")
  x=$(best_time xmllint --noout "$f")
  bench_emit "endo tei (parse+import, in process)" literary "$(mb_of "$f")" "$t" "xmllint --noout" "$x" - \
    "<= 3x xmllint" "$(holds "$t" "$x" 'a <= 3 * b')"
done
for f in blank-start pointers nested-pointers deep-lines milestones deep bibliography; do run "$f.xml"; done
