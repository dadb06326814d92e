/*
 * Turns PGS subtitle streams into pixel data that tests can compare, and builds or alters such
 * streams as test input. DecodePictures runs a file through libavformat and libavcodec and
 * resolves palette indices to ARGB. Render blends one resulting picture over black, and
 * ScaleLanczos and Psnr work on the RGB frames this gives. SupFromSrt and FlagEveryNthEpochForced
 * work on raw .sup bytes in memory, so their result must be written to a file before
 * DecodePictures can read it. The functions share no state.
 */
#include "tests/bdsup2sub/pgs_pictures.h"

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "tools/tsmuxer/text_subtitles.h"

namespace korvindel::bdsup2sub_test {

std::vector<Picture> DecodePictures(const std::filesystem::path& path, std::string* error) {
  std::vector<Picture> pictures;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    *error = "cannot open " + path.string();
    return {};
  }
  // The guards hold the addresses of the local pointers, as the FFmpeg close functions expect.
  // Being declared later, free_ctx runs first, so the decoder goes before the container on each
  // return path.
  std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> close_format(&format,
                                                                              avformat_close_input);
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
  // The negative check must come first, because the stream number is used as an index right after
  // it.
  if (stream < 0 || format->streams[stream]->codecpar->codec_id != AV_CODEC_ID_HDMV_PGS_SUBTITLE) {
    *error = "no PGS stream in " + path.string();
    return {};
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HDMV_PGS_SUBTITLE);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> free_ctx(&ctx, avcodec_free_context);
  avcodec_parameters_to_context(ctx, format->streams[stream]->codecpar);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    *error = "cannot open the PGS decoder";
    return {};
  }
  const AVRational time_base = format->streams[stream]->time_base;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      AVSubtitle sub{};
      int got = 0;
      // A failing packet discards the pictures decoded so far, so callers never get a partial
      // list. Leaving by break still reaches av_packet_free.
      if (avcodec_decode_subtitle2(ctx, &sub, &got, packet) < 0) {
        *error = "decoder error in " + path.string();
        pictures.clear();
        av_packet_unref(packet);
        break;
      }
      if (got != 0) {
        Picture picture;
        // With a time base of 1/1000, a pts of 1500 becomes 135000.
        picture.pts_90k = av_rescale_q(packet->pts, time_base, AVRational{1, 90000});
        picture.frame_width = ctx->width;
        picture.frame_height = ctx->height;
        // A display set without rectangles still adds a picture with no captions, which is how a
        // cleared screen shows up in the list.
        for (unsigned i = 0; i < sub.num_rects; ++i) {
          const AVSubtitleRect* r = sub.rects[i];
          Caption c;
          c.x = r->x;
          c.y = r->y;
          c.width = r->w;
          c.height = r->h;
          c.forced = (r->flags & AV_SUBTITLE_FLAG_FORCED) != 0;
          const auto* palette = reinterpret_cast<const uint32_t*>(r->data[1]);
          // Rows are linesize[0] bytes apart, which need not equal the width. The copy drops any
          // padding, so argb is indexed by y * width + x.
          for (int y = 0; y < r->h; ++y)
            for (int x = 0; x < r->w; ++x)
              c.argb.push_back(palette[r->data[0][y * r->linesize[0] + x]]);
          picture.captions.push_back(std::move(c));
        }
        pictures.push_back(std::move(picture));
        avsubtitle_free(&sub);
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return pictures;
}

Frame Render(const Picture& picture) {
  // The vector starts zeroed, which gives the black background.
  Frame f{
      picture.frame_width, picture.frame_height,
      std::vector<uint8_t>(static_cast<size_t>(picture.frame_width) * picture.frame_height * 3)};
  for (const Caption& c : picture.captions) {
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const int fx = c.x + x, fy = c.y + y;
        // Parts of a caption outside the frame are skipped, not wrapped into the next row.
        if (fx < 0 || fy < 0 || fx >= f.width || fy >= f.height) continue;
        const uint32_t p = c.argb[static_cast<size_t>(y) * c.width + x];
        const uint32_t a = p >> 24;
        uint8_t* out = &f.rgb[(static_cast<size_t>(fy) * f.width + fx) * 3];
        for (int k = 0; k < 3; ++k) {
          const uint32_t v = (p >> (16 - 8 * k)) & 0xFF;
          // Adding 127 rounds to nearest: v = 200 and a = 128 over black give 25727 / 255 = 100.
          // Later captions blend over earlier ones.
          out[k] = static_cast<uint8_t>((v * a + out[k] * (255 - a) + 127) / 255);
        }
      }
    }
  }
  return f;
}

