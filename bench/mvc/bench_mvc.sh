#!/usr/bin/env bash
# Velkan and the MVC decode core against their peers, side by side in one run (farm-bench
# pairs the runs A B A B ... and prints the median A/B ratio, cpu and wall, and each one's
# peak memory):
#   1. Velkan re-encoding a 1080p MVC pair vs two x264 runs encoding the same two views with
#      the settings the runtime gives its encoders (preset, rates, GOP, slices, lookahead).
#      1a: the x264 runs read the same encoded views Velkan reads (x264's lavf input decodes
#          them, as Velkan must), with Velkan's threading: one single-threaded encoder per
#          view, the two side by side. Goal: Velkan at least 0.9x their speed.
#      1b: the same runs reading the views already decoded (raw NV12): encoding alone, which
#          shows what the decoding costs Velkan.
#      1c: the raw runs one after the other, each with x264's own frame threads.
#   2. The decode core (mvc_decode_run) vs ffmpeg -f null decoding the same two streams
#      (the dependent view rewritten as plain AVC for ffmpeg); goal: at most 1.1x its time.
#   3. Velkan's peak memory at 1080p (from run 1); goal: below 300 MB. A peer's peak is that of
#      one x264 process (one view), Velkan's holds both views' encoders and decoders.
# Run by hand after building Velkan, make_mvc_pair and mvc_decode_run:
#   bash bench/mvc/bench_mvc.sh [BUILD_DIR] [WORK_DIR] [FRAMES] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=${2:-$build/bench-mvc}
frames=${3:-96}
runs=${4:-3}
mkdir -p "$work"

# shellcheck source=../lib/mvc_pair.sh
source "$here/bench/lib/mvc_pair.sh"
size=1920x1080
make_views_and_pair "$build" "$work" "$frames" 40000

# A decoded view (left, right) in raw NV12.
x264_view() {
  echo "x264 $velkan_peer_x264_settings --input-csp nv12 --input-res $size ${2:-}" \
    "-o /dev/null $work/$1.nv12"
}
# An encoded view as Velkan reads it: the base view, and the dependent view's pictures as
# plain AVC (x264 cannot read the MVC stream itself).
x264_stream() {
  echo "x264 $velkan_peer_x264_settings --demuxer lavf ${2:-} -o /dev/null $work/$1.h264"
}
velkan="$build/bin/Velkan $work/pair.avc.h264 $work/pair.mvc.h264 $frames $work/out.264"
velkan+=" $velkan_bench_args"
echo "== 1a. Velkan (A) vs two single-threaded x264 runs side by side on the encoded views (B)," \
  "$frames frames of $size per view"
farm-bench -n "$runs" --timeout 3000 \
  --vs "sh -c '$(x264_stream pair.avc '--threads 1') 2>/dev/null & $(x264_stream pair.right '--threads 1') 2>/dev/null; wait'" \
  -- sh -c "exec $velkan >/dev/null"

echo "== 1b. Velkan (A) vs two single-threaded x264 runs side by side on the decoded views (B)"
farm-bench -n "$runs" --timeout 3000 \
  --vs "sh -c '$(x264_view left '--threads 1') & $(x264_view right '--threads 1'); wait'" \
  -- sh -c "exec $velkan >/dev/null"

echo "== 1c. Velkan (A) vs two x264 runs one after the other on the decoded views, x264's own threads (B)"
farm-bench -n "$runs" --timeout 3000 --vs "sh -c '$(x264_view left) && $(x264_view right)'" \
  -- sh -c "exec $velkan >/dev/null"

echo "== 2. decode core (A) vs ffmpeg -f null (B), both views"
farm-bench -n "$runs" --timeout 1200 \
  --vs "ffmpeg -v error -i $work/pair.avc.h264 -i $work/pair.right.h264 -map 0 -map 1 -f null -" \
  -- "$build/bench/mvc_decode_run" "$work/pair.avc.h264" "$work/pair.mvc.h264"
