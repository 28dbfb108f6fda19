#!/usr/bin/env bash
# Cross-builds the whole project for 32-bit ARM (armhf): the library, the
# host stand-ins, the tests, the vizcrop tool and the benchmark, and runs the
# ctest suite under qemu-arm. The benchmark is built, not run. Installs what
# it needs first, the tool's tests' photo, model and programs included
# (scripts/arm-deps.sh). Works from any directory.
#
#   bash scripts/test-arm.sh [ctest args...]      e.g. bash scripts/test-arm.sh -R Crop
#
# Environment:
#   ARM_BUILD_DIR    build tree    (default: <repo>/build-armhf, or
#                    <repo>/build-armhf-<sanitizers> with ARM_SANITIZE)
#   ARM_BUILD_TYPE   CMAKE_BUILD_TYPE        (default: RelWithDebInfo)
#   ARM_SANITIZE     "undefined": builds with VIZCROP_SANITIZE set to it, in
#                    the ARM (not Thumb) instruction set. AddressSanitizer is
#                    for the host build: under qemu-arm it reports accesses to
#                    memory mapped high in the 32-bit space that are fine, and
#                    hangs.
#   ARM_CMAKE_ARGS   extra arguments for the configure step (word-split)
#   ARM_SKIP_DEPS=1  do not run scripts/arm-deps.sh
#   ARM_JOBS         parallel build and test jobs (default: VIZCROP_BUILD_JOBS,
#                    the other scripts' bound, or nproc)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SANITIZE="${ARM_SANITIZE:-}"
if [ -n "$SANITIZE" ]; then
    BUILD_DIR="${ARM_BUILD_DIR:-$ROOT/build-armhf-${SANITIZE//,/-}}"
else
    BUILD_DIR="${ARM_BUILD_DIR:-$ROOT/build-armhf}"
fi
BUILD_TYPE="${ARM_BUILD_TYPE:-RelWithDebInfo}"
JOBS="${ARM_JOBS:-${VIZCROP_BUILD_JOBS:-$(nproc)}}"
started=$SECONDS

log() { printf 'test-arm: %s\n' "$*" >&2; }

if [ "${ARM_SKIP_DEPS:-0}" != 1 ]; then
    "$ROOT/scripts/arm-deps.sh"
fi

cmake_args=(
    -S "$ROOT" -B "$BUILD_DIR"
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-armhf.cmake"
    -DCMAKE_BUILD_TYPE="$BUILD_TYPE"
    -DVIZCROP_BUILD_TESTS=ON -DVIZCROP_BUILD_TOOLS=ON -DVIZCROP_BUILD_BENCH=ON
    -DVIZCROP_SANITIZE="$SANITIZE"
)
# Keep the generator of an existing build tree; prefer Ninja for a new one.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    cmake_args+=(-G Ninja)
fi
if [ -n "$SANITIZE" ]; then
    # Sanitized builds use the ARM instruction set (see the toolchain file).
    cmake_args+=(-DARMHF_ARM_STATE=ON)
    # Test discovery runs the programs too, so the options are set before building.
    export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
fi
# shellcheck disable=SC2206
cmake_args+=(${ARM_CMAKE_ARGS:-})

cmake "${cmake_args[@]}"
cmake --build "$BUILD_DIR" --parallel "$JOBS"
built=$SECONDS

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS" "$@" || status=$?

renderer="$(grep -ho '^\[ renderer \] .*' "$BUILD_DIR/Testing/Temporary/LastTest.log" 2>/dev/null \
    | head -n 1 || true)"
log "${renderer:-[ renderer ] (not reported: the word size test did not run)}"
log "build $((built - started)) s, tests under qemu $((SECONDS - built)) s, total $((SECONDS - started)) s"
exit "$status"
