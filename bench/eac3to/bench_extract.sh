#!/bin/sh
# Side-by-side timing of the eac3to stand-in against ffmpeg and dd, in one run:
#   copy:  video + audio of a >= 1 GB clip (1080p H.264 at ~28 Mbit/s + AC3 640) to elementary
#          streams, default options (dialog normalisation removed); also with -keepDialnorm.
#          Targets: <= 0.6x ffmpeg -c copy and <= 1.3x a dd copy of the clip.
#   ac3:   ten minutes of 5.1 24-bit Blu-ray LPCM recoded to AC3 640 (target <= 1.0x ffmpeg)
#   flac:  the same LPCM to FLAC                                       (target <= 1.0x ffmpeg)
# The recodes must come out byte-identical to ffmpeg's; the script says whether they do.
# Each command runs RUNS times (outputs removed, sync and a warm cache before each); the script
# prints the median wall time, the median CPU time (user+sys) and the peak memory of each.
#
# Usage: bench/eac3to/bench_extract.sh [EAC3TO] [WORKDIR]
#   EAC3TO   default build/bin/eac3to/eac3to
#   WORKDIR  default build/bench (needs ~3.5 GB free); the media are generated once:
#            a 12 s seed clip (lavfi testsrc2 with noise, x264 ultrafast) looped to ~1.1 GB
#            with ffmpeg -c copy, and 10 s of LPCM looped to 10 minutes.
#   BEFORE=path/to/another/eac3to also times that build (e.g. main's) in the same run.
set -eu
EAC3TO=$(realpath "${1:-build/bin/eac3to/eac3to}")
BEFORE=${BEFORE:+$(realpath "$BEFORE")}
WORK=${2:-build/bench}
RUNS=${RUNS:-5}
mkdir -p "$WORK"
cd "$WORK"

BIG=${BIG_M2TS:-big.m2ts}
if [ ! -f "$BIG" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=24000/1001,noise=alls=25:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 12 \
    -filter_complex "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]" -map 0:v -map "[a]" \
    -c:v libx264 -preset ultrafast -b:v 28M -maxrate 30M -bufsize 30M -pix_fmt yuv420p \
    -c:a ac3 -b:a 640k -f mpegts -mpegts_m2ts_mode 1 seed.m2ts
  ffmpeg -v error -y -stream_loop 24 -i seed.m2ts -map 0 -c copy -f mpegts -mpegts_m2ts_mode 1 "$BIG"
fi
LPCM=lpcm.m2ts
if [ ! -f "$LPCM" ]; then
  ffmpeg -v error -y -f lavfi -i "anoisesrc=r=48000:a=0.1:c=pink,lowpass=f=3000" -t 10 \
    -af "pan=5.1|c0=c0|c1=0.8*c0|c2=0.5*c0|c3=0.3*c0|c4=0.6*c0|c5=0.7*c0" \
    -c:a pcm_bluray -sample_fmt s32 -bits_per_raw_sample 24 -f mpegts -mpegts_m2ts_mode 1 lpcm10.m2ts
  ffmpeg -v error -y -stream_loop 59 -i lpcm10.m2ts -map 0 -c copy -f mpegts -mpegts_m2ts_mode 1 "$LPCM"
fi

# measure LABEL CMD...: prints "LABEL  wall s  cpu s  maxrss KB" as medians over RUNS.
measure() {
  label=$1
  shift
  : > times.txt
  i=0
  while [ $i -lt "$RUNS" ]; do
    rm -f out.* ref.*
    cat "$BIG" "$LPCM" > /dev/null
    sync
    /usr/bin/time -f "%e %U %S %M" -a -o times.txt "$@" > /dev/null 2>&1
    i=$((i + 1))
  done
  mid=$(( (RUNS + 1) / 2 ))
  wall=$(awk '{print $1}' times.txt | sort -n | sed -n "${mid}p")
  cpu=$(awk '{print $2 + $3}' times.txt | sort -n | sed -n "${mid}p")
  rss=$(awk '{print $4}' times.txt | sort -n | tail -1)
  printf "%-24s wall %7.2f s   cpu %7.2f s   maxrss %7d KB\n" "$label" "$wall" "$cpu" "$rss"
}

# same A B: whether two outputs are byte-identical.
same() {
  if cmp -s "$1" "$2"; then echo "  $1 and $2: identical"; else echo "  $1 and $2: DIFFER"; fi
}

echo "$(ls -l "$BIG" | awk '{print $5}') bytes in $BIG, $(ls -l "$LPCM" | awk '{print $5}') in $LPCM;" \
  "load: $(cut -d' ' -f1-3 /proc/loadavg); $RUNS runs each"
measure "dd copy" dd if="$BIG" of=out.dd bs=8M status=none
measure "ffmpeg copy" ffmpeg -v error -y -i "$BIG" -map 0:v -c copy -f h264 out.h264 -map 0:a -c copy -f ac3 out.ac3
measure "eac3to copy" "$EAC3TO" "$BIG" 1: out.h264 2: out.ac3
measure "eac3to copy -keepDialnorm" "$EAC3TO" "$BIG" 1: out.h264 2: out.ac3 -keepDialnorm
if [ -n "$BEFORE" ]; then
  measure "before copy" "$BEFORE" "$BIG" 1: out.h264 2: out.ac3
  measure "before copy -keepDialnorm" "$BEFORE" "$BIG" 1: out.h264 2: out.ac3 -keepDialnorm
fi
measure "ffmpeg ac3 640" ffmpeg -v error -y -i "$LPCM" -map 0:a -c:a ac3 -b:a 640k out.ac3
measure "eac3to ac3 640" "$EAC3TO" "$LPCM" 1: out.ac3 -640
[ -n "$BEFORE" ] && measure "before ac3 640" "$BEFORE" "$LPCM" 1: out.ac3 -640
measure "ffmpeg flac" ffmpeg -v error -y -i "$LPCM" -map 0:a -c:a flac out.flac
measure "eac3to flac" "$EAC3TO" "$LPCM" 1: out.flac
[ -n "$BEFORE" ] && measure "before flac" "$BEFORE" "$LPCM" 1: out.flac

# Outputs: the recodes against ffmpeg's, the default copy against the before build's.
rm -f out.* ref.* times.txt
ffmpeg -v error -y -i "$LPCM" -map 0:a -c:a ac3 -b:a 640k ref.ac3
"$EAC3TO" "$LPCM" 1: out.ac3 -640 > /dev/null
same out.ac3 ref.ac3
ffmpeg -v error -y -i "$LPCM" -map 0:a -c:a flac ref.flac
"$EAC3TO" "$LPCM" 1: out.flac > /dev/null
same out.flac ref.flac
ffmpeg -v error -y -i "$BIG" -map 0:v -c copy -f h264 ref.h264
"$EAC3TO" "$BIG" 1: out.h264 2: out.ac3 > /dev/null
same out.h264 ref.h264
if [ -n "$BEFORE" ]; then
  "$BEFORE" "$BIG" 2: ref.ac3 > /dev/null
  same out.ac3 ref.ac3
fi
rm -f out.* ref.*
