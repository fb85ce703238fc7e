#!/usr/bin/env bash
# Installs the dependencies, builds a release `ovren` and runs it on a bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVREN_TESTS=OFF
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)"
build/release/cli/ovren check examples/lighthouse.ovd
