#!/usr/bin/env bash
# Builds the libFuzzer targets of the file readers with clang (ASan, UBSan)
# and runs each one for a while, all in parallel; prints per target the
# executions, the coverage reached and whether it found a crash.
#   scripts/fuzz.sh [seconds per target, default 60] [target names...]
# A target's extra libFuzzer options go into tests/fuzz/<target>.options.
# Environment: QUILLMOSS_FUZZ_BUILD_DIR (default build-fuzz), FUZZ_JOBS
# (parallel fuzzing processes per target, default 1), FUZZ_OUT (folder for
# logs and crash inputs, default <build>/fuzz-out). New corpus entries stay in
# <build>/fuzz-out/corpus/<target>; the seeds in tests/fuzz/corpus are read only.
set -uo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-60}
shift || true
BUILD=${QUILLMOSS_FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${FUZZ_JOBS:-1}
OUT=${FUZZ_OUT:-$BUILD/fuzz-out}

bash scripts/setup.sh || exit 1
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLMOSS_FUZZ=ON \
  -DQUILLMOSS_BUILD_GUI=OFF -DQUILLMOSS_BUILD_SEGMENTATION=OFF -DQUILLMOSS_BUILD_BENCH=OFF \
  -DQUILLMOSS_CUDA=OFF >/dev/null || exit 1
cmake --build "$BUILD" -j "$(nproc)" --target quillmoss_fuzz_targets >/dev/null ||
  { cmake --build "$BUILD" -j 1 --target quillmoss_fuzz_targets; exit 1; }

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for exe in "$BUILD"/tests/fuzz/fuzz_*; do
    [[ -x "$exe" && -f "$exe" ]] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$OUT"
pids=()
for t in "${targets[@]}"; do
  corpus="$OUT/corpus/$t"
  mkdir -p "$corpus" "$OUT/crashes/$t"
  # The timeout leaves room for a loaded machine: a traced input takes well
  # under a second alone. Memory stays at libFuzzer's default limit (2048 MB
  # resident, no single allocation beyond it): no reader may allocate more
  # than its file can fill.
  args=(-max_total_time="$SECONDS_PER_TARGET" -timeout=30
        -print_final_stats=1 -artifact_prefix="$OUT/crashes/$t/")
  [[ -f tests/fuzz/$t.dict ]] && args+=(-dict="tests/fuzz/$t.dict")
  # Options of one target, one per line (for example -max_len=...).
  [[ -f tests/fuzz/$t.options ]] && mapfile -t -O "${#args[@]}" args < <(grep -v '^#' "tests/fuzz/$t.options")
  if [[ $JOBS -gt 1 ]]; then args+=(-fork="$JOBS" -ignore_crashes=0); fi
  "$BUILD/tests/fuzz/fuzz_$t" "${args[@]}" "$corpus" "tests/fuzz/corpus/$t" \
    >"$OUT/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
done

printf '%-16s %14s %8s %8s %s\n' target executions coverage features crashes
for t in "${targets[@]}"; do
  log="$OUT/$t.log"
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | awk '{s+=$2} END {print s+0}')
  if [[ $runs -eq 0 ]]; then
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  fi
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | awk '{print $2}')
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | awk '{print $2}')
  # Slow inputs are reported for a look, but only crashes, leaks, timeouts
  # and memory exhaustion fail the run.
  crashes=$(find "$OUT/crashes/$t" -type f ! -name 'slow-unit-*' | wc -l)
  printf '%-16s %14s %8s %8s %s\n' "$t" "${runs:-0}" "${cov:-?}" "${ft:-?}" "$crashes"
  if [[ $crashes -gt 0 ]] || grep -qE 'ERROR: (AddressSanitizer|libFuzzer)|runtime error:' "$log"; then
    echo "  $t failed: see $log and $OUT/crashes/$t" ; status=1
  fi
done
exit $status
