#!/usr/bin/env bash
# Start-up of `vq` as a script meets it, whole processes side by side in one
# hyperfine run:
#   - `vq help` against its target of 5 ms;
#   - `vq jpeg` on the 1600 × 800 sample panorama at quality 75 against
#     `cjpeg -dct float -optimize -sample 1x1,1x1,1x1` on the same BMP, target
#     at most 1.5 times cjpeg's time;
#   - which shared libraries `vq jpeg` loads (none of FFmpeg or SDL).
# usage: bench/vq_startup.sh [BUILD_DIR]   (default build/release)
# Needs hyperfine, cjpeg and djpeg (libjpeg-turbo-progs) and python3.
# `vq convert` speed: bench/converter_bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
vq="$build/programs/vq/vq"
runs="${RUNS:-60}"
for tool in hyperfine cjpeg djpeg python3 "$vq"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
djpeg -bmp resources/sample_panorama/vq360s.jpg >"$work/pano.bmp"

hyperfine -N --warmup 5 --runs "$runs" --export-json "$work/times.json" \
  "$vq help" \
  "$vq jpeg $work/pano.bmp $work/vq.jpg --quality 75" \
  "cjpeg -dct float -optimize -sample 1x1,1x1,1x1 -quality 75 -outfile $work/cjpeg.jpg $work/pano.bmp" >/dev/null

python3 - "$work/times.json" <<'PY'
import json, sys
help_, vq, cjpeg = (r["mean"] * 1000 for r in json.load(open(sys.argv[1]))["results"])
ratio = vq / cjpeg
print(f"vq help:           {help_:6.2f} ms  (target <= 5 ms: {'met' if help_ <= 5 else 'MISSED'})")
print(f"vq jpeg q75:       {vq:6.2f} ms")
print(f"cjpeg float 4:4:4: {cjpeg:6.2f} ms  (vq / cjpeg = {ratio:.2f}, target <= 1.5: {'met' if ratio <= 1.5 else 'MISSED'})")
PY

loaded="$(LD_DEBUG=libs "$vq" jpeg "$work/pano.bmp" "$work/vq.jpg" 2>&1 >/dev/null |
  grep -cE 'calling init: .*(libav|libsw|SDL)' || true)"
echo "FFmpeg and SDL libraries loaded by vq jpeg: $loaded"
