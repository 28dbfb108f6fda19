# Sourced by the scripts here: installs Debian packages that are missing, and
# nothing when everything is already there.
#
#   vizcrop_install_packages pkg...

vizcrop_base_packages=(
  build-essential cmake pkg-config
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libyuv-dev libpng-dev libturbojpeg0-dev libexif-dev
  libdlib-dev
  googletest libgtest-dev libbenchmark-dev
  android-liblog-dev android-libutils-dev android-libcutils-dev
  android-platform-system-core-headers
)

# What the tool's tests use besides: a real photo of a person for --faces
# (scikit-image's astronaut picture), groff to render the manual page,
# ffmpeg for the pipeline between two ffmpeg processes, and libjpeg to write
# the CMYK JPEGs that TurboJPEG cannot.
vizcrop_test_packages=(python3-skimage groff-base ffmpeg libjpeg62-turbo-dev)

vizcrop_install_packages() {
  local missing=()
  local package arch
  arch=$(dpkg --print-architecture)
  for package in "$@"; do
    # A package counts only in the machine's own architecture (or "all"): an
    # armhf copy from the cross-build set-up does not build host programs.
    if ! dpkg-query -W -f='${db:Status-Abbrev} ${Architecture}\n' "$package" 2>/dev/null \
        | grep -Eq "^ii +($arch|all)\$"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Another apt or dpkg may hold the package locks (a shared machine, an
  # unattended upgrade): wait for it, as scripts/arm-deps.sh does.
  local wait=${APT_LOCK_WAIT:-900}
  local apt=($sudo apt-get -o "DPkg::Lock::Timeout=$wait")
  # apt-get update takes the lists lock, which DPkg::Lock::Timeout does not
  # cover on every apt version: retry while another apt holds it.
  local deadline=$((SECONDS + wait)) out
  until out=$("${apt[@]}" update -qq 2>&1); do
    if grep -q 'Could not get lock\|Unable to lock' <<<"$out" && [ $SECONDS -lt $deadline ]; then
      echo "apt is busy, waiting"
      sleep 5
      continue
    fi
    printf '%s\n' "$out" >&2
    return 1
  done
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}
