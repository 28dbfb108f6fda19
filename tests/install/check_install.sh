#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, then builds and runs a small
# program against it twice: with pkg-config, and with find_package(Vizcrop).
# Neither run gets LD_LIBRARY_PATH.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
unset LD_LIBRARY_PATH

flags=$(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs vizcrop)
c++ -std=c++17 "$here/consumer.cpp" $flags -o "$work/consumer-pc"
"$work/consumer-pc"

cmake -S "$here/cmake-consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

# The converter is found next to the library, as a load-time dependency.
# (ldd's output is taken whole first: grep -q stops reading at the first match,
# and under pipefail a writer cut off by that would fail the check.)
needed=$(ldd "$work/prefix/lib/libVizcrop.so")
grep -q "libc2dcolorconvertgpu.so => $work/prefix/lib/" <<<"$needed"
echo "install consumer: ok"
