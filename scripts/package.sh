#!/usr/bin/env bash
# Builds the Debian package build/package/vq360_VERSION_ARCH.deb, for
#   sudo apt install ./build/package/vq360_*.deb
# in a build folder of its own, configured for /usr, without tests and
# benchmarks. Installs what the build needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release -B build/package -DCMAKE_INSTALL_PREFIX=/usr \
  -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF >/dev/null
cmake --build build/package
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/vq360_*.deb
