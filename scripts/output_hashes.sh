#!/usr/bin/env bash
# Hashes what the tsMuxeR and eac3to stand-ins write for a fixed set of inputs, so a refactor can
# prove its output byte-identical to an earlier build's:
#   scripts/output_hashes.sh BUILD_DIR [WORK_DIR]            prints "sha256  name" lines
#   scripts/output_hashes.sh BUILD_DIR WORK_DIR --check FILE   fails when they differ from FILE
# scripts/output_hashes.main.txt holds them for main at 7b7e5da (Debian 12 FFmpeg 5.1).
# Inputs: the peer-sample pair (SHARED_DIR, default ../shared) and small generated streams
# (H.264, MPEG-2, synthetic VC-1, AC3, E-AC3, DTS, TrueHD with its AC3, WAV, SRT); the generated
# ones are hashed too, so a changed encoder shows as an input difference, not an output one.
# tsMuxeR runs with SOURCE_DATE_EPOCH set; its m2ts outputs are then read back through both tools
# (eac3to extraction, tsMuxeR remux of track=PID and of the extracted .sup).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?build dir}")
work=${2:-$build/output-hashes}
check=${4:-}
[[ ${3:-} == --check && -n $check ]] && check=$(realpath "$check")
shared=${SHARED_DIR:-$here/../shared}
tsmuxer=$build/bin/tsMuxeR/2.x/tsMuxeR
eac3to=$build/bin/eac3to/eac3to
export SOURCE_DATE_EPOCH=1262304000
mkdir -p "$work/in"
rm -rf "$work/out"
mkdir -p "$work/out"
cd "$work"

