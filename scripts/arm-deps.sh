#!/usr/bin/env bash
# Installs what the 32-bit ARM (armhf) cross build and its qemu test run need
# on Debian 12, using Debian multiarch: the cross compiler and qemu-user for the
# host, and the target libraries as :armhf packages next to the amd64 ones.
# The lists are scripts/deps.sh's: the project's libraries and the tests'
# (for armhf), the packages of architecture "all" (dlib's landmark model
# among them), and the programs and photo the tool's tests use, so the ARM
# suite runs the face, align and manual-page tests too.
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
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The package lists, the installed check and apt-get with its lock wait.
source "$HERE/deps.sh"

# Host (amd64) programs, the packages of architecture "all", and the programs
# and data the tool's tests use (they run on the host, also under qemu).
HOST_PKGS=(
    "${vizcrop_build_tools[@]}"
    g++-arm-linux-gnueabihf
    qemu-user
    ninja-build
    "${vizcrop_common_packages[@]}"
    "${vizcrop_test_tools[@]}"
)
# Target (armhf) libraries: the project's and the tests', and what the cross
# build needs besides.
TARGET_PKGS=(
    "${vizcrop_libraries[@]}"
    "${vizcrop_test_libraries[@]}"
    libc6-dev
    libblas-dev           # dlib's CMake files name these two
    liblapack-dev
    libgmock-dev
    libubsan1             # sanitizer runtimes for -fsanitize=... builds under qemu
    libasan8
    pkgconf               # provides /usr/bin/arm-linux-gnueabihf-pkg-config
)

log() { printf 'arm-deps: %s\n' "$*" >&2; }

ALL_PKGS=("${HOST_PKGS[@]}")
for p in "${TARGET_PKGS[@]}"; do ALL_PKGS+=("$p:$ARCH"); done

missing=()
for p in "${ALL_PKGS[@]}"; do
    vizcrop_installed "$p" || missing+=("$p")
done

if ! dpkg --print-foreign-architectures | grep -qx "$ARCH"; then
    log "adding foreign architecture $ARCH"
    vizcrop_as_root dpkg --add-architecture "$ARCH"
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
    vizcrop_apt_update
fi

log "installing: ${ALL_PKGS[*]}"
sim="$(vizcrop_apt -y -q install -s --no-install-recommends "${ALL_PKGS[@]}" 2>&1)" || {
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

vizcrop_apt -y -q install --no-install-recommends "${ALL_PKGS[@]}"

# Final check: every package must now be installed.
for p in "${ALL_PKGS[@]}"; do
    vizcrop_installed "$p" || { log "not installed: $p"; exit 1; }
done
overlay_7z
log "done"
