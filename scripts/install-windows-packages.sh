#!/usr/bin/env bash
# Installs the Debian 12 packages the Windows cross-build needs (as root):
# the mingw-w64 toolchain (posix thread model), wine to run the test programs,
# googletest's sources, mingw-w64 zlib (OpenEXR's CMake package asks for a
# zlib of the target even when only Iex is built) and dpkg-dev to unpack
# Debian source packages, and icoutils to read the resources of the built library.
set -euo pipefail
packages=(cmake make ccache g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          wine wine64 googletest libz-mingw-w64-dev dpkg-dev icoutils)
exec "$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
