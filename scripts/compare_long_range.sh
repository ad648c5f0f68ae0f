#!/usr/bin/env bash
# Runs the long-range stress cases with two builds and prints the seeds whose
# result files differ (every file under each case's out/ and out_first/,
# byte for byte), then a summary line.
#
#   scripts/compare_long_range.sh <build-a> <build-b> <first:last>
#
# Both builds need the stress_long_range target. JOBS (default 6) cases run at
# once per build; CHUNK (default 200) seeds are kept on disk at a time, under
# ROOT (default a new folder in /tmp). STRESS_OPTIONS replaces the default
# options "--routes --cell-body --dense --faulty --twice".
set -euo pipefail

if [[ $# -ne 3 || "$3" != *:* ]]; then
  echo "usage: $0 <build-a> <build-b> <first:last>" >&2
  exit 2
fi
build_a=$1
build_b=$2
first=${3%%:*}
last=${3##*:}
jobs=${JOBS:-6}
chunk=${CHUNK:-200}
options=${STRESS_OPTIONS:---routes --cell-body --dense --faulty --twice}
root=${ROOT:-$(mktemp -d /tmp/compare_long_range.XXXXXX)}
mkdir -p "$root"

for build in "$build_a" "$build_b"; do
  if [[ ! -x "$build/tests/stress/stress_long_range" ]]; then
    echo "no $build/tests/stress/stress_long_range" >&2
    exit 2
  fi
done

differing=()
compared=0
for ((from = first; from <= last; from += chunk)); do
  to=$((from + chunk - 1 < last ? from + chunk - 1 : last))
  rm -rf "$root/a" "$root/b"
  # The verdicts of the driver do not matter here, only the files written.
  # shellcheck disable=SC2086
  nice -n 10 "$build_a/tests/stress/stress_long_range" --seeds "$from:$to" --jobs "$jobs" $options --keep \
    --root "$root/a" >"$root/a.log" 2>&1 || true
  # shellcheck disable=SC2086
  nice -n 10 "$build_b/tests/stress/stress_long_range" --seeds "$from:$to" --jobs "$jobs" $options --keep \
    --root "$root/b" >"$root/b.log" 2>&1 || true
  for ((seed = from; seed <= to; ++seed)); do
    a="$root/a/seed_$seed"
    b="$root/b/seed_$seed"
    same=1
    for out in out out_first; do
      if [[ -e "$a/$out" || -e "$b/$out" ]]; then
        diff -rq "$a/$out" "$b/$out" >/dev/null 2>&1 || same=0
      fi
    done
    if [[ ! -d "$a" || ! -d "$b" ]]; then same=0; fi
    if ((same == 0)); then
      echo "$seed"
      differing+=("$seed")
    fi
    compared=$((compared + 1))
  done
done
rm -rf "$root/a" "$root/b"
echo "compared $compared seeds, ${#differing[@]} differ"
if ((${#differing[@]} > 0)); then exit 1; fi
