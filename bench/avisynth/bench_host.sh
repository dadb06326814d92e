#!/usr/bin/env bash
# x264 reading the side-by-side 3D script through our script host and Lunevault (A) against
# x264 reading the same side-by-side frames from a y4m pipe that ffmpeg decodes and stacks
# (B: the base view and the dependent view rewritten as plain AVC, each halved, hstack), side
# by side in one run (farm-bench pairs A B A B ... and prints the median A/B ratio).
# Goal: the host and Lunevault add at most 10% to x264's time. Then a check of A's 1080p
# output by ffprobe and ffmpeg's PSNR against the source views.
# Run by hand after building avisynth, Lunevault and make_mvc_pair:
#   bash bench/avisynth/bench_host.sh [BUILD_DIR] [WORK_DIR] [FRAMES] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=${2:-$build/bench-avisynth}
frames=${3:-48}
runs=${4:-3}
mkdir -p "$work"

# shellcheck source=../lib/mvc_pair.sh
source "$here/bench/lib/mvc_pair.sh"
size=1920x1080
make_views_and_pair "$build" "$work" "$frames" 20000
# The script the pipeline writes for a side-by-side job (left eye = base view).
cat >"$work/sbs.avs" <<AVS
LoadPlugin("$build/bin/Lunevault.so")

Interleaved = Lunevault("$work/pair.avc.h264", "$work/pair.mvc.h264", $frames, 2)

Right = SelectOdd(Interleaved)
Left = SelectEven(interleaved)

return StackHorizontal(HorizontalReduceBy2(Left), HorizontalReduceBy2(Right))
AVS

x264="x264 --quiet --preset medium --crf 20 --frame-packing 3 --fps 24000/1001"
a="LD_LIBRARY_PATH=$build/bin exec $x264 -o $work/a.264 $work/sbs.avs"
stack="[0:v]scale=960:1080:flags=bilinear[l];[1:v]scale=960:1080:flags=bilinear[r];[l][r]hstack"
b="ffmpeg -v error -r 24000/1001 -i $work/pair.avc.h264 -r 24000/1001 -i $work/pair.right.h264"
b="$b -filter_complex '$stack' -pix_fmt yuv420p -f yuv4mpegpipe - | $x264 --demuxer y4m -o $work/b.264 -"

echo "== x264 through the host + Lunevault (A) vs x264 from an ffmpeg y4m pipe (B), $frames frames, 1920x1080 SBS"
farm-bench -n "$runs" --timeout 3000 --vs "sh -c \"$b\"" -- sh -c "$a"

echo "== check of A's output"
ffprobe -v error -count_frames -show_entries stream=width,height,nb_read_frames -of csv=p=0 \
  "$work/a.264"
for half in "0 left" "960 right"; do
  set -- $half
  ffmpeg -v info -nostats -r 24000/1001 -i "$work/a.264" -f rawvideo -pix_fmt nv12 -s $size \
    -r 24000/1001 -i "$work/$2.nv12" -lavfi \
    "[0:v]crop=960:1080:$1:0[a];[1:v]scale=960:1080:flags=bilinear,format=yuv420p[b];[a][b]psnr" \
    -f null - 2>&1 | grep -o "PSNR.*" | sed "s/^/$2 half: /"
done
