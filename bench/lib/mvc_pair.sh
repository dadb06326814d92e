# Sourced by the 3D benchmarks: two 1080p views (testsrc2 and the same picture shifted 16 px)
# as raw NV12, and the MVC pair our encoder makes of them, each made once per work folder.
#   make_views_and_pair BUILD_DIR WORK_DIR FRAMES KBPS

# What the software runtime asks of each view's x264 when Velkan runs with its benchmark
# arguments (target 20000 kbps, usage 4, default maximum rate and buffer): usage 4 is x264's
# medium preset, each view gets half of the stream's rates (20000 kbps, at most 60000, a 30000
# kbit buffer), and the lookahead is 12 frames. The x264 peers run with these settings.
velkan_bench_args="20000 4"
velkan_peer_x264_settings="--quiet --no-progress --preset medium --bitrate 10000
  --vbv-maxrate 30000 --vbv-bufsize 15000 --vbv-init 0.9 --rc-lookahead 12 --keyint 24
  --open-gop --bframes 3 --b-adapt 0 --no-scenecut --ref 4 --slices 6 --bluray-compat
  --level 4.1 --fps 24000/1001"
velkan_peer_x264_settings=$(echo $velkan_peer_x264_settings)

make_views_and_pair() {
  local build=$1 work=$2 frames=$3 kbps=$4
  local src="testsrc2=size=1920x1080:rate=24000/1001"
  if [[ ! -s $work/left.nv12 || ! -s $work/right.nv12 ]]; then
    ffmpeg -v error -y -f lavfi -i "$src" -frames:v "$frames" -pix_fmt nv12 -f rawvideo \
      "$work/left.nv12"
    ffmpeg -v error -y -f lavfi -i "$src" -vf "crop=iw-16:ih:16:0,pad=iw+16:ih:0:0" \
      -frames:v "$frames" -pix_fmt nv12 -f rawvideo "$work/right.nv12"
  fi
  if [[ ! -s $work/pair.avc.h264 ]]; then
    "$build/tests/make_mvc_pair" "$work/left.nv12" "$work/right.nv12" 1920 1080 24000 1001 \
      "$kbps" "$work/pair"
  fi
}
