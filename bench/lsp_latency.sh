#!/usr/bin/env bash
# Times the language server (release build) on a generated 10,000-line document: a
# one-character edit until its diagnostics, `semanticTokens/full` and `documentSymbol`, each
# as median and worst over the rounds; then `documentSymbol` on one line of 5,000 and 10,000
# milestones and of 20,000 and 40,000 onym anchors.
#   bash bench/lsp_latency.sh [LINES] [ROUNDS]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_build ovren-lsp ovren_bench_lsp_latency
lines=${1:-10000}
build/release/bench/ovren_bench_lsp_latency build/release/cli/lsp/ovren-lsp "$lines" "${2:-30}" |
  tee "$work/lsp.txt"
# Result lines: the medians against 20 ms, and the growth of documentSymbol for twice the marks.
awk -v lines="$lines" '
  function median(line) { sub(/.*median +/, "", line); sub(/ ms.*/, "", line); return line + 0 }
  function emit(what, ms, target, ok) {
    printf "BENCH\tovren-lsp\t%s\t-\t%.4f\t-\t-\t-\t%s\t%s\n", what, ms / 1000, target, ok
  }
  /^edit -> diagnostics \+ semanticTokens/ { m = median($0); emit("edit+semanticTokens/full, " lines " lines", m, "<= 20 ms median", m <= 20 ? "yes" : "no"); next }
  /^edit -> diagnostics / { emit("edit -> diagnostics, " lines " lines", median($0), "-", "-"); next }
  /^semanticTokens\/full / { emit("semanticTokens/full, " lines " lines", median($0), "-", "-"); next }
  /^documentSymbol  / { m = median($0); emit("documentSymbol, " lines " lines", m, "<= 20 ms median", m <= 20 ? "yes" : "no"); next }
  /^documentSymbol, / { n = $0; sub(/ +median.*/, "", n); sub(/^documentSymbol, /, "", n); m = median($0)
                        if ($0 ~ /target/) emit("documentSymbol, " n, m, "<= 20 ms median", m <= 20 ? "yes" : "no")
                        else emit("documentSymbol, " n, m, "-", "-") }
  /growth for twice/ { n = $0; sub(/.*twice the /, "", n); sub(/:.*/, "", n)
                       g = $0; sub(/.*: x/, "", g); sub(/ .*/, "", g)
                       printf "BENCH\tovren-lsp\tdocumentSymbol growth for twice the %s on a line\t-\t-\t-\t-\t-\t<= 2.5x (linear 2x): %.2fx\t%s\n", n, g, (g + 0 <= 2.5) ? "yes" : "no" }
' "$work/lsp.txt"
