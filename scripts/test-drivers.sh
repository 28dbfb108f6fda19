#!/usr/bin/env bash
# Runs the whole test suite of an existing build on each of Mesa's three CPU
# drivers: llvmpipe (the default), softpipe, and zink over lavapipe (Vulkan on
# the CPU). Each run prints the GL renderer it got, and a run whose renderer
# is not the driver asked for fails: Mesa falls back quietly otherwise.
#
#   bash scripts/test-drivers.sh [build dir] [driver...]    defaults: build, all three
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/deps.sh"
vizcrop_install_packages mesa-vulkan-drivers

build=${1:-$root/build}
shift || true
drivers=("$@")
[ ${#drivers[@]} -gt 0 ] || drivers=(llvmpipe softpipe zink)
[ -f "$build/CTestTestfile.cmake" ] || { echo "no build in $build (run scripts/test.sh first)" >&2; exit 1; }

# zink wants a runtime folder of the user's own.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  export XDG_RUNTIME_DIR
fi

jobs=${VIZCROP_BUILD_JOBS:-$(nproc)}
status=0
for driver in "${drivers[@]}"; do
  case $driver in
    llvmpipe) settings=(GALLIUM_DRIVER=llvmpipe) ;;
    softpipe) settings=(GALLIUM_DRIVER=softpipe LIBGL_ALWAYS_SOFTWARE=1) ;;
    zink) settings=(MESA_LOADER_DRIVER_OVERRIDE=zink LIBGL_ALWAYS_SOFTWARE=1) ;;
    *) echo "unknown driver $driver (llvmpipe, softpipe, zink)" >&2; exit 2 ;;
  esac
  echo "== test on $driver: ${settings[*]}"
  started=$SECONDS
  env "${settings[@]}" ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 900 || status=1
  renderer=$(grep -ho '^\[ renderer \] .*' "$build/Testing/Temporary/LastTest.log" | head -n 1 || true)
  echo "== $driver: ${renderer:-[ renderer ] (not reported)}, $((SECONDS - started)) s"
  if ! grep -q "$driver" <<<"$renderer"; then
    echo "== $driver: the suite did not run on $driver" >&2
    status=1
  fi
done
exit $status
