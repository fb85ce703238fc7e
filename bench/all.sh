#!/usr/bin/env bash
# Every timed path against its peer on the same input (release build), gathered into one
# table: time, peer time, ratio, MB/s, peak RSS over the input, the time factor for ten times
# the input, the target and whether it is met.
#   bash bench/all.sh [--quick]     (--quick: 1 and 10 MB only, fewer rounds)
# The paths timed here: check against cmark, kanonizo and litos against check (and litos
# against sha256sum), Markdown import against cmark and pandoc, CoNLL-U import against a
# Python csv read, collate on one long coordinate against the same words over many. The
# other scripts of bench/ are run for their own paths and their result lines gathered; a
# script that is not there is listed as missing. Each script's full output is kept in the
# log directory printed at the end.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
sizes=(1 10 100)
quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
  sizes=(1 10)
  export BENCH_RUNS=${BENCH_RUNS:-2}
  runs=$BENCH_RUNS
fi
bench_need cmark
bench_need xmllint libxml2-utils
bench_build ovren ovren-lsp ovren_bench_lsp_latency ovren_bench_tei_import
logs="$root/build/release/bench-logs"
mkdir -p "$logs"
results="$logs/results.tsv"
: >"$results"
emit() { bench_emit "$@" | tee -a "$results"; }
# Whether peak RSS is within `limit` times the input; inputs under 5 MB are dominated by the
# program's own few MiB and are not judged (yes).
rss_ok() { holds "$1" "$2" "b < 5 || a / 1024 <= $3 * b"; }

# ---- prose: check, kanonizo, litos, Markdown import
for size in "${sizes[@]}"; do
  python3 bench/gen_corpus.py "$size" "$work" >/dev/null
  ovd="$work/prose-${size}MB.ovd" md="$work/prose-${size}MB.md" ovk="$work/prose-${size}MB.ovk"
  mb=$(mb_of "$ovd")
  "$ovren" kanonizo "$ovd" -o "$ovk" >/dev/null
  read -r c_s c_kib < <(measure "$ovren" check "$ovd")
  read -r cm_s _ < <(measure cmark "$md")
  emit check prose "$mb" "$c_s" cmark "$cm_s" "$c_kib" ">= 3x faster than cmark, RSS <= 4x" \
    "$( [ "$(holds "$c_s" "$cm_s" 'a * 3 <= b')" = yes ] &&
        [ "$(rss_ok "$c_kib" "$mb" 4)" = yes ] && echo yes || echo no)"
  read -r k_s k_kib < <(measure "$ovren" kanonizo "$ovd" -o "$work/out.ovk")
  emit kanonizo prose "$mb" "$k_s" "check" "$c_s" "$k_kib" "<= 2x check" "$(holds "$k_s" "$c_s" 'a <= 2 * b')"
  read -r kc_s _ < <(measure "$ovren" check "$ovk")
  read -r l_s l_kib < <(measure "$ovren" litos "$ovk")
  emit litos prose "$(mb_of "$ovk")" "$l_s" "check" "$kc_s" "$l_kib" "<= 2x check" "$(holds "$l_s" "$kc_s" 'a <= 2 * b')"
  read -r sha_s _ < <(measure sha256sum "$ovk")
  emit litos "prose (against sha256sum)" "$(mb_of "$ovk")" "$l_s" sha256sum "$sha_s" "$l_kib" "-" "-"
  read -r e_s e_kib < <(measure "$ovren" endo "$md" -o "$work/md.ovd")
  emit "endo markdown" prose "$(mb_of "$md")" "$e_s" cmark "$cm_s" "$e_kib" "<= 1x cmark, RSS <= 8x" \
    "$( [ "$(holds "$e_s" "$cm_s" 'a <= b')" = yes ] &&
        [ "$(rss_ok "$e_kib" "$(mb_of "$md")" 8)" = yes ] && echo yes || echo no)"
  # pandoc takes from several seconds to minutes a megabyte: one run, on 1 MB only.
  if command -v pandoc >/dev/null && [ "$size" -le 1 ]; then
    read -r p_s _ < <(runs=1 measure pandoc -f markdown -t native "$md")
    emit "endo markdown" "prose (against pandoc)" "$(mb_of "$md")" "$e_s" pandoc "$p_s" "$e_kib" "-" "-"
  fi
  rm -f "$ovd" "$md" "$ovk" "$work/out.ovk" "$work/md.ovd"
done

