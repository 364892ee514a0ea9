#!/usr/bin/env bash
# fuzz/soak.sh MINUTES [TARGET...]: builds the fuzz targets (clang, build-fuzz/) and runs every target (or
# the ones named) in parallel for MINUTES, one process and one core each, on a copy of its seed corpus, so
# that the units a run finds never enter the repository. Prints per target the runs, the coverage and
# any finding; exits 1 when a target found something.
#   SOAK_JOBS=N   at most N targets at once (default: all); the others wait for a free slot and then run
#                 their full MINUTES.
#   SOAK_KEEP=1   keep the work directory (corpora, logs, findings) instead of removing it.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:?usage: fuzz/soak.sh MINUTES [TARGET...]}
shift
seconds=$((minutes * 60))

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_TESTS=OFF -DVANTREL_FUZZ=ON >/dev/null
cmake --build build-fuzz --target vantrel_fuzzers -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in build-fuzz/fuzz/fuzz_*; do
    [ -x "$binary" ] && targets+=("$(basename "$binary" | sed 's/^fuzz_//')")
  done
fi
jobs=${SOAK_JOBS:-${#targets[@]}}
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-soak-XXXXXX")
[ "${SOAK_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
echo "soak: ${#targets[@]} targets, $minutes minutes each, at most $jobs at once, in $work"

run() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir/corpus" "$dir/findings"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$dir/corpus/"
  # The findings go to their own directory; -print_final_stats gives the runs at the end. Each target has
  # its corpus to itself, so nothing needs to look for units that others put there (-reload=0; with
  # thousands of units that look cost a few percent of the runs). -shrink=1 keeps, for every feature, the
  # smallest input that has it: no coverage is lost, and runs start from shorter inputs (a quarter to a
  # half more runs, at equal or more coverage).
  # Once a target's peak RSS passes half of -rss_limit_mb (the replies target comes near it), libFuzzer
  # purges the allocator every second by default: ASan's quarantine is drained, free memory goes back to the
  # system and its pages fault in again, which cost that target a tenth of its runs. Every ten seconds bounds
  # the memory as well, and freed memory stays in the quarantine longer.
  # Sanitizers: ASan records 5 frames of each allocation and release instead of 30 (a report still gives
  # the full stack of the bad access; run the saved input again for deeper allocation stacks); undefined
  # behaviour stops the target, so that the input that caused it is saved like any other finding.
  ASAN_OPTIONS="malloc_context_size=5${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
  VANTREL_FUZZ_SEEDS="$dir/corpus" "build-fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=25 -reload=0 -shrink=1 -purge_allocator_interval=10 -print_final_stats=1 -artifact_prefix="$dir/findings/" "$dir/corpus" >"$dir/log" 2>&1 || true
}

pids=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 5; done
  run "$name" &
  pids+=($!)
done
wait "${pids[@]}" 2>/dev/null || true

found=0
printf '%-16s %14s %8s %8s  %s\n' target runs cov corpus finding
for name in "${targets[@]}"; do
  log=$work/$name/log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || echo "?")
  corpus=$(echo "$last" | grep -o 'corp: [0-9]*' | grep -o '[0-9]*' || echo "?")
  finding=none
  if ls "$work/$name/findings/"* >/dev/null 2>&1 || grep -qE '^==[0-9]+==ERROR|^SUMMARY: ' "$log"; then
    finding=$(grep -m1 -E '^SUMMARY: |^==[0-9]+==ERROR' "$log" || ls "$work/$name/findings/")
    found=1
  fi
  printf '%-16s %14s %8s %8s  %s\n' "$name" "${runs:-?}" "${cov:-?}" "${corpus:-?}" "$finding"
done
if [ "$found" = 1 ]; then
  echo "soak: findings; logs and inputs in $work"
  trap - EXIT
  exit 1
fi
echo "soak: no finding"
