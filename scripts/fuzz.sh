#!/usr/bin/env bash
# Runs one libFuzzer target for a while: scripts/fuzz.sh TARGET SECONDS
# TARGET is still, bmp, settings, wav, avi, photosphere, camera_path, ring or stopped_job (fuzz/fuzz_TARGET.cpp). The seeds
# in fuzz/corpus/TARGET stay as they are; what the run learns goes to
# build/fuzz/corpus/TARGET, and a crashing input to build/fuzz/artifacts/.
# Exits non-zero when the target finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ] || [ ! -f "fuzz/fuzz_$1.cpp" ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh still|bmp|settings|wav|avi|photosphere|camera_path|ring|stopped_job SECONDS" >&2
  exit 2
fi
target="$1"
seconds="$2"
bash scripts/deps.sh
[ -f build/fuzz/CMakeCache.txt ] || cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "fuzz_$target" -- -j 2 >/dev/null
mkdir -p "build/fuzz/corpus/$target" build/fuzz/artifacts
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# One process; a single input may take 25 s and 3 GB (a frame may be 1 GB).
exec "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=3072 \
  -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" \
  "build/fuzz/corpus/$target" "fuzz/corpus/$target"