Frame ScaleLanczos(const Frame& frame, int width, int height) {
  // Planar RGB in and out, so the scaler filters the colours themselves.
  const size_t in_plane = static_cast<size_t>(frame.width) * frame.height;
  const size_t out_plane = static_cast<size_t>(width) * height;
  std::vector<uint8_t> in(in_plane * 3), out(out_plane * 3);
  // GBRP plane order: G, B, R.
  const int order[3] = {1, 2, 0};
  // Plane p takes interleaved byte order[p], so plane 0 gets byte 1, green. The loop after scaling
  // uses the same table to reverse this.
  for (size_t i = 0; i < in_plane; ++i)
    for (int p = 0; p < 3; ++p) in[p * in_plane + i] = frame.rgb[i * 3 + order[p]];
  SwsContext* sws = sws_getContext(
      frame.width, frame.height, AV_PIX_FMT_GBRP, width, height, AV_PIX_FMT_GBRP,
      SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  const uint8_t* src[3] = {in.data(), in.data() + in_plane, in.data() + 2 * in_plane};
  uint8_t* dst[3] = {out.data(), out.data() + out_plane, out.data() + 2 * out_plane};
  const int src_stride[3] = {frame.width, frame.width, frame.width};
  const int dst_stride[3] = {width, width, width};
  sws_scale(sws, src, src_stride, 0, frame.height, dst, dst_stride);
  sws_freeContext(sws);
  Frame f{width, height, std::vector<uint8_t>(out_plane * 3)};
  for (size_t i = 0; i < out_plane; ++i)
    for (int p = 0; p < 3; ++p) f.rgb[i * 3 + order[p]] = out[p * out_plane + i];
  return f;
}

// Both frames are indexed with a's width, so they must match in size, and the rectangle must lie
// inside them. An empty rectangle gives 0 and identical pixels give 99, avoiding a division by
// zero. A difference of 1 in every byte gives about 48.1 dB.
double Psnr(const Frame& a, const Frame& b, int x0, int y0, int x1, int y1) {
  double sum = 0;
  size_t count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      for (int k = 0; k < 3; ++k) {
        const size_t i = (static_cast<size_t>(y) * a.width + x) * 3 + k;
        const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
        sum += d * d;
        ++count;
      }
    }
  }
  if (count == 0) return 0;
  const double mse = sum / static_cast<double>(count);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> SupFromSrt(const std::string& srt) {
  tsmuxer::TextStyle style;
  auto source = tsmuxer::RenderTextSubtitles(tsmuxer::ParseSrt(srt), style, srt.size());
  std::vector<uint8_t> sup;
  uint8_t buffer[65536];
  for (size_t n; (n = source->Read(buffer, sizeof buffer)) > 0;)
    sup.insert(sup.end(), buffer, buffer + n);
  return sup;
}

// Walks the segments by their 13-byte headers: type at offset 10, big-endian payload size at 11.
// Only epoch starts with at least one object are counted, so n = 3 flags epochs 0, 3 and 6 of
// those. n must not be zero.
void FlagEveryNthEpochForced(std::vector<uint8_t>* sup, int n) {
  int epoch = 0;
  for (size_t at = 0; at + 13 <= sup->size();) {
    const size_t size = ((*sup)[at + 11] << 8) | (*sup)[at + 12];
    uint8_t* payload = sup->data() + at + 13;
    // 19 bytes reach through the first object's position, so its flag byte at 14 is within the
    // payload.
    if ((*sup)[at + 10] == 0x16 && size >= 19 && payload[7] == 0x80 && payload[10] > 0) {
      if (epoch % n == 0) payload[14] |= 0x40;
      ++epoch;
    }
    at += 13 + size;
  }
}

}  // namespace korvindel::bdsup2sub_test
