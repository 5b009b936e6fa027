#!/usr/bin/env bash
# Installs the Debian 12 packages TELVANE needs, only those still missing.
#   tools/install-deps.sh          build and run (compiler, CMake, Qt)
#   tools/install-deps.sh --test   also what the tests need (GoogleTest,
#                                  clang for the fuzzers, astropy for the peer check)
set -euo pipefail

# The layouts' Japanese faces: IPA Gothic (same metrics), Noto as fallback.
# dpkg-dev and file give CPack's package builder dpkg-shlibdeps and the
# program detection it runs first; scdoc renders the manual pages.  CFITSIO
# reads the FITS files astronomers have, wcslib turns pixels into sky
# positions, GSL fits star profiles, Qt Charts draws the night's plot, Qt's
# image format plugins write the displayed picture as TIFF.
packages=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev libgtest-dev
          libbenchmark-dev fonts-ipafont-gothic fonts-noto-cjk dpkg-dev file scdoc
          libcfitsio-dev wcslib-dev zlib1g-dev libgsl-dev qt6-charts-dev libqt6opengl6-dev
          qt6-image-formats-plugins)
if [[ "${1:-}" == "--test" ]]; then
  # clang for the fuzzers; astropy and fitsverify check the FITS files;
  # lintian, desktop-file-utils and appstream check the package; man-db and
  # groff-base render the manual pages with their warnings; Xvfb and friends
  # take screenshots.
  packages+=(clang clang-format libclang-rt-14-dev python3-astropy python3-numpy fitsverify
             lintian desktop-file-utils appstream man-db groff-base
             xvfb xdotool imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
