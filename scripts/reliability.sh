#!/usr/bin/env bash
# Reliability checks that run after scripts/test.sh (CI runs both):
#
#   1. LeakSanitizer suppressions: the sanitizer suite again, with and
#      without tests/sanitizer/lsan.supp; fails if a suppression matches a
#      frame of ours (tests/sanitizer/check_suppressions.py).
#   2. valgrind memcheck on a representative subset of the suite: no invalid
#      access, no use of uninitialised memory, nothing definitely lost outside
#      the driver's JIT (tests/valgrind/mesa-jit.supp says what is suppressed
#      and why).
#   3. The libFuzzer targets of fuzz/, each for a bounded time.
#
# It reuses the build trees of scripts/test.sh (build/, build-sanitize/) when
# they are there, builds the fuzz targets with clang into build-fuzz/, and
# installs what it needs with apt-get when it is missing.
#
#   bash scripts/reliability.sh [--fuzz-seconds N]     (default 60 each)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzz_seconds=60
while [ $# -gt 0 ]; do
  case $1 in
    --fuzz-seconds) fuzz_seconds=$2; shift 2 ;;
    *) echo "usage: $0 [--fuzz-seconds N]" >&2; exit 2 ;;
  esac
done

source "$root/scripts/deps.sh"
vizcrop_install_packages "${vizcrop_base_packages[@]}" clang libclang-rt-14-dev llvm-14 valgrind python3

jobs=${VIZCROP_BUILD_JOBS:-$(nproc)}
started=$SECONDS
passed=0
failures=()
check() {
  # check NAME COMMAND...: runs the command, counts it passed or failed.
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failures+=("$name")
  fi
}
stage() {
  echo
  echo "== $1 ($((SECONDS - started)) s)"
}

# ---- builds -----------------------------------------------------------------

build_tree() {
  local dir=$1
  shift
  if [ ! -f "$root/$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/$dir" "$@" >/dev/null
  fi
  cmake --build "$root/$dir" -j "$jobs" >/dev/null
}

stage "builds"
build_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_tree build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVIZCROP_SANITIZE=address,undefined -DVIZCROP_BUILD_BENCH=OFF
if [ ! -f "$root/build-fuzz/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$root/build-fuzz" >/dev/null
fi
cmake --build "$root/build-fuzz" -j "$jobs" >/dev/null
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

# ---- 1. LeakSanitizer suppressions --------------------------------------------

stage "LeakSanitizer suppressions"
checker=$root/tests/sanitizer/check_suppressions.py
check "suppression checker self-test" python3 "$checker" --self-test
check "LeakSanitizer suppressions" env LP_NUM_THREADS=4 python3 "$checker" "$root/build-sanitize" "$root" --jobs "$jobs"

# ---- 2. valgrind memcheck ------------------------------------------------------

stage "valgrind memcheck"
# Program and gtest filter. Left out: the 10,000-crop run, the 100-cycle runs
# (a fresh context costs seconds under valgrind) and the 2 GB source.
subset=(
  "environment_test:*"
  "pipeline_test:*"
  "converter_test:*"
  "host_buffer_test:*"
  "mesh_test:*"
  "crop_test:*odd_origin_97_wide*:*narrow_300_into_320*:*overlap_later_wins*"
  "reliability_bad_input_test:-BadInputLarge.*"
  "reliability_faults_test:*"
  "reliability_misuse_test:-*Cycles*"
)
valgrind_logs=$root/build/valgrind
rm -rf "$valgrind_logs"
mkdir -p "$valgrind_logs"
run_memcheck() {
  local program=${1%%:*} filter=${1#*:}
  local log=$valgrind_logs/$program.log
  local code=0
  LP_NUM_THREADS=0 GALLIVM_PERF=no_filter_hacks timeout 1500 \
    valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
      --errors-for-leak-kinds=definite --keep-debuginfo=yes --num-callers=40 \
      --gen-suppressions=all -s --suppressions="$root/tests/valgrind/mesa-jit.supp" \
      "$root/build/bin/$program" --gtest_filter="$filter" >"$log" 2>&1 || code=$?
  local summary
  summary=$(grep -m1 "ERROR SUMMARY" "$log" | sed 's/^==[0-9]*== //')
  echo "$program: exit $code; $summary"
  echo "$code" >"$valgrind_logs/$program.status"
}
export -f run_memcheck
export root valgrind_logs
printf '%s\n' "${subset[@]}" | xargs -P "$jobs" -I{} bash -c 'run_memcheck "$1"' _ {}
for entry in "${subset[@]}"; do
  program=${entry%%:*}
  check "valgrind memcheck of $program (build/valgrind/$program.log)" \
    test "$(cat "$valgrind_logs/$program.status" 2>/dev/null)" = 0
done
echo "suppressions used:"
cat "$valgrind_logs"/*.log | grep "used_suppression" |
  awk '{count[$4] += $3} END {for (name in count) printf "  %6d %s\n", count[name], name}' || true

# ---- 3. libFuzzer --------------------------------------------------------------

stage "libFuzzer, ${fuzz_seconds} s a target"
fuzz_dir=$root/build-fuzz
mkdir -p "$fuzz_dir/artifacts"
run_fuzzer() {
  local name=$1 log=$fuzz_dir/$1.log
  mkdir -p "$fuzz_dir/corpus-$name"
  local code=0
  LP_NUM_THREADS=4 GALLIVM_PERF=no_filter_hacks timeout $((fuzz_seconds * 3 + 120)) \
    "$fuzz_dir/$name" -max_total_time="$fuzz_seconds" -timeout=60 -rss_limit_mb=6144 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$fuzz_dir/artifacts/$name-" \
      "$fuzz_dir/corpus-$name" >"$log" 2>&1 || code=$?
  local runs
  runs=$(grep -m1 "stat::number_of_executed_units" "$log" | awk '{print $2}')
  echo "$name: exit $code; ${runs:-?} inputs in ${fuzz_seconds} s; corpus $(ls "$fuzz_dir/corpus-$name" | wc -l) inputs"
  grep -h "crop fuzzer:" "$log" || true
  if [ "$code" -ne 0 ]; then
    grep -v "libImageRetriever" "$log" | tail -40
    return 1
  fi
}
run_fuzzer vizcrop_steps_fuzzer >"$fuzz_dir/steps.summary" 2>&1 &
steps=$!
run_fuzzer vizcrop_crop_fuzzer >"$fuzz_dir/crop.summary" 2>&1 &
crop=$!
check "vizcrop_steps_fuzzer (inputs in build-fuzz/artifacts/)" wait $steps
check "vizcrop_crop_fuzzer (inputs in build-fuzz/artifacts/)" wait $crop
cat "$fuzz_dir/steps.summary" "$fuzz_dir/crop.summary"

# ---- summary --------------------------------------------------------------------

stage "done"
echo "reliability checks took $((SECONDS - started)) s"
for failure in "${failures[@]}"; do
  echo "FAILED: $failure"
done
echo "reliability: $passed passed, ${#failures[@]} failed"
[ ${#failures[@]} -eq 0 ]
