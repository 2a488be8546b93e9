#!/usr/bin/env bash
# Installs what building and testing Quorallix needs on Debian 12 (as root).
set -euo pipefail
# python3-imath only completes the files libimath-dev's CMake package refers to.
packages=(g++ cmake make ccache libimath-dev python3-imath libopenexr-dev libopenimageio-dev
          googletest libgtest-dev libgmock-dev libbenchmark-dev)
exec "$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
