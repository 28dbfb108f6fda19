#!/usr/bin/env bash
# The demo in one command: installs the Debian packages the build needs (only
# those missing, so this is quick on a prepared machine), builds the vizcrop
# tool into build/ (the test script's build type) and runs `vizcrop demo`, which draws a scene of
# faces, crops them on the GPU and writes input.png, output.png and
# preview.png.
#
#   bash scripts/demo.sh [OUTPUT_FOLDER]      default: ./vizcrop-demo
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-vizcrop-demo}

source "$root/scripts/deps.sh"
vizcrop_install_packages "${vizcrop_base_packages[@]}"

echo "== configure and build the vizcrop tool: $root/build"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target vizcrop -j "$(nproc)"

echo "== vizcrop demo"
# The demo's own pictures from an earlier run are replaced.
"$root/build/bin/vizcrop" demo --out-dir "$out" --force
