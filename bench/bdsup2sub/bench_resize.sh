#!/usr/bin/env bash
# Resizes a 2-hour film's captions (750 captions: 1,500 display sets of anti-aliased text,
# rendered by the tsMuxeR stand-in from generated SRT) from 1080p to 720p with the BDSup2Sub
# stand-in, JVM start included, and also crops them; prints wall time and peak memory.
# Run by hand after building the targets bdsup2sub and srt_to_sup:
#   bash bench/bdsup2sub/bench_resize.sh [BUILD_DIR] [WORK_DIR]
# Goal: under 3 s and 256 MB peak for the resize.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=${2:-$build/bench-bdsup2sub}
jar=$build/bin/BDSup2Sub/BDSup2Sub.jar
java=${JAVA_HOME:+$JAVA_HOME/bin/}java
mkdir -p "$work"

if [[ ! -s $work/film.sup ]]; then
  # One caption every 9.6 s, 4 s long; one or two lines of dialogue-like length.
  awk 'BEGIN {
    split("I never thought we would see this place again.|Keep your voice down, they can hear us.|" \
          "Where were you last night?|It does not matter now.|Take the left road, past the old mill.|" \
          "- Are you sure?|- As sure as I can be.|We leave at dawn, with or without him.", lines, "|");
    for (i = 0; i < 750; i++) {
      start = i * 9600 + 1000; stop = start + 4000;
      printf "%d\n%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d\n", i + 1,
        start / 3600000, (start / 60000) % 60, (start / 1000) % 60, start % 1000,
        stop / 3600000, (stop / 60000) % 60, (stop / 1000) % 60, stop % 1000;
      printf "%s\n", lines[i % 8 + 1];
      if (i % 3 != 0) printf "%s\n", lines[(i * 5 + 3) % 8 + 1];
      printf "\n";
    }
  }' >"$work/film.srt"
  "$build/bench/srt_to_sup" "$work/film.srt" "$work/film.sup"
fi
echo "input: $(du -k "$work/film.sup" | cut -f1) KB, $(grep -c -- '-->' "$work/film.srt") captions"

cat "$work/film.sup" >/dev/null
/usr/bin/time -f "resize to 720p (lanczos3): %e s wall, %U s user, %M KB peak RSS" \
  "$java" -jar "$jar" -T keep -r 720p -f lanczos3 -o "$work/film.720p.sup" "$work/film.sup"
/usr/bin/time -f "crop 140 lines: %e s wall, %U s user, %M KB peak RSS" \
  "$java" -jar "$jar" -T keep -c 140 -o "$work/film.crop.sup" "$work/film.sup"
