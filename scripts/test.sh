#!/usr/bin/env bash
# Builds libVizcrop and runs its test suite on the real Mesa GL, then runs the
# same suite again built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Installs the Debian packages it needs first.
#
#   bash scripts/test.sh [--quick]     --quick skips the sanitizer build
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/deps.sh"
vizcrop_install_packages "${vizcrop_base_packages[@]}" "${vizcrop_test_packages[@]}"

# VIZCROP_BUILD_JOBS caps the parallel compiles and tests (a shared machine).
jobs=${VIZCROP_BUILD_JOBS:-$(nproc)}
status=0

run_suite() {
  local dir=$1
  shift
  echo "== configure and build: $dir $*"
  cmake -S "$root" -B "$root/$dir" "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs"
  echo "== test: $dir"
  ctest --test-dir "$root/$dir" -j "$jobs" --output-on-failure --timeout 600 || status=1
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${1:-}" != "--quick" ]; then
  # LeakSanitizer's stop-the-world tracer has been seen to crash at exit while
  # many llvmpipe rasteriser threads wind down; four are plenty for the tests.
  export LP_NUM_THREADS=4
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVIZCROP_SANITIZE=address,undefined \
    -DVIZCROP_BUILD_BENCH=OFF
fi
exit $status
