#!/usr/bin/env bash
# Builds panorec and starts it on this desktop. It runs from the build folder,
# which also holds the user guide vq_video.pdf that the viewers open as help.
# Without a display it runs on a virtual one (Xvfb), so the command still works
# on a headless machine; nothing is then visible, which it says.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release panorec vq_user_guide
cd build/release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "scripts/run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set);" \
       "starting panorec on a virtual display. Run it from a desktop session to see it." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" programs/panorec/panorec
fi
exec programs/panorec/panorec
