# Sourced by the benchmarks that run a viewer as a user would: a virtual
# display with a window manager, exported as DISPLAY, and cpu_percent. The
# caller's EXIT trap ends them with its other background jobs.
display=:$((90 + RANDOM % 100))
# VQ_X11_SCREEN=WxH sizes the screen (Full size follows its width).
Xvfb "$display" -screen 0 "${VQ_X11_SCREEN:-1280x1024}x24" >/dev/null 2>&1 &
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display

# Process $1's CPU use over the next $2 seconds, in percent of one core.
cpu_percent() {
  local ticks before after
  ticks=$(getconf CLK_TCK)
  before=$(awk '{print $14 + $15}' "/proc/$1/stat")
  sleep "$2"
  after=$(awk '{print $14 + $15}' "/proc/$1/stat")
  echo $(( (after - before) * 100 / ticks / $2 ))
}
