#!/usr/bin/env bash
# What korvindel-cli prints for open / add / queue / start, recorded so that two builds can be
# compared byte for byte (a refactoring of the core must not change a single byte the command
# line prints).
#
#   tests/cli_bytes/cli_bytes.sh record CLI PROGRAM_DIR FAKE_TOOL WORK OUT
#   tests/cli_bytes/cli_bytes.sh compare OLD_OUT NEW_OUT
#
# record runs the korvindel-cli binary CLI over two fixtures built in WORK (always the same path,
# so the printed paths agree between runs): the road disc (three titles written by the tsMuxeR
# stand-in of PROGRAM_DIR, the main one with chapters and AC3) worked off by the real tools of
# PROGRAM_DIR, and the same disc's jobs worked off by the test suite's fake tools (FAKE_TOOL),
# including a failing mux. Each command's standard output, standard error and exit code land in
# OUT/NN-name.{out,err,code}. The running tools' own progress lines (the indented status lines of
# `start` other than the pipeline's own notes) are sampled once a second and so depend on
# timing: they are dropped from the .out files of `start` only; everything else is kept as
# printed.
set -euo pipefail

record() {
  local cli=$1 prog=$2 fake=$3 work=$4 out=$5
  rm -rf "$work" "$out"
  mkdir -p "$work"/{media,config,cache,home} "$out"
  export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache HOME=$work/home
  export KORVINDEL_PROGRAM_DIR=$prog LC_ALL=C.UTF-8
  # The title lookup must not depend on the real site: nothing listens on loopback port 1.
  export KORVINDEL_IMDB_URL=http://127.0.0.1:1 KORVINDEL_UPDATE_URL=http://127.0.0.1:1
  unset LANG LC_MESSAGES || true

  # The road disc: 3 s of 720p with AC3 and chapters, a 2 s and a 1 s title.
  local media=$work/media
  local sizes=(1280x720 320x180 320x180) lengths=(3 2 1)
  for i in 0 1 2; do
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=${sizes[$i]}:rate=24000/1001" -t "${lengths[$i]}" \
      -pix_fmt yuv420p -c:v libx264 -preset ultrafast -b:v 8M -x264-params keyint=24:force-cfr=1 \
      -f h264 "$media/v$i.h264"
    local meta="MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr"
    [[ $i == 0 ]] && meta+=" --custom-chapters=00:00:00.000;00:00:01.000;00:00:02.000"
    meta+=$'\n'"V_MPEG4/ISO/AVC, \"$media/v$i.h264\", fps=23.976"$'\n'
    if [[ $i == 0 ]]; then
      ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 -ac 2 -c:a ac3 \
        -b:a 192k "$media/a.ac3"
      meta+="A_AC3, \"$media/a.ac3\", lang=eng"$'\n'
    fi
    printf '%s' "$meta" >"$media/t$i.meta"
    "$prog/tsMuxeR/2.x/tsMuxeR" "$media/t$i.meta" "$media/t$i" >/dev/null
  done
  # One folder per title is enough: the disc-listing paths of the CLI are what we compare.
  local disc=$media/ROAD_MOVIE
  cp -r "$media/t0" "$disc"

  local n=0
  run() {  # run NAME ARGS...: one CLI call, recorded
    local name=$1
    shift
    n=$((n + 1))
    local base
    base=$out/$(printf '%02d' "$n")-$name
    set +e
    "$cli" "$@" >"$base.out" 2>"$base.err"
    echo $? >"$base.code"
    set -e
    if [[ $name == start* ]]; then
      awk '!/^  / || /^  (Extracting forced captions|Flagging all subs as forced|Resizing\/Croping subtitles)/' \
        "$base.out" >"$base.tmp"
      mv "$base.tmp" "$base.out"
    fi
  }

  run settings settings
  run open-nochoice open "$disc" --bitrate 1
  run open open "$disc"
  run open-mkv-choices open "$disc" --media "MKV crf" --bitrate 22 --preset fast --tune film \
    --x264 "--no-mbtree" --audio-target 448
  run open-bad-media open "$disc" --media "DVD-9 xl"
  run open-resize open "$disc" --media 0 --resize720 --out "$work/home/Korvindel/NAMED"
  run add-refused --answer no add "$disc" --media 0 --bitrate 1000
  run add-bd5 add "$disc" --media 0 --audio-target 448
  run add-mkv add "$disc" --media "MKV crf" --bitrate 22 --preset ultrafast \
    --out "$work/home/Korvindel/ROAD.mkv"
  run add-remux --answer 1 add "$disc" --media 8 --out "$work/home/Korvindel/REMUX.mkv"
  run queue queue

  # The same jobs on the fake tools (a private program folder with the real eac3to stand-in for
  # the analysis but fake encoders and muxers), then a failing mux.
  local fakeprog=$work/fakeprog
  mkdir -p "$work/control"
  export FAKE_TOOL_DIR=$work/control
  for rel in x264/x264 x264/x264_x64 Velkan tsMuxeR/1.10.6/tsMuxeR tsMuxeR/2.x/tsMuxeR \
    mkvtoolnix/mkvmerge eac3to/eac3to; do
    mkdir -p "$(dirname "$fakeprog/$rel")"
    ln -sf "$fake" "$fakeprog/$rel"
  done
  export KORVINDEL_PROGRAM_DIR=$fakeprog
  run start-fake start
  run queue-after-fake queue
  run clear clear
  export KORVINDEL_PROGRAM_DIR=$prog
  run add-again add "$disc" --media 0 --audio-target 448 --out "$work/home/Korvindel/AGAIN"
  export KORVINDEL_PROGRAM_DIR=$fakeprog
  echo 1 >"$work/control/tsMuxeR.exit"
  run start-fake-fail start
  rm -f "$work/control/tsMuxeR.exit"
  run queue-after-fail queue
  run delete --answer yes delete 0
  export KORVINDEL_PROGRAM_DIR=$prog

  # The real tools on the road disc: a BD5 by two-pass x264.
  run add-real add "$disc" --media "MKV crf" --bitrate 30 --answer yes --preset ultrafast \
    --out "$work/home/Korvindel/REAL.mkv"
  run start-real start
  run queue-after-real queue
}

compare() {
  if diff -r "$1" "$2"; then
    echo "korvindel-cli prints the same bytes in $(ls "$1" | wc -l) recorded files"
  else
    echo "korvindel-cli output differs" >&2
    return 1
  fi
}

case ${1:-} in
  record) shift && record "$@" ;;
  compare) shift && compare "$@" ;;
  *)
    sed -n '2,17p' "$0" >&2
    exit 64
    ;;
esac
