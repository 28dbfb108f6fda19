#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and checks it: only the public
# headers (and the project's own vizcrop/ folder) at the include root; the
# library loads Debian's AOSP liblog and libutils and the converter beside it;
# and a small program outside the tree builds and runs against it twice, with
# pkg-config alone and with find_package(Vizcrop) alone; and the installed
# vizcrop tool runs its demo and a crop from two prefixes (/usr/local and
# /opt/vizcrop, staged with DESTDIR under a scratch folder). Nothing gets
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
# Every installed program starts from any prefix: the tool links Debian's
# AOSP libraries itself, so its own run path must name their folder too.
for prefix in /usr/local /opt/vizcrop; do
  stage="$work/stage$prefix"
  DESTDIR="$work/stage" cmake --install "$build" --prefix "$prefix" >/dev/null
  tool="$stage/bin/vizcrop"
  [ -x "$tool" ] || fail "no bin/vizcrop under $prefix"
  (cd "$work" && "$tool" demo --out-dir "$work/demo-${prefix//\//-}" >"$work/demo.log" 2>&1) ||
    fail "the tool installed in $prefix does not run its demo: $(cat "$work/demo.log")"
  out="$work/crop-${prefix//\//-}.png"
  "$tool" crop --in "$work/demo-${prefix//\//-}/input.png" --out "$out" --out-size 320x240 \
      --rect 100,80,200,240:0,0,320,240 >"$work/crop.log" 2>&1 ||
    fail "the tool installed in $prefix does not crop: $(cat "$work/crop.log")"
  [ -s "$out" ] || fail "the tool installed in $prefix wrote no crop"
done
echo "install consumer: ok"
