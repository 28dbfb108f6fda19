#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and checks it: only the public
# headers (and the project's own vizcrop/ folder) at the include root; the
# library loads Debian's AOSP liblog and libutils and the converter beside it;
# and a small program outside the tree builds and runs against it twice, with
# pkg-config alone and with find_package(Vizcrop) alone. Nothing gets
# LD_LIBRARY_PATH.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
unset LD_LIBRARY_PATH
include="$work/prefix/include"

expected=$( (cd "$source/include" && ls -A; echo vizcrop) | sort)
seen=$(ls -A "$include" | sort)
[ "$seen" = "$expected" ] ||
  fail "the include root holds $(tr '\n' ' ' <<<"$seen"); only $(tr '\n' ' ' <<<"$expected") belong there"
for header in ui/GraphicBuffer.h hardware/gralloc.h zorvlog/zorvlog.h vizcrop_host/HostPlatform.h; do
  [ -f "$include/vizcrop/host/$header" ] || fail "$header is not under include/vizcrop/host"
done

flags=$(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs vizcrop)
c++ -std=c++17 "$here/consumer.cpp" $flags -o "$work/consumer-pc"
"$work/consumer-pc"

cmake -S "$here/cmake-consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

# The converter is found next to the library, as a load-time dependency, and
# the platform's log and utilities are Debian's. (ldd's output is taken whole
# first: grep -q stops reading at the first match, and under pipefail a writer
# cut off by that would fail the check.)
needed=$(ldd "$work/prefix/lib/libVizcrop.so")
grep -q "libc2dcolorconvertgpu.so => $work/prefix/lib/" <<<"$needed" ||
  fail "libVizcrop.so does not find the converter beside it: $needed"
for library in liblog libutils; do
  grep -Eq "$library\.so\.0 => /usr/lib/[^/]+/android/$library\.so\.0" <<<"$needed" ||
    fail "libVizcrop.so does not load Debian's $library: $needed"
done
! grep -q "not found" <<<"$needed" || fail "libVizcrop.so misses libraries: $needed"
echo "install consumer: ok"
