#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quick when all are present.
set -euo pipefail
pkgs=(cmake ninja-build ccache g++ lld make pkg-config python3 googletest libgtest-dev libgmock-dev libbenchmark-dev
      libmozjs-102-dev libstb-dev nlohmann-json3-dev libpng-dev libjpeg-dev libcairo2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-lato
      ocl-icd-opencl-dev opencl-c-headers pocl-opencl-icd clinfo
      libopenexr-dev
      clang-14)  # compiles the kernel program to PTX; the CUDA toolkit (libdevice, ptxas) is found where installed
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
echo "installing: ${missing[*]}"
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
