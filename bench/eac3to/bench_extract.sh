#!/bin/sh
# Side-by-side timing of the eac3to stand-in against ffmpeg on the same cached m2ts:
#   copy:  video + audio to elementary streams (target: at least 2x faster than ffmpeg -c copy)
#   ac3:   audio recoded to AC3 640 kbit/s   (target: at least as fast as ffmpeg)
#   flac:  audio recoded to FLAC             (target: at least as fast as ffmpeg)
# Each command runs RUNS times (sync and a warm cache before each); the script prints the
# median wall time, the median CPU time (user+sys) and the peak memory of each.
#
# Usage: bench/eac3to/bench_extract.sh [EAC3TO] [WORKDIR]
#   EAC3TO   default build/bin/eac3to/eac3to
#   WORKDIR  default build/bench (needs ~6 GB free); the big m2ts (~2 GB) is made once by
#            looping the peer sample with ffmpeg -c copy, or taken from $BIG_M2TS.
set -eu
EAC3TO=$(realpath "${1:-build/bin/eac3to/eac3to}")
WORK=${2:-build/bench}
RUNS=${RUNS:-3}
SAMPLE=${SAMPLE:-$(dirname "$0")/../../../shared/peer-samples/bd20/BDMV/STREAM/00000.m2ts}
mkdir -p "$WORK"
cd "$WORK"

BIG=${BIG_M2TS:-big.m2ts}
if [ ! -f "$BIG" ]; then
  ffmpeg -v error -y -stream_loop 400 -i "$SAMPLE" -map 0 -c copy -f mpegts -mpegts_m2ts_mode 1 "$BIG"
fi
MID=mid.m2ts  # ten minutes of 5.1 AC3 for the recodes
if [ ! -f "$MID" ]; then
  ffmpeg -v error -y -stream_loop 29 -i "$SAMPLE" -map 0 -c copy -f mpegts -mpegts_m2ts_mode 1 "$MID"
fi

# measure LABEL CMD...: prints "LABEL  wall s  cpu s  maxrss KB" as medians over RUNS.
measure() {
  label=$1
  shift
  : > times.txt
  i=0
  while [ $i -lt "$RUNS" ]; do
    rm -f out.*
    cat "$BIG" "$MID" > /dev/null
    sync
    /usr/bin/time -f "%e %U %S %M" -a -o times.txt "$@" > /dev/null 2>&1
    i=$((i + 1))
  done
  rm -f out.*
  mid=$(( (RUNS + 1) / 2 ))
  wall=$(awk '{print $1}' times.txt | sort -n | sed -n "${mid}p")
  cpu=$(awk '{print $2 + $3}' times.txt | sort -n | sed -n "${mid}p")
  rss=$(awk '{print $4}' times.txt | sort -n | tail -1)
  printf "%-16s wall %7.2f s   cpu %7.2f s   maxrss %7d KB\n" "$label" "$wall" "$cpu" "$rss"
}

echo "$(ls -l "$BIG" | awk '{print $5}') bytes in $BIG; load: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "dd copy" dd if="$BIG" of=out.dd bs=8M status=none
measure "ffmpeg copy" ffmpeg -v error -y -i "$BIG" -map 0:v -c copy -f h264 out.h264 -map 0:a -c copy -f ac3 out.ac3
measure "eac3to copy" "$EAC3TO" "$BIG" 1: out.h264 2: out.ac3 -keepDialnorm
measure "ffmpeg ac3 640" ffmpeg -v error -y -i "$MID" -map 0:a -c:a ac3 -b:a 640k out.ac3
measure "eac3to ac3 640" "$EAC3TO" "$MID" 2: out.ac3 -640
measure "ffmpeg flac" ffmpeg -v error -y -i "$MID" -map 0:a -c:a flac out.flac
measure "eac3to flac" "$EAC3TO" "$MID" 2: out.flac
rm -f times.txt
