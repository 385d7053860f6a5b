#!/usr/bin/env bash
# Builds panorec and starts it on this desktop. It runs from the build folder,
# which also holds the user guide vq_video.pdf that the viewers open as help.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "scripts/run.sh: no display to show panorec on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run it from a desktop session, or on a virtual display: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
bash scripts/build.sh release panorec vq_user_guide
cd build/release
exec programs/panorec/panorec
