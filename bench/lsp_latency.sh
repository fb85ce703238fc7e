#!/usr/bin/env bash
# Times the language server (release build) on a generated 10,000-line document: a
# one-character edit until its diagnostics, `semanticTokens/full` and `documentSymbol`, each
# as median and worst over the rounds; then `documentSymbol` on one line of 5,000 and 10,000
# milestones and of 20,000 and 40,000 onym anchors.
#   bash bench/lsp_latency.sh [LINES] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVREN_TESTS=OFF >/dev/null
cmake --build build/release --target ovren-lsp ovren_bench_lsp_latency >/dev/null
build/release/bench/ovren_bench_lsp_latency build/release/cli/lsp/ovren-lsp "${1:-10000}" "${2:-30}"
