#!/usr/bin/env bash
# Muxes ~300 MB of H.264 + AC3 into a Blu-ray folder with our tsMuxeR stand-in and, on the same
# streams, with FFmpeg's m2ts muxer; prints wall time and peak memory (maximum resident set)
# of each. Run by hand:
#   bash bench/tsmuxer/bench_mux.sh [BUILD_DIR] [WORK_DIR] [BEFORE_BUILD_DIR]
# With BEFORE_BUILD_DIR (a build of an earlier revision) both builds are also timed in turn by
# farm-bench (paired runs; the ratio is this build over the earlier one), and the buffer model
# checks both outputs.
# The input is the peer sample pair repeated (60 x 20 s), or two streams given as
# BENCH_VIDEO=... BENCH_AUDIO=... in the environment.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=${2:-$build/bench-tsmuxer}
tool=$build/bin/tsMuxeR/2.x/tsMuxeR
before=${3:-}
mkdir -p "$work"

video=${BENCH_VIDEO:-$work/v.h264}
audio=${BENCH_AUDIO:-$work/a.ac3}
if [[ ! -s $video || ! -s $audio ]]; then
  samples=${SHARED_DIR:-$here/../shared}/peer-samples/streams
  : >"$video"
  : >"$audio"
  for _ in $(seq 60); do
    cat "$samples/v20.h264" >>"$video"
    cat "$samples/a20.ac3" >>"$audio"
  done
fi
echo "input: $(du -m "$video" | cut -f1) MB video + $(du -m "$audio" | cut -f1) MB audio"

cat >"$work/bench.meta" <<META
MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --auto-chapters=5 --vbv-len=500
V_MPEG4/ISO/AVC, "$video", fps=23.976
A_AC3, "$audio", lang=eng
META

# Drop what the first reads cached unevenly: read both inputs once before timing either.
cat "$video" "$audio" >/dev/null

rm -rf "$work/disc"
/usr/bin/time -f "tsMuxeR stand-in: %e s wall, %M KB peak RSS" \
  "$tool" "$work/bench.meta" "$work/disc" >/dev/null
rm -f "$work/ffmpeg.m2ts"
# FFmpeg 5.1's raw H.264 reader leaves the first B-pyramid packets without time stamps, which
# its TS muxer refuses; the setts filter fills them in (cheap, and the same work we do).
/usr/bin/time -f "ffmpeg m2ts:       %e s wall, %M KB peak RSS" \
  ffmpeg -v error -y -fflags +genpts -r 24000/1001 -i "$video" -i "$audio" -map 0 -map 1 \
  -c copy -bsf:v 'setts=dts=N*3754:pts=if(eq(PTS\,NOPTS)\,N*3754+7508\,PTS)' \
  -f mpegts -mpegts_m2ts_mode 1 "$work/ffmpeg.m2ts"
ls -l "$work/disc/BDMV/STREAM/00000.m2ts" "$work/ffmpeg.m2ts"

if [[ -n $before ]]; then
  rm -rf "$work/disc-before"
  "$before/bin/tsMuxeR/2.x/tsMuxeR" "$work/bench.meta" "$work/disc-before" >/dev/null
  for out in disc disc-before; do
    echo "buffer model, $out:"
    "$build/bench/ts_buffer_check" "$work/$out/BDMV/STREAM/00000.m2ts" || true
  done
  farm-bench -n 5 --timeout 600 \
    --vs "sh -c 'rm -rf $work/disc-b; exec $before/bin/tsMuxeR/2.x/tsMuxeR $work/bench.meta $work/disc-b >/dev/null'" \
    -- sh -c "rm -rf $work/disc-a; exec $tool $work/bench.meta $work/disc-a >/dev/null"
  rm -rf "$work/disc-a" "$work/disc-b"
fi
