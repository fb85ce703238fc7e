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
  local best="" rss=0
  for _ in $(seq "$runs"); do
    local start end secs kib
    start=$(date +%s%N)
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || true
    end=$(date +%s%N)
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
    [ "${kib:-0}" -gt "$rss" ] && rss=$kib
  done
  echo "$best $rss"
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
