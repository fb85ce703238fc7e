# Shared by the scripts in bench/: builds the release tree, measures commands and reports
# results as machine-readable lines that bench/all.sh gathers into one table.
#   source "$(dirname "$0")/lib.sh"; bench_build ovren [more targets]
# Sets: root (the repository), ovren (the release binary), work (a scratch directory removed
# on exit), runs (measured runs per command, BENCH_RUNS or 3).

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
runs=${BENCH_RUNS:-3}
ovren="$root/build/release/cli/ovren"

bench_build() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVREN_TESTS=OFF >/dev/null
  cmake --build build/release -j "${BENCH_JOBS:-3}" --target "$@" >/dev/null
}

work=$(mktemp -d "${TMPDIR:-/tmp}/ovren-bench-XXXXXX")
trap "rm -rf '$work'" EXIT

# Installs a Debian package when its command is missing (peers and /usr/bin/time).
bench_need() {
  local command=$1 package=${2:-$1}
  command -v "$command" >/dev/null 2>&1 && return 0
  apt-get install -y "$package" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y "$package" >/dev/null 2>&1; } ||
    return 1
}
[ -x /usr/bin/time ] || bench_need /usr/bin/time time

# Runs a command `runs` times; prints "<best seconds> <peak RSS in KiB>". The command's exit
# status is ignored (pathological inputs are expected to fail cleanly).
measure() {
  if [ ! -x "$work/measure" ]; then
    cc -O2 -o "$work/measure" "$root/bench/measure.c" || return 1
  fi
  "$work/measure" "$runs" "$work/stderr.txt" "$@"
}

# Best wall-clock seconds of `runs` runs, output discarded.
best_time() {
  measure "$@" | cut -d' ' -f1
}

mb_of() { awk -v n="$(stat -c %s "$1")" 'BEGIN { printf "%.3f", n / 1048576 }'; }

# One result line for bench/all.sh, tab-separated:
#   BENCH path case size_MB seconds peer peer_seconds rss_KiB target met
# Use "-" for a field that does not apply; met is yes, no or -.
bench_emit() {
  local IFS=$'\t'
  echo "BENCH	$*"
}

# Whether an awk condition over a and b holds: yes or no.
holds() {
  awk -v a="$1" -v b="$2" "BEGIN { exit !($3) }" && echo yes || echo no
}
