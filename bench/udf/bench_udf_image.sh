#!/usr/bin/env bash
# Writes a UDF image of a 3D pair (~1 GB of clips stored once in an interleaved .ssif) and
# prints the speed and the peak memory (maximum resident set). Run by hand:
#   bash bench/udf/bench_udf_image.sh [BUILD_DIR] [WORK_DIR] [MEGABYTES]
# The clips are made on the first run and reused; the image is removed afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=${2:-$build/bench-udf}
megabytes=${3:-1024}
cmake --build "$build" --target udf_image_bench >/dev/null
mkdir -p "$work"
"$build/bench/udf_image_bench" "$work" "$megabytes" prepare  # makes the clips once
rm -f "$work/3d.iso"
cat "$work"/tree/BDMV/STREAM/*.m2ts >/dev/null  # the same cache state for every run
sync  # no earlier writes still being flushed while we time
/usr/bin/time -f "peak RSS %M KB" "$build/bench/udf_image_bench" "$work" "$megabytes"
rm -f "$work/3d.iso"
