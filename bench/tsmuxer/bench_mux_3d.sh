#!/usr/bin/env bash
# Muxes a 3D pair (the peer sample's H.264 repeated, with a synthetic MVC dependent view made
# of copies of each picture's units, ~2 x 150 MB) plus AC3 into a Blu-ray folder (clips and
# their interleaved .ssif copy) and into an ISO image (the .ssif stored once); prints wall time
# and peak memory (maximum resident set) of each. Run by hand:
#   bash bench/tsmuxer/bench_mux_3d.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=${2:-$build/bench-tsmuxer-3d}
tool=$build/bin/tsMuxeR/2.x/tsMuxeR
mkdir -p "$work"

samples=${SHARED_DIR:-$here/../shared}/peer-samples/streams
if [[ ! -s $work/v.h264 || ! -s $work/a.ac3 ]]; then
  : >"$work/v.h264"
  : >"$work/a.ac3"
  for _ in $(seq 30); do
    cat "$samples/v20.h264" >>"$work/v.h264"
    cat "$samples/a20.ac3" >>"$work/a.ac3"
  done
fi
if [[ ! -s $work/mvc.h264 ]]; then
  # The dependent view: per access unit a delimiter (type 24), the SPS as a subset SPS, the PPS,
  # and each slice as a slice extension of view 1 (anchor on IDR pictures).
  python3 - "$work/v.h264" "$work/mvc.h264" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
starts = [m.start() + 3 for m in re.finditer(b'\x00\x00\x01', data)]
out = []
sc = b'\x00\x00\x00\x01'
for i, s in enumerate(starts):
    e = starts[i + 1] - 3 if i + 1 < len(starts) else len(data)
    if e > s and data[e - 1] == 0 and i + 1 < len(starts):
        e -= 1
    nal = data[s:e]
    t = nal[0] & 0x1F
    if t == 9:
        out.append(sc + b'\x18\xf0')
    elif t == 7:
        out.append(sc + b'\x6f' + nal[1:])
    elif t == 8:
        out.append(sc + b'\x68' + nal[1:])
    elif t in (1, 5):
        ext = bytes([0x40 if t == 1 else 0x00, 0x00, 0x47 if t == 5 else 0x43])
        out.append(sc + bytes([(nal[0] & 0x60) | 20]) + ext + nal[1:])
open(sys.argv[2], 'wb').write(b''.join(out))
PY
fi
echo "input: $(du -m "$work/v.h264" | cut -f1) MB base + $(du -m "$work/mvc.h264" | cut -f1) MB" \
  "dependent + $(du -m "$work/a.ac3" | cut -f1) MB audio"

cat >"$work/bench.meta" <<META
MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --label="Bench" --vbr --auto-chapters=5 --vbv-len=500
V_MPEG4/ISO/MVC, "$work/mvc.h264"
V_MPEG4/ISO/AVC, "$work/v.h264"
A_AC3, "$work/a.ac3", lang=eng
META
cat "$work/v.h264" "$work/mvc.h264" "$work/a.ac3" >/dev/null

rm -rf "$work/disc" "$work/disc.iso"
/usr/bin/time -f "3D folder: %e s wall, %M KB peak RSS" \
  "$tool" "$work/bench.meta" "$work/disc" >/dev/null
/usr/bin/time -f "3D image:  %e s wall, %M KB peak RSS" \
  "$tool" "$work/bench.meta" "$work/disc.iso" >/dev/null
ls -l "$work/disc/BDMV/STREAM/00000.m2ts" "$work/disc/BDMV/STREAM/00001.m2ts" \
  "$work/disc/BDMV/STREAM/SSIF/00000.ssif" "$work/disc.iso"