gen() {  # NAME FFMPEG-ARGS...: generated once, bit-exact, single-threaded
  local name=$1
  shift
  [[ -s in/$name ]] || ffmpeg -v error -y -threads 1 "$@" -fflags +bitexact -flags:v +bitexact \
    -flags:a +bitexact "in/$name"
}
sine=(-f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3")
video=(-f lavfi -i "testsrc2=size=320x180:rate=24000/1001:duration=3")
gen v.h264 "${video[@]}" -c:v libx264 -preset ultrafast -g 24 -bf 2 -x264-params threads=1
gen v.m2v "${video[@]}" -c:v mpeg2video -g 12 -bf 2 -b:v 2M
gen a.ac3 "${sine[@]}" -ac 2 -c:a ac3 -b:a 192k
gen a.eac3 "${sine[@]}" -ac 6 -c:a eac3 -b:a 384k
gen a.dts "${sine[@]}" -ac 6 -strict -2 -c:a dca -b:a 768k
gen a.thd "${sine[@]}" -ac 2 -strict -2 -c:a truehd -f truehd
gen a.wav "${sine[@]}" -af 'pan=5.1|c0=0.1*c0|c1=0.2*c0|c2=0.3*c0|c3=0.4*c0|c4=0.5*c0|c5=0.6*c0' \
  -c:a pcm_s24le
[[ -s in/v.vc1 ]] || python3 "$here/scripts/synthetic_vc1.py" >in/v.vc1
[[ -s in/a.thd+ac3 ]] || python3 - <<'PY'
# Each 768-byte AC3 frame (1536 samples) followed by the TrueHD units (40 samples) of its time.
thd, ac3 = open("in/a.thd", "rb").read(), open("in/a.ac3", "rb").read()
out, t, units = bytearray(), 0, 0
for a in range(0, len(ac3) - 767, 768):
    out += ac3[a:a + 768]
    while t + 4 <= len(thd) and units * 40 < (a // 768 + 1) * 1536:
        size = (((thd[t] & 0x0F) << 8) | thd[t + 1]) * 2
        out += thd[t:t + size]
        t += size
        units += 1
open("in/a.thd+ac3", "wb").write(out)
PY
[[ -s in/s.srt ]] || printf '1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,000 --> 00:00:02,800\nWorld\n' >in/s.srt

opts="MUXOPT --no-pcr-on-video-pid --new-audio-pes --vbr --auto-chapters=5 --vbv-len=500"
mux() {  # NAME MODE META-LINES: muxes into out/NAME
  local name=$1 mode=$2
  printf '%s %s\n%s' "$opts" "$mode" "$3" >"out/$name.meta"
  "$tsmuxer" "out/$name.meta" "out/$name" >"out/$name.stdout" 2>&1
}
peer=$shared/peer-samples/streams
mux peer-bd --blu-ray "V_MPEG4/ISO/AVC, \"$peer/v20.h264\", fps=23.976
A_AC3, \"$peer/a20.ac3\", lang=eng
"
mux peer-avchd --avchd "V_MPEG4/ISO/AVC, \"$peer/v20.h264\", fps=23.976
A_AC3, \"$peer/a20.ac3\", lang=eng
"
v="V_MPEG4/ISO/AVC, \"$work/in/v.h264\", fps=23.976"
mux h264-audio --blu-ray "$v
A_AC3, \"$work/in/a.ac3\", lang=eng
A_AC3, \"$work/in/a.eac3\", lang=ger
A_DTS, \"$work/in/a.dts\", lang=fre
A_LPCM, \"$work/in/a.wav\", lang=spa
S_TEXT/UTF8, \"$work/in/s.srt\", font-name=\"DejaVu Sans\", font-size=40, video-width=320, video-height=180, fps=23.976, lang=eng
"
mux truehd --avchd "$v
A_AC3, \"$work/in/a.thd+ac3\", lang=eng
A_AC3, \"$work/in/a.thd+ac3\", down-to-ac3, lang=ger
"
mux mpeg2 --blu-ray "V_MPEG-2, \"$work/in/v.m2v\", fps=23.976
A_AC3, \"$work/in/a.ac3\", lang=eng
"
mux vc1 --blu-ray "V_MS/VFW/WVC1, \"$work/in/v.vc1\", fps=23.976
"
m2ts=$work/out/h264-audio/BDMV/STREAM/00000.m2ts
"$eac3to" "$m2ts" 1: out/x.h264 2: out/x.ac3 3: out/x.eac3 4: out/x.dts 5: out/x.pcm 6: out/x.sup \
  >out/eac3to-1.stdout 2>&1 || true
"$eac3to" "$work/out/truehd/BDMV/STREAM/00000.m2ts" 2: out/y.thd 3: out/y.ac3 \
  >out/eac3to-2.stdout 2>&1 || true
"$eac3to" "$m2ts" 5: out/x.wav >out/eac3to-3.stdout 2>&1 || true
"$eac3to" "$m2ts" 2: out/x.flac >out/eac3to-4.stdout 2>&1 || true
"$eac3to" "$work/out/mpeg2/BDMV/STREAM/00000.m2ts" 1: out/z.m2v >out/eac3to-5.stdout 2>&1 || true
"$eac3to" "$work/out/vc1/BDMV/STREAM/00000.m2ts" 1: out/z.vc1 >out/eac3to-6.stdout 2>&1 || true
"$eac3to" "$work/out/h264-audio/BDMV/PLAYLIST/00000.mpls" >out/eac3to-7.stdout 2>&1 || true
mux remux --blu-ray "V_MPEG4/ISO/AVC, \"$m2ts\", track=4113
A_AC3, \"$m2ts\", track=4352, lang=eng
A_DTS, \"$m2ts\", track=4354, lang=fre
A_LPCM, \"$m2ts\", track=4355, lang=spa
S_HDMV/PGS, \"$work/out/x.sup\", fps=23.976, lang=eng
"
# Progress lines carry timing and the command line the work folder; the rest of standard output is part of the result.
for f in out/*.stdout; do grep -v -e '% complete' -e 'Muxing time' -e 'sec' -e '^command line:' "$f" >"$f.kept" || true; rm "$f"; done

result=$(cd "$work" && find in out -type f ! -name '*.meta' | LC_ALL=C sort | xargs sha256sum)
if [[ -n $check ]]; then
  if diff <(echo "$result") "$check"; then echo "outputs identical to $check"; else
    echo "outputs DIFFER from $check" >&2
    exit 1
  fi
else
  echo "$result"
fi
