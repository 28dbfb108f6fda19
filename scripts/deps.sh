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
)

# What the tool's tests use besides: a real photo of a person for --faces
# (scikit-image's astronaut picture) and groff to render the manual page.
vizcrop_test_packages=(python3-skimage groff-base)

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
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
