#!/usr/bin/env bash
# The bitrate scan of a cached ~2 GB clip beside `dd bs=192000` of the same clip, in one run.
# The clip is 8 s of noisy 720p H.264 at ~36 Mbit/s with a 640 kbit/s AC3, muxed by this build's
# tsMuxeR and repeated by plain concatenation (whole 192-byte packets; the scan does not read
# time stamps) to ~2 GB under WORK_DIR, which is removed at the end. Prints, for RUNS runs each
# taken in turn: the scan's own reading time ("Scanned N packets in T s", without the source
# analysis) in korvindel-cli and in build/bench/scan_clip (the scanner alone), dd's time, the
# ratios, MB/s, and the peak memory (/usr/bin/time -v) of korvindel-cli (the whole process, the
# MediaInfo analysis included), of scan_clip and of dd. Run by hand:
#   bash bench/scan/bench_scan.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=${2:-/tmp/korvindel-bench-scan}
runs=${3:-5}
cli=$build/bin/korvindel-cli
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=24000/1001 \
  -vf noise=alls=60:allf=t -t 8.008 -pix_fmt yuv420p -c:v libx264 -preset ultrafast \
  -b:v 36M -maxrate 40M -bufsize 30M -x264-params keyint=24:force-cfr=1 -f h264 "$work/v.h264"
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 8.008 -ac 6 \
  -c:a ac3 -b:a 640k "$work/a.ac3"
cat >"$work/short.meta" <<META
MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --vbv-len=500
V_MPEG4/ISO/AVC, "$work/v.h264", fps=23.976
A_AC3, "$work/a.ac3", lang=eng
META
"$build/bin/tsMuxeR/2.x/tsMuxeR" "$work/short.meta" "$work/SHORT" >/dev/null
short=$work/SHORT/BDMV/STREAM/00000.m2ts
clip=$work/clip.m2ts
copies=$(( 2000000000 / $(stat -c %s "$short") ))
: >"$clip"
for _ in $(seq "$copies"); do cat "$short" >>"$clip"; done
rm -rf "$work/SHORT" "$work/v.h264" "$work/a.ac3"
size=$(stat -c %s "$clip")
echo "clip: $size bytes ($copies copies of an 8 s clip)"

# Everything runs in a sandbox of its own: no user's settings or queue are touched.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME"
cat "$clip" >/dev/null  # cached, as the goal is stated for a cached clip

scan_s=() alone_s=() dd_s=() scan_kb=0 alone_kb=0 dd_kb=0
for _ in $(seq "$runs"); do
  /usr/bin/time -v -o "$work/scan.time" "$cli" scan "$clip" >/dev/null 2>"$work/scan.err"
  scan_s+=("$(sed -n 's/^Scanned [0-9]* packets in \([0-9.]*\) s.*/\1/p' "$work/scan.err")")
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/scan.time")
  (( kb > scan_kb )) && scan_kb=$kb
  /usr/bin/time -v -o "$work/alone.time" "$build/bench/scan_clip" "$clip" >"$work/alone.out"
  alone_s+=("$(sed -n 's/^Scanned [0-9]* packets in \([0-9.]*\) s.*/\1/p' "$work/alone.out")")
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/alone.time")
  (( kb > alone_kb )) && alone_kb=$kb
  /usr/bin/time -v -o "$work/dd.time" dd if="$clip" of=/dev/null bs=192000 2>"$work/dd.err"
  dd_s+=("$(sed -n 's/.* copied, \([0-9.]*\) s,.*/\1/p' "$work/dd.err")")
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/dd.time")
  (( kb > dd_kb )) && dd_kb=$kb
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
scan_median=$(median "${scan_s[@]}")
alone_median=$(median "${alone_s[@]}")
dd_median=$(median "${dd_s[@]}")
echo "korvindel-cli scan runs (s): ${scan_s[*]}"
echo "scan_clip runs (s):          ${alone_s[*]}"
echo "dd runs (s):                 ${dd_s[*]}"
awk -v s="$scan_median" -v a="$alone_median" -v d="$dd_median" -v b="$size" -v sk="$scan_kb" \
    -v ak="$alone_kb" -v dk="$dd_kb" 'BEGIN {
  printf "median: korvindel-cli scan %.3f s (%.0f MB/s), scan/dd %.2f\n", s, b / 1e6 / s, s / d
  printf "        scan_clip %.3f s (%.0f MB/s), scan_clip/dd %.2f\n", a, b / 1e6 / a, a / d
  printf "        dd %.3f s (%.0f MB/s)\n", d, b / 1e6 / d
  printf "peak memory: korvindel-cli %.1f MB (whole process), scan_clip %.1f MB, dd %.1f MB\n",
         sk / 1024, ak / 1024, dk / 1024
}'
