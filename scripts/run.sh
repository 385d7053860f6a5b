#!/usr/bin/env bash
# Builds one of the programs and starts it on this desktop:
#   scripts/run.sh [panorec|panoview|ringconv]     (panorec when none is named)
# It runs from the build folder, which also holds the user guide vq_video.pdf
# that the viewers open as help. Without a display it runs on a virtual one
# (Xvfb), so the command still works on a headless machine; nothing is then
# visible, which it says.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-panorec}"
case "$program" in
  panorec|panoview|ringconv) ;;
  *) echo "scripts/run.sh: no program '$program' (panorec, panoview or ringconv)" >&2; exit 2 ;;
esac
bash scripts/build.sh release "$program" vq_user_guide
cd build/release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "scripts/run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set);" \
       "starting $program on a virtual display. Run it from a desktop session to see it." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "programs/$program/$program"
fi
exec "programs/$program/$program"
