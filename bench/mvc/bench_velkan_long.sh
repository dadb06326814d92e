#!/usr/bin/env bash
# Velkan over a long 1080p MVC pair (the 96-frame pair of bench_mvc.sh repeated, about 1.8 GB
# of input at the default 100 repeats) against two x264 runs reading the same encoded views side
# by side, one run each through farm-bench. Then checks what a long run must keep:
# - Velkan's peak memory the same as on the short pair (nothing grows with the length);
# - the output's rate at its target (both views together);
# - the output decoded again into as many pictures per view as went in, by the decode core and
#   by ffprobe (the dependent view rewritten as plain AVC for it);
# - the output muxed into a Blu-ray 3D folder by our tsMuxeR, both clips passing the system
#   target decoder model.
# Run by hand after building Velkan, make_mvc_pair, mvc_decode_run and ts_buffer_check:
#   bash bench/mvc/bench_velkan_long.sh [BUILD_DIR] [WORK_DIR] [REPEATS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=${2:-$build/bench-mvc-long}
repeats=${3:-100}
mkdir -p "$work"

# shellcheck source=../lib/mvc_pair.sh
source "$here/bench/lib/mvc_pair.sh"
make_views_and_pair "$build" "$work" 96 40000
frames=$((96 * repeats))
# Each copy starts with an IDR picture in both views, so the copies join into one stream.
for part in avc mvc right; do
  if [[ ! -s $work/long.$part.h264 ]]; then
    for _ in $(seq "$repeats"); do cat "$work/pair.$part.h264"; done >"$work/long.$part.h264"
  fi
done
du -ch "$work"/long.avc.h264 "$work"/long.mvc.h264 | tail -1 | sed 's/total/ of input for Velkan/'

short_peak=$(/usr/bin/time -f %M "$build/bin/Velkan" "$work/pair.avc.h264" "$work/pair.mvc.h264" \
  96 "$work/short.264" $velkan_bench_args 2>&1 >/dev/null | tail -1)

x264_stream() {
  echo "x264 $velkan_peer_x264_settings --demuxer lavf --threads 1 -o /dev/null $work/$1.h264"
}
echo "== Velkan (A) vs two single-threaded x264 runs side by side on the encoded views (B)," \
  "$frames frames of 1920x1080 per view"
farm-bench -n 1 --warmup 0 --timeout 3600 \
  --vs "sh -c '$(x264_stream long.avc) 2>/dev/null & $(x264_stream long.right) 2>/dev/null; wait'" \
  -- sh -c "exec $build/bin/Velkan $work/long.avc.h264 $work/long.mvc.h264 $frames $work/long.264 $velkan_bench_args >/dev/null"

echo "Velkan's peak on the 96-frame pair: $((short_peak / 1024)) MiB (the long run's is above)"
ls -l "$work/long.264" "$work/long.264.partial" 2>/dev/null || true
echo "output rate: $(($(stat -c %s "$work/long.264") * 8 * 24000 / (frames * 1001 * 1000))) kbps" \
  "for a target of ${velkan_bench_args%% *} kbps"
# Velkan writes both views into one stream: split it as extraction would and decode it again.
"$build/tests/make_mvc_pair" --split "$work/long.264" "$work/out"
echo "decoded again: $("$build/bench/mvc_decode_run" "$work/out.avc.h264" "$work/out.mvc.h264")" \
  "(expected $frames each)"
for view in avc right; do
  echo "ffprobe, $view: $(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=profile,width,height,nb_read_frames -of csv=p=0 "$work/out.$view.h264")"
done
rm -f "$work/out.avc.h264" "$work/out.mvc.h264" "$work/out.right.h264"
# Muxed as a 3D job's disc is, both clips must keep their access units ahead of decoding.
printf '%s\n' "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --vbv-len=500" \
  "V_MPEG4/ISO/MVC, \"$work/long.264\", subTrack=1" \
  "V_MPEG4/ISO/AVC, \"$work/long.264\", subTrack=2" >"$work/long.meta"
rm -rf "$work/disc"
"$build/bin/tsMuxeR/2.x/tsMuxeR" "$work/long.meta" "$work/disc" >/dev/null
"$build/bench/ts_buffer_check" "$work/disc/BDMV/STREAM/00000.m2ts" \
  "$work/disc/BDMV/STREAM/00001.m2ts"
rm -rf "$work/disc"
