#!/usr/bin/env bash
# Cross-builds the project for 32-bit ARM (armhf) and runs its tests under
# qemu-arm. Works from any directory.
#
#   scripts/test-arm.sh [ctest args...]      e.g. scripts/test-arm.sh -R Crop
#
# Environment:
#   ARM_BUILD_DIR    build tree              (default: <repo>/build-armhf)
#   ARM_BUILD_TYPE   CMAKE_BUILD_TYPE        (default: RelWithDebInfo)
#   ARM_SANITIZE     e.g. "undefined" or "address,undefined": builds with
#                    -fsanitize=...; LeakSanitizer is switched off because it
#                    cannot run under qemu
#   ARM_CMAKE_ARGS   extra arguments for the configure step (word-split)
#   ARM_SKIP_DEPS=1  do not run scripts/arm-deps.sh
#   ARM_JOBS         parallel build and test jobs (default: nproc)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ARM_BUILD_DIR:-$ROOT/build-armhf}"
BUILD_TYPE="${ARM_BUILD_TYPE:-RelWithDebInfo}"
JOBS="${ARM_JOBS:-$(nproc)}"

if [ "${ARM_SKIP_DEPS:-0}" != 1 ]; then
    "$ROOT/scripts/arm-deps.sh"
fi

if [ ! -f "$ROOT/CMakeLists.txt" ]; then
    echo "test-arm: no CMakeLists.txt in $ROOT" >&2
    exit 1
fi

cmake_args=(
    -S "$ROOT" -B "$BUILD_DIR"
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-armhf.cmake"
    -DCMAKE_BUILD_TYPE="$BUILD_TYPE"
)
# Keep the generator of an existing build tree; prefer Ninja for a new one.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    cmake_args+=(-G Ninja)
fi
if [ -n "${ARM_SANITIZE:-}" ]; then
    san="-fsanitize=$ARM_SANITIZE -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake_args+=(-DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san"
                 -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$ARM_SANITIZE"
                 -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$ARM_SANITIZE")
    # Test discovery runs the binaries at build time too, so export before building.
    export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
fi
# shellcheck disable=SC2206
cmake_args+=(${ARM_CMAKE_ARGS:-})

cmake "${cmake_args[@]}"
cmake --build "$BUILD_DIR" --parallel "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS" "$@"
