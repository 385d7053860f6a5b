#!/usr/bin/env bash
# Builds and runs the main job: renders the built-in sample panorama's first view.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release vq
out="${1:-$PWD/build/sample-view.bmp}"
build/release/programs/vq/vq render "$out"
echo "The sample panorama's first view is in $out"
