# Sourced by the scripts here: the Debian packages the project needs, in one
# place, and the apt-get that installs them (waiting for another apt or dpkg).
# scripts/arm-deps.sh takes the same lists for the 32-bit ARM cross build.
#
#   vizcrop_install_packages pkg...     installs those missing (nothing when all are there)

# Programs that run on the build machine.
vizcrop_build_tools=(build-essential cmake pkg-config)

# Libraries the project is built against: for a cross build, the target's copies.
vizcrop_libraries=(
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libyuv-dev libpng-dev libturbojpeg0-dev libjpeg62-turbo-dev libexif-dev zlib1g-dev
  libwebp-dev libtiff-dev
  libdlib-dev
  libgtest-dev libbenchmark-dev
  android-liblog-dev android-libutils-dev android-libcutils-dev
)

# Architecture "all": one copy serves every build. libdlib-data holds the
# landmark model that --align reads; googletest the GoogleTest sources.
vizcrop_common_packages=(libdlib-data googletest android-platform-system-core-headers)

vizcrop_base_packages=("${vizcrop_build_tools[@]}" "${vizcrop_libraries[@]}" "${vizcrop_common_packages[@]}")

# What the tool's tests use besides. Run on the build machine, whatever the
# target: a real photo of a person for --faces and --align (scikit-image's
# astronaut picture, and opencv-doc's photographs of people), groff to render
# the manual page, ffmpeg for the pipeline between two ffmpeg processes, GNU
# parallel to run shards of a batch side by side, and exiftool to write the
# tags of photos and read those of the pictures.
vizcrop_test_tools=(python3-skimage opencv-doc groff-base ffmpeg parallel libimage-exiftool-perl)
# Linked into the tests (the target's copy): libjpeg writes the CMYK JPEGs
# that TurboJPEG cannot (the tool links it too, above).
vizcrop_test_libraries=(libjpeg62-turbo-dev)

vizcrop_test_packages=("${vizcrop_test_tools[@]}" "${vizcrop_test_libraries[@]}")

# A command as root: directly when we are, through sudo otherwise.
vizcrop_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get, non-interactive, waiting up to APT_LOCK_WAIT seconds (default 900)
# for another apt or dpkg that holds the package locks (a shared machine, an
# unattended upgrade).
vizcrop_apt() {
  vizcrop_as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o "DPkg::Lock::Timeout=${APT_LOCK_WAIT:-900}" "$@"
}

# apt-get update takes the lists lock, which DPkg::Lock::Timeout does not
# cover on every apt version: retry while another apt holds it.
vizcrop_apt_update() {
  local deadline=$((SECONDS + ${APT_LOCK_WAIT:-900})) out
  until out=$(vizcrop_apt update -qq 2>&1); do
    if grep -q 'Could not get lock\|Unable to lock' <<<"$out" && [ $SECONDS -lt $deadline ]; then
      echo "apt is busy, waiting" >&2
      sleep 5
      continue
    fi
    printf '%s\n' "$out" >&2
    return 1
  done
}

# Whether a package is installed: a name with ":arch" in that architecture,
# a plain name in the machine's own architecture or "all" (an armhf copy from
# the cross-build set-up does not build host programs).
vizcrop_installed() {
  local arch=${1#*:}
  [ "$arch" != "$1" ] || arch="$(dpkg --print-architecture)|all"
  dpkg-query -W -f='${db:Status-Abbrev} ${Architecture}\n' "$1" 2>/dev/null |
    grep -Eq "^ii +($arch)\$"
}

vizcrop_install_packages() {
  local missing=() package
  for package in "$@"; do
    vizcrop_installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  vizcrop_apt_update
  vizcrop_apt install -y -qq --no-install-recommends "${missing[@]}"
}
