# Sourced by the 3D benchmarks: two 1080p views (testsrc2 and the same picture shifted 16 px)
# as raw NV12, and the MVC pair our encoder makes of them, each made once per work folder.
#   make_views_and_pair BUILD_DIR WORK_DIR FRAMES KBPS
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