# ---- adversarial shapes: kanonizo and litos against check on the same file
python3 - "$work" "$quick" <<'PY'
import sys
d, quick = sys.argv[1], sys.argv[2] == "1"
n = 100000 if quick else 400000
head = "@@@!koine\n\n"
shapes = {
    # Many tiny inlines on long lines.
    "tiny-inlines": head + "\n".join("x @*a*@ @/b/@ " * 20 for _ in range(n // 20)) + "\n",
    # Block nesting 200 deep, many times over.
    "deep-blocks": head + ("@@@.\n" * 200 + "text\n" + ".@@@\n" * 200 + "\n") * (n // 100),
    # Inline nesting 200 deep, many times over.
    "deep-inlines": head + "\n\n".join("@/" * 200 + "w" + "/@" * 200 for _ in range(n // 100)) + "\n",
}
for name, text in shapes.items():
    open(f"{d}/{name}.ovd", "w").write(text)
PY
for shape in tiny-inlines deep-blocks deep-inlines; do
  f="$work/$shape.ovd"
  if ! "$ovren" kanonizo "$f" -o "$work/$shape.ovk" >"$work/err.txt" 2>&1; then
    emit kanonizo "$shape" "$(mb_of "$f")" - - - - "runs" "no ($(head -c 80 "$work/err.txt"))"
    continue
  fi
  read -r c_s c_kib < <(measure "$ovren" check "$f")
  emit check "$shape" "$(mb_of "$f")" "$c_s" - - "$c_kib" "RSS <= 10x" "$(rss_ok "$c_kib" "$(mb_of "$f")" 10)"
  read -r k_s k_kib < <(measure "$ovren" kanonizo "$f" -o "$work/out.ovk")
  emit kanonizo "$shape" "$(mb_of "$f")" "$k_s" check "$c_s" "$k_kib" "<= 2x check" "$(holds "$k_s" "$c_s" 'a <= 2 * b')"
  read -r kc_s _ < <(measure "$ovren" check "$work/$shape.ovk")
  read -r l_s l_kib < <(measure "$ovren" litos "$work/$shape.ovk")
  emit litos "$shape" "$(mb_of "$work/$shape.ovk")" "$l_s" check "$kc_s" "$l_kib" "<= 2x check" "$(holds "$l_s" "$kc_s" 'a <= 2 * b')"
  rm -f "$f" "$work/$shape.ovk"
done

# ---- CoNLL-U import against a Python csv read of the same file
for size in "${sizes[@]}"; do
  [ "$size" -gt 10 ] && [ "$quick" = 1 ] && continue
  f="$work/treebank-${size}MB.conllu"
  python3 - "$f" "$size" <<'PY'
import random, sys
rng = random.Random(11)
words = "the river ran past old mill and on into silent evening while lantern burned".split()
limit, out, total, sent = int(float(sys.argv[2]) * 1048576), [], 0, 0
while total < limit:
    sent += 1
    lines = ["# sent_id = s%d" % sent]
    n = rng.randint(5, 25)
    for i in range(1, n + 1):
        w = rng.choice(words)
        lines.append("\t".join([str(i), w, w, "NOUN", "NN", "_", str(max(0, i - 1)), "dep", "_", "_"]))
    block = "\n".join(lines) + "\n\n"
    out.append(block)
    total += len(block)
open(sys.argv[1], "w").write("".join(out))
PY
  cat >"$work/csv_read.py" <<'PY'
import csv, sys
rows = 0
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE):
        rows += 1
PY
  read -r u_s u_kib < <(measure "$ovren" endo "$f" -o "$work/conllu.ovd")
  read -r py_s _ < <(measure python3 "$work/csv_read.py" "$f")
  emit "endo conllu" treebank "$(mb_of "$f")" "$u_s" "python csv" "$py_s" "$u_kib" "<= 1x python csv, RSS <= 8x" \
    "$( [ "$(holds "$u_s" "$py_s" 'a <= b')" = yes ] &&
        [ "$(rss_ok "$u_kib" "$(mb_of "$f")" 8)" = yes ] && echo yes || echo no)"
  rm -f "$f" "$work/conllu.ovd"
done

# ---- collate: one long coordinate against the same words over many coordinates
python3 - "$work" <<'PY'
import random, sys
d = sys.argv[1]
rng = random.Random(5)
vocabulary = ("the river ran past old mill and on into silent evening while lantern burned "
              "by harbour window").split()
def vary(ws):
    out = []
    for c, w in enumerate(ws, 1):
        if c % 97 == 0: continue
        if c % 61 == 0: out += [w, w]; continue
        out.append(w.upper() if c % 40 == 0 else w)
    return out
def write(path, chunks):
    parts = ["@@@!zaduvovodi\n"]
    for k, chunk in enumerate(chunks):
        lines = [" ".join(chunk[i:i + 15]) for i in range(0, len(chunk), 15)]
        parts.append('@("p:%d") ' % (k + 1) + "\n".join(lines) + "\n")
    open(path, "w").write("\n".join(parts))
for n in (30000, 100000):
    ws = [rng.choice(vocabulary) for _ in range(n)]
    for name, coords in (("one", 1), ("many", n // 100)):
        per = -(-n // coords)
        chunks = [ws[k * per:(k + 1) * per] for k in range(coords)]
        write("%s/%s-%d-a.ovd" % (d, name, n), chunks)
        write("%s/%s-%d-b.ovd" % (d, name, n), [vary(c) for c in chunks])
PY
collate() { echo "$ovren" collate "$work/$1-a.ovd" "$work/$1-b.ovd" --as a,b --scheme p --base a -o "$work/$1.out"; }
for n in 30000 100000; do
  read -r many_s many_kib < <(measure $(collate "many-$n"))
  read -r one_s one_kib < <(measure $(collate "one-$n"))
  words_mb=$(mb_of "$work/one-$n-a.ovd")
  target="<= 3x many coordinates, RSS <= 2x theirs"
  [ "$n" = 100000 ] && target="<= 3x many coordinates, < 5 s, RSS <= 2x theirs"
  emit collate "$n words on one coordinate" "$words_mb" "$one_s" "$((n / 100)) coordinates" "$many_s" "$one_kib" \
    "$target" "$( [ "$(holds "$one_s" "$many_s" 'a <= 3 * b')" = yes ] && [ "$(holds "$one_s" 0 'a < 5')" = yes ] &&
                  [ "$(holds "$one_kib" "$many_kib" 'a <= 2 * b')" = yes ] && echo yes || echo no)"
done
rm -f "$work"/one-* "$work"/many-*

# ---- the other scripts: their result lines are gathered, their output kept in the logs
run_script() {
  local name=$1
  shift
  if [ ! -f "bench/$name" ]; then
    emit "$name" "missing" - - - - - - -
    return
  fi
  echo "== bench/$name $*" >&2
  bash "bench/$name" "$@" >"$logs/${name%.sh}.log" 2>&1
  grep '^BENCH' "$logs/${name%.sh}.log" | tee -a "$results"
}
if [ "$quick" = 1 ]; then
  run_script check_speed.sh 1 10
  run_script transclusion.sh 1 50 200
  run_script morph_route.sh 100 200
  run_script lsp_latency.sh 10000 10
else
  run_script check_speed.sh 1 10 100
  run_script transclusion.sh 1 50 200 800
  run_script morph_route.sh 100 200 400
  run_script lsp_latency.sh 10000 30
fi
run_script tei_import.sh
run_script tree_memory.sh
run_script import_memory.sh
run_script dsl_memory.sh

# ---- the table
echo
awk -F'\t' '
  function num(x) { return x != "-" && x != "" }
  {
    path = $2; what = $3; mb = $4; t = $5; peer = $6; pt = $7; kib = $8; target = $9; met = $10
    key = path SUBSEP what
    if (num(mb) && num(t)) { seen[key, sprintf("%.0f", mb)] = t }
    ratio = (num(t) && num(pt) && pt > 0) ? sprintf("%.2f", t / pt) : "-"
    rate = (num(mb) && num(t) && t > 0) ? sprintf("%.1f", mb / t) : "-"
    rss = (num(kib) && num(mb) && mb > 0) ? sprintf("%.1f", kib / 1024 / mb) : "-"
    growth = "-"
    if (num(mb) && num(t) && mb >= 5) {
      small = sprintf("%.0f", mb / 10)
      if ((key, small) in seen) growth = sprintf("%.2f%s", t / seen[key, small], t / seen[key, small] <= 12 ? "" : " (>12)")
      if (growth != "-" && t / seen[key, small] > 12) met = "no"
    }
    rows[++n] = sprintf("%-22s %-44s %8s %9s %-18s %9s %7s %8s %8s %8s  %-40s %s",
      path, what, num(mb) ? sprintf("%.1f", mb) : "-", num(t) ? sprintf("%.3f", t) : "-", peer,
      num(pt) ? sprintf("%.3f", pt) : "-", ratio, rate, rss, growth, target, met)
    if (met == "yes") ok++; else if (met != "-") missed++
  }
  END {
    printf "%-22s %-44s %8s %9s %-18s %9s %7s %8s %8s %8s  %-40s %s\n", "path", "case", "MB", "time_s",
      "peer", "peer_s", "ratio", "MB/s", "RSS/in", "x10_time", "target", "met"
    for (i = 1; i <= n; i++) print rows[i]
    printf "\ntargets met: %d, missed: %d\n", ok, missed
  }
' "$results"
echo "(logs: $logs)"
