# Shared by the screenshot scripts (sourced): waiting for a window, and
# starting a viewer and pressing its Power On button.

window() {  # waits for a window with this exact title, prints its id
  for _ in $(seq 300); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.1
  done
  echo "no window $1" >&2; exit 1
}

# power_on PROGRAM PANEL_TITLE X Y: starts the viewer (its pid in $program_pid),
# presses Power On at (X, Y) on its panel and leaves the panel's geometry in
# X, Y, WIDTH, HEIGHT.
power_on() {
  "$build/programs/$1/$1" & program_pid=$!
  local panel
  panel=$(window "$2")
  sleep 1.5
  eval "$(xdotool getwindowgeometry --shell "$panel")"
  xdotool mousemove $((X + $3)) $((Y + $4)) click 1
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$panel")"
}
