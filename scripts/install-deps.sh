#!/usr/bin/env bash
# Installs what building and testing Quorallix needs on Debian 12 (as root).
set -euo pipefail
# python3-imath only completes the files libimath-dev's CMake package refers to.
packages=(g++ cmake make ccache libimath-dev python3-imath libopenexr-dev libopenimageio-dev
          googletest libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
