#!/usr/bin/env bash
# Installs what the 32-bit ARM (armhf) cross build and its qemu test run need
# on Debian 12, using Debian multiarch: the cross compiler and qemu-user for the
# host, and the target libraries as :armhf packages next to the amd64 ones.
#
# Safe to run again: when everything is present it returns without touching apt.
#
# Multiarch note: Mesa, libpng, libc and friends are "Multi-Arch: same", so the
# amd64 and armhf copies must carry the identical version. When the archive
# holds a newer point release than the one installed for amd64, apt upgrades
# the amd64 copy in the same transaction (same Debian release, so the host keeps
# working). The transaction is simulated first and refused if apt would remove
# anything, so the host packages are never traded away for the armhf ones.
#
# Environment:
#   ARM_DEPS_FORCE=1   run apt even if everything looks installed
#   APT_LOCK_WAIT=SEC  how long to wait for another apt/dpkg (default 900)
set -euo pipefail

ARCH=armhf
LOCK_WAIT="${APT_LOCK_WAIT:-900}"

# Host (amd64) tools.
HOST_PKGS=(
    g++-arm-linux-gnueabihf
    qemu-user
    cmake
    ninja-build
    pkg-config
    googletest            # /usr/src/googletest, fallback source for GoogleTest
    android-platform-system-core-headers   # Architecture: all
)
# Target (armhf) libraries.
TARGET_PKGS=(
    libc6-dev
    libegl-dev
    libgles-dev
    libegl-mesa0
    libgl1-mesa-dri
    libyuv-dev
    libpng-dev
    libturbojpeg0-dev     # the vizcrop tool reads and writes JPEG
    libexif-dev           # and reads its EXIF orientation
    libdlib-dev           # and finds faces with dlib (--faces), whose CMake
    libblas-dev           # files name these two
    liblapack-dev
    libjpeg62-turbo-dev   # the tool's tests write CMYK JPEGs with libjpeg
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    libubsan1             # sanitizer runtimes for -fsanitize=... builds under qemu
    libasan8
    pkgconf               # provides /usr/bin/arm-linux-gnueabihf-pkg-config
    android-liblog-dev    # Debian's AOSP platform libraries, in
    android-libutils-dev  # /usr/lib/arm-linux-gnueabihf/android
    android-libcutils-dev
)

log() { printf 'arm-deps: %s\n' "$*" >&2; }

if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
else
    SUDO=(sudo)
fi

ALL_PKGS=("${HOST_PKGS[@]}")
for p in "${TARGET_PKGS[@]}"; do ALL_PKGS+=("$p:$ARCH"); done

is_installed() {
    [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]
}

missing=()
for p in "${ALL_PKGS[@]}"; do
    is_installed "$p" || missing+=("$p")
done

if ! dpkg --print-foreign-architectures | grep -qx "$ARCH"; then
    log "adding foreign architecture $ARCH"
    "${SUDO[@]}" dpkg --add-architecture "$ARCH"
    missing=("${ALL_PKGS[@]}")
fi

# Debian's armhf libbacktrace (which libutils loads) needs /usr/lib/p7zip/7z.so
# from p7zip-full, a Multi-Arch: foreign package, so the amd64 copy satisfies
# it and an armhf one cannot be installed beside it. The armhf 7z.so is taken
# from Debian's own package into an overlay folder instead: the cross linker
# reads it there (cmake/toolchain-armhf.cmake) and qemu-arm, given the overlay
# as its -L prefix, opens it in place of the amd64 file and everything else
# from /.
OVERLAY="${ARMHF_OVERLAY_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-armhf-overlay}"
overlay_7z() {
    [ -f "$OVERLAY/usr/lib/p7zip/7z.so" ] && return 0
    log "fetching p7zip-full:$ARCH for its 7z.so (into $OVERLAY)"
    local scratch
    scratch="$(mktemp -d)"
    chmod 755 "$scratch"
    (cd "$scratch" && apt-get -q download "p7zip-full:$ARCH" >/dev/null 2>&1) || {
        rm -rf "$scratch"
        log "apt-get download p7zip-full:$ARCH failed"
        return 1
    }
    dpkg-deb -x "$scratch"/p7zip-full_*_"$ARCH".deb "$scratch/root"
    mkdir -p "$OVERLAY/usr/lib/p7zip"
    cp "$scratch/root/usr/lib/p7zip/7z.so" "$OVERLAY/usr/lib/p7zip/7z.so"
    rm -rf "$scratch"
}

if [ "${#missing[@]}" -eq 0 ] && [ "${ARM_DEPS_FORCE:-0}" != 1 ]; then
    overlay_7z
    log "all packages present"
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
APT=("${SUDO[@]}" apt-get -o "DPkg::Lock::Timeout=$LOCK_WAIT" -y -q)

# apt-get update takes the lists lock, which DPkg::Lock::Timeout does not cover
# on every apt version; retry while another apt holds it instead of failing.
apt_update() {
    local deadline=$((SECONDS + LOCK_WAIT)) out
    while :; do
        if out="$("${APT[@]}" update 2>&1)"; then
            return 0
        fi
        if grep -q 'Could not get lock\|Unable to lock' <<<"$out" && [ $SECONDS -lt $deadline ]; then
            log "apt is busy, waiting"
            sleep 5
            continue
        fi
        printf '%s\n' "$out" >&2
        return 1
    done
}

# The package lists may predate the armhf architecture; refresh when any armhf
# index is missing or a package is unknown to apt.
need_update=0
compgen -G "/var/lib/apt/lists/*_binary-${ARCH}_Packages*" >/dev/null || need_update=1
for p in "${missing[@]}"; do
    apt-cache policy "$p" 2>/dev/null | awk '/Candidate:/ {print $2}' | grep -qv '(none)' \
        || need_update=1
done
if [ "$need_update" = 1 ] || [ "${ARM_DEPS_FORCE:-0}" = 1 ]; then
    log "apt-get update"
    apt_update
fi

log "installing: ${ALL_PKGS[*]}"
sim="$("${APT[@]}" install -s --no-install-recommends "${ALL_PKGS[@]}" 2>&1)" || {
    printf '%s\n' "$sim" >&2
    log "apt cannot resolve the armhf set (see above). A usual cause is an amd64"
    log "Multi-Arch: same package installed at a version the archive no longer"
    log "offers for $ARCH; upgrading that amd64 package first resolves it."
    exit 1
}
removals="$(grep '^Remv ' <<<"$sim" || true)"
if [ -n "$removals" ]; then
    printf '%s\n' "$removals" >&2
    log "refusing: apt would remove the packages above"
    exit 1
fi
# "Inst NAME [OLD] (NEW ...)" is an upgrade of an installed package.
upgrades="$(grep -E '^Inst [^ ]+ \[' <<<"$sim" | grep -v ":$ARCH " | awk '{print $2}' || true)"
if [ -n "$upgrades" ]; then
    log "amd64 packages upgraded in step with their armhf copies: $(tr '\n' ' ' <<<"$upgrades")"
fi

"${APT[@]}" install --no-install-recommends "${ALL_PKGS[@]}"

# Final check: every package must now be installed.
for p in "${ALL_PKGS[@]}"; do
    is_installed "$p" || { log "not installed: $p"; exit 1; }
done
overlay_7z
log "done"
