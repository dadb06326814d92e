#!/usr/bin/env bash
# A clip past 2 GB: 8 s of noisy 720p H.264 at 36 Mbit/s (x264, as a disc encode peaks at 40)
# and a 640 kbit/s AC3, each repeated by plain concatenation (a stream copy) to ~2.1 GB, muxed
# into a Blu-ray folder by this build and, when given, by an earlier build. Prints wall time and
# peak memory of each, then the buffer model's report of each clip: the smallest lead past the
# start ("after 2 s") shows whether the streams drift late over the clip. Run by hand:
#   bash bench/tsmuxer/bench_long_clip.sh [BUILD_DIR] [WORK_DIR] [BEFORE_BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=${2:-$build/bench-long-clip}
before=${3:-}
mkdir -p "$work"

if [[ ! -s $work/v.h264 || ! -s $work/a.ac3 ]]; then
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=24000/1001 \
    -vf noise=alls=60:allf=t -t 8.008 -pix_fmt yuv420p -c:v libx264 -preset ultrafast \
    -b:v 36M -maxrate 40M -bufsize 30M -x264-params keyint=24:bframes=2:force-cfr=1:level=4.1 \
    -f h264 "$work/v8.h264"
  ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 8.008 -ac 6 \
    -c:a ac3 -b:a 640k "$work/a8.ac3"
  loops=$(( (2200000000 + $(stat -c %s "$work/v8.h264") - 1) / $(stat -c %s "$work/v8.h264") ))
  : >"$work/v.h264"
  : >"$work/a.ac3"
  for _ in $(seq "$loops"); do
    cat "$work/v8.h264" >>"$work/v.h264"
    cat "$work/a8.ac3" >>"$work/a.ac3"
  done
  rm -f "$work/v8.h264" "$work/a8.ac3"
fi
echo "input: $(du -m "$work/v.h264" | cut -f1) MB video + $(du -m "$work/a.ac3" | cut -f1) MB audio"

cat >"$work/long.meta" <<META
MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --auto-chapters=5 --vbv-len=500
V_MPEG4/ISO/AVC, "$work/v.h264", fps=23.976
A_AC3, "$work/a.ac3", lang=eng
META
cat "$work/v.h264" "$work/a.ac3" >/dev/null

run() {  # NAME TOOL
  rm -rf "$work/$1"
  /usr/bin/time -f "$1: %e s wall, %U s user, %M KB peak RSS" "$2" "$work/long.meta" "$work/$1" \
    >/dev/null
}
run disc "$build/bin/tsMuxeR/2.x/tsMuxeR"
[[ -n $before ]] && run disc-before "$before/bin/tsMuxeR/2.x/tsMuxeR"
for out in disc ${before:+disc-before}; do
  echo "buffer model, $out:"
  "$build/bench/ts_buffer_check" "$work/$out/BDMV/STREAM/00000.m2ts" || true
  rm -rf "${work:?}/$out"
done
