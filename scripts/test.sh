#!/usr/bin/env bash
# Installs the dependencies, builds everything from scratch and runs every test.
#   build/       the full build (GUI, segmentation, benchmarks, CUDA when found)
#   build-asan/  the libraries without a GUI, under AddressSanitizer and UBSan
#   build-fuzz/  the file readers' libFuzzer targets (clang), each fuzzed 20 s
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

JOBS=$(nproc)
BUILD=${QUILLMOSS_BUILD_DIR:-build}
ASAN_BUILD=${QUILLMOSS_ASAN_BUILD_DIR:-build-asan}

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$JOBS"

cmake -S . -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DQUILLMOSS_SANITIZE=ON \
  -DQUILLMOSS_BUILD_GUI=OFF -DQUILLMOSS_BUILD_SEGMENTATION=OFF -DQUILLMOSS_BUILD_BENCH=OFF \
  -DQUILLMOSS_CUDA=OFF
cmake --build "$ASAN_BUILD" -j "$JOBS"

status=0
# GUI tests need an X server with OpenGL: Mesa's llvmpipe under an Xvfb of
# this run's own, on a display the server picks, stopped however we leave.
source scripts/xvfb.sh
trap stop_xvfb EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_xvfb
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" || status=1
stop_xvfb

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$ASAN_BUILD" --output-on-failure -j "$JOBS" || status=1

# A short fuzzing smoke of every reader (all targets at once), then a replay
# of the seed corpora and of the minimised inputs of earlier crashes.
QUILLMOSS_FUZZ_BUILD_DIR=${QUILLMOSS_FUZZ_BUILD_DIR:-build-fuzz} bash scripts/fuzz.sh 20 || status=1
ctest --test-dir "${QUILLMOSS_FUZZ_BUILD_DIR:-build-fuzz}" --output-on-failure -j "$JOBS" || status=1

exit $status
