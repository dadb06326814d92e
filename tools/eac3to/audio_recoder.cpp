/*
 * Decodes audio bytes, re-encodes them and writes the result, all inside the calls that deliver
 * the bytes. DecodePacket gets its input either cut by the parser or gathered between two Begin
 * calls. Drain hands each decoded frame to Encode, which sends it straight to the encoder or
 * through the resampler and sample queue, and WritePacket stores the packets. Encoder, resampler
 * and output header are set up from the first decoded frame. Init must succeed before data
 * arrives, and Finish must come last because it empties each stage in turn.
 */
#include "tools/eac3to/audio_recoder.h"

#include <algorithm>
#include <cstring>

#include "tools/eac3to/wav_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace eac3to {
namespace {

// Frame length given to encoders that take any (PCM for WAV).
constexpr int kVariableFrameSamples = 4096;

// Packet buffers handed round through a pool: a buffer comes back when libavcodec lets go of
// it, so packets cost no allocation once the first few exist.
class PacketPool {
 public:
  ~PacketPool() { av_buffer_pool_uninit(&pool_); }
  AVBufferRef* Get(size_t size) {
    // A request larger than the current capacity replaces the pool. Capacity is at least 65536
    // bytes, so a 2000-byte packet followed by a 60000-byte one shares one pool, while a
    // 100000-byte one starts a new pool of that size.
    if (!pool_ || size > capacity_) {
      // Buffers still out are freed when returned.
      av_buffer_pool_uninit(&pool_);
      capacity_ = std::max(size, size_t{64} << 10);
      pool_ = av_buffer_pool_init(capacity_ + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
      if (!pool_) return nullptr;
    }
    AVBufferRef* buf = av_buffer_pool_get(pool_);
    // A recycled buffer still holds old bytes, and libavcodec expects zeroed padding after the
    // data because its readers may run past the end. The pool allocates the padding on top of
    // capacity_, so this stays inside the buffer.
    if (buf) std::memset(buf->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return buf;
  }

 private:
  AVBufferPool* pool_ = nullptr;
  size_t capacity_ = 0;
};

// The encoder writes each packet into a pooled buffer (encoders without direct rendering
// allocate their own).
int GetEncodeBuffer(AVCodecContext* ctx, AVPacket* pkt, int flags) {
  // libavcodec calls this with pkt->size already set, and the callback has to supply both buf and
  // data. An encoder without the DR1 capability can't take foreign buffers and gets the default.
  if (!(ctx->codec->capabilities & AV_CODEC_CAP_DR1))
    return avcodec_default_get_encode_buffer(ctx, pkt, flags);
  auto* pool = static_cast<PacketPool*>(ctx->opaque);
  pkt->buf = pool->Get(static_cast<size_t>(pkt->size));
  if (!pkt->buf) return AVERROR(ENOMEM);
  pkt->data = pkt->buf->data;
  return 0;
}

}  // namespace

struct AudioRecoder::State {
  AVCodecContext* dec = nullptr;
  AVCodecParserContext* parser = nullptr;
  AVCodecContext* enc = nullptr;
  SwrContext* swr = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* enc_frame = nullptr;
  AVPacket* pkt = nullptr;
  AVPacket* enc_pkt = nullptr;
  // Members outlive the destructor's body, which frees the codecs still holding buffers.
  PacketPool in_packets;
  PacketPool out_packets;
  AVFormatContext* mux = nullptr;  // FLAC only
  uint8_t** conv = nullptr;
  int conv_capacity = 0;
  int64_t samples_out = 0;
  bool failed = false;
  bool decoded_any = false;
  WavFormat wav;  // WAV only
  uint64_t wav_data_bytes = 0;

  // Runs after success and after a failure at any stage, so any of these pointers may still be
  // null.
  ~State() {
    avcodec_free_context(&dec);
    if (parser) av_parser_close(parser);
    avcodec_free_context(&enc);
    swr_free(&swr);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&frame);
    av_frame_free(&enc_frame);
    av_packet_free(&pkt);
    av_packet_free(&enc_pkt);
    if (mux) {
      // FlushEncoder closes the file after the trailer and avio_closep nulls pb, so this only
      // closes it when the run ended early. avformat_free_context would not close it.
      if (mux->pb) avio_closep(&mux->pb);
      avformat_free_context(mux);
    }
    if (conv) {
      // The samples of all planes lie in one block that starts at conv[0]; conv itself is only the
      // array of plane pointers, so it must go second.
      av_freep(&conv[0]);
      av_freep(&conv);
    }
  }
};

AudioRecoder::AudioRecoder(OutputFile* file, RecodeOptions options)
    : file_(file), options_(options), s_(std::make_unique<State>()) {}

AudioRecoder::~AudioRecoder() = default;

std::string AudioRecoder::EncoderDescription() const {
  if (options_.target == RecodeTarget::kFlac) return "FLAC";
  if (options_.target == RecodeTarget::kWav) return "WAV";
  return "AC3 <" + std::to_string(options_.ac3_bitrate_kbps) + "kbps>";
}

// Only the first message is kept, because later failures are usually consequences of it. The flag
// is never reset, and the decode and encode steps test it before going on.
void AudioRecoder::Fail(const std::string& message) {
  if (!s_->failed) error_ = message;
  s_->failed = true;
}

void AudioRecoder::Encode(AVFrame* frame) {
  if (s_->failed) return;
  if (!s_->enc && !SetUpEncoder(frame)) return;
  if (!EncodeDirectly(frame)) {
    Convert(frame);
    EncodeFromFifo(false);
  }
}

// Returns false if the frame still has to go through Convert. True means it was dealt with, even
// when encoding failed, so that Encode doesn't queue the same samples again.
bool AudioRecoder::EncodeDirectly(AVFrame* frame) {
  // A decoded frame the encoder takes as it is (AC3 to AC3: same format, layout, rate and
  // length) skips the resampler and the sample queue and their copies.
  AVCodecContext* enc = s_->enc;
  // Besides matching the encoder, the frame must not overtake older samples: with anything left in
  // the queue or the resampler it has to line up behind them. For example, a 1536-sample frame
  // goes direct to an encoder with frame_size 1536 only when both are empty.
  if (av_audio_fifo_size(s_->fifo) != 0 || frame->nb_samples != enc->frame_size ||
      frame->format != enc->sample_fmt || frame->sample_rate != enc->sample_rate ||
      av_channel_layout_compare(&frame->ch_layout, &enc->ch_layout) != 0 ||
      swr_get_delay(s_->swr, enc->sample_rate) != 0)
    return false;
  // The encoder's time base is one sample, so the running sample count is the timestamp.
  frame->pts = s_->samples_out;
  s_->samples_out += frame->nb_samples;
  if (avcodec_send_frame(enc, frame) < 0) {
    Fail("Encoding " + EncoderDescription() + " failed.");
    return true;
  }
  while (avcodec_receive_packet(enc, s_->enc_pkt) >= 0) WritePacket(s_->enc_pkt);
  return true;
}

bool AudioRecoder::Init(int codec_id, const AVCodecParameters* params, bool parse_frames,
                        std::string* error) {
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codec_id));
  if (!codec) {
    *error = "No decoder for this audio format.";
    return false;
  }
  s_->dec = avcodec_alloc_context3(codec);
  if (params) avcodec_parameters_to_context(s_->dec, params);
  // Only a request that the decoder may ignore; SetUpEncoder therefore reads the real format from
  // the first frame.
  s_->dec->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
  if (avcodec_open2(s_->dec, codec, nullptr) < 0) {
    *error = "Opening the audio decoder failed.";
    return false;
  }
  parse_frames_ = parse_frames;
  if (parse_frames) {
    s_->parser = av_parser_init(codec_id);
    // Without a parser for this codec the input is taken as one packet per Begin instead.
    if (!s_->parser) parse_frames_ = false;
  }
  s_->frame = av_frame_alloc();
  s_->enc_frame = av_frame_alloc();
  s_->pkt = av_packet_alloc();
  s_->enc_pkt = av_packet_alloc();
  return true;
}

void AudioRecoder::Begin(int64_t, int64_t, int64_t) {
  if (parse_frames_) return;
  // A packet is known to be complete only when the next one begins, so decoding runs one packet
  // behind and Finish decodes the last one.
  if (have_packet_) DecodePacket(pending_.data(), pending_.size());
  pending_.clear();
  have_packet_ = true;
}

void AudioRecoder::Data(const uint8_t* data, size_t size) {
  if (s_->failed) return;
  if (!parse_frames_) {
    // A piece that would take the packet past kMaxPacketBytes is left out whole, which bounds the
    // memory pending_ can use.
    if (pending_.size() + size <= kMaxPacketBytes)
      pending_.insert(pending_.end(), data, data + size);
    return;
  }
  // The parser keeps incomplete frames inside itself, so one call to Data may yield no frame, one
  // or several. Its output pointer is only good until the next parse, which is enough because
  // DecodePacket copies the bytes.
  while (size > 0) {
    uint8_t* out = nullptr;
    int out_size = 0;
    int used = av_parser_parse2(s_->parser, s_->dec, &out, &out_size, data, static_cast<int>(size),
                                AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) break;
    data += used;
    size -= static_cast<size_t>(used);
    if (out_size > 0) DecodePacket(out, static_cast<size_t>(out_size));
  }
}

void AudioRecoder::DecodePacket(const uint8_t* data, size_t size) {
  if (s_->failed || size == 0) return;
  // A packet that owns a buffer is taken by reference; a bare pointer would be copied into a
  // fresh allocation every time.
  s_->pkt->buf = s_->in_packets.Get(size);
  if (!s_->pkt->buf) {
    Fail("Out of memory.");
    return;
  }
  std::memcpy(s_->pkt->buf->data, data, size);
  s_->pkt->data = s_->pkt->buf->data;
  s_->pkt->size = static_cast<int>(size);
  int ret = avcodec_send_packet(s_->dec, s_->pkt);
  // Drops only this reference; if the decoder still needs the bytes it holds its own, and the
  // buffer returns to the pool once both are gone.
  av_packet_unref(s_->pkt);
  // A damaged frame is skipped, as players do; the stream goes on.
  if (ret < 0 && ret != AVERROR(EAGAIN)) return;
  Drain();
}

void AudioRecoder::Drain() {
  // Decoding and encoding share this thread: handing each short frame (5 ms of Blu-ray LPCM)
  // to another one cost more in wake-ups and buffer churn than the overlap gained.
  while (!s_->failed) {
    // Takes frames until the decoder wants more input, has ended or reports an error. One packet
    // may give several frames, and they must all be fetched so that the next packet is accepted.
    int ret = avcodec_receive_frame(s_->dec, s_->frame);
    if (ret < 0) break;
    s_->decoded_any = true;
    Encode(s_->frame);
    av_frame_unref(s_->frame);
  }
}

// Fixes the whole output side from the first decoded frame: sample depth, layout, rate, encoder,
// resampler, queue and file header. On false, Fail has already recorded the reason.
bool AudioRecoder::SetUpEncoder(const AVFrame* first) {
  // Channel orders other than the native one are replaced by the default layout for the same
  // number of channels, so that the resampler and encoder get a standard layout.
  AVChannelLayout in_layout{};
  if (first->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
    av_channel_layout_copy(&in_layout, &first->ch_layout);
  else
    av_channel_layout_default(&in_layout, first->ch_layout.nb_channels);
  int channels = in_layout.nb_channels;

  // FLAC and WAV keep 24 bits unless -down16 asks for 16 or the source has no more.
  int in_bits = s_->dec->bits_per_raw_sample;
  AVSampleFormat packed = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(first->format));
  // If the decoder reports no depth, 16-bit samples count as 16 and every other format, float
  // included, as 24. The packed form is compared so that planar 16-bit matches too.
  if (in_bits <= 0) in_bits = packed == AV_SAMPLE_FMT_S16 ? 16 : 24;
  const bool to16 = options_.down16 || in_bits <= 16;
  const AVCodec* codec =
      options_.target == RecodeTarget::kAc3 ? avcodec_find_encoder_by_name("ac3")
      : options_.target == RecodeTarget::kFlac
          ? avcodec_find_encoder(AV_CODEC_ID_FLAC)
          : avcodec_find_encoder(to16 ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_PCM_S24LE);
  if (!codec) {
    Fail("No encoder available.");
    return false;
  }
  AVChannelLayout out_layout{};
  // 8 channels always become 5.1 for AC3, but for FLAC and WAV only with down6. With 6 channels or
  // fewer this is false and the source layout is tried first.
  bool mix_down = channels > 6 && (options_.down6 || options_.target == RecodeTarget::kAc3);
  if (mix_down) {
    out_layout = AV_CHANNEL_LAYOUT_5POINT1;
  } else {
    // Keeps the source layout if the encoder lists it, or has no list and so sets no limit.
    // Otherwise a standard layout with a matching count is tried (5.1 from 6 channels up), and
    // stereo is the last resort.
    av_channel_layout_copy(&out_layout, &in_layout);
    bool supported = codec->ch_layouts == nullptr;
    for (const AVChannelLayout* l = codec->ch_layouts; l && l->nb_channels; ++l)
      if (av_channel_layout_compare(l, &out_layout) == 0) supported = true;
    if (!supported) {
      av_channel_layout_uninit(&out_layout);
      if (channels >= 6)
        out_layout = AV_CHANNEL_LAYOUT_5POINT1;
      else if (channels == 1)
        out_layout = AV_CHANNEL_LAYOUT_MONO;
      else
        av_channel_layout_default(&out_layout, channels);
      bool ok = codec->ch_layouts == nullptr;
      for (const AVChannelLayout* l = codec->ch_layouts; l && l->nb_channels; ++l)
        if (av_channel_layout_compare(l, &out_layout) == 0) ok = true;
      if (!ok) {
        av_channel_layout_uninit(&out_layout);
        out_layout = AV_CHANNEL_LAYOUT_STEREO;
      }
    }
  }

  int in_rate = first->sample_rate;
  int out_rate = in_rate;
  AVSampleFormat out_fmt = AV_SAMPLE_FMT_FLTP;
  int out_bits = 0;
  if (options_.target == RecodeTarget::kAc3) {
    // AC3 knows only these three rates, so a 96000 Hz source is resampled to 48000, while 44100
    // stays as it is.
    if (out_rate != 48000 && out_rate != 44100 && out_rate != 32000) out_rate = 48000;
  } else {
    // There is no 24-bit sample format in libavutil: 24-bit audio travels in the upper bits of
    // 32-bit samples, and bits_per_raw_sample tells the encoder how many count.
    out_fmt = to16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    out_bits = to16 ? 16 : 24;
  }

  s_->enc = avcodec_alloc_context3(codec);
  AVCodecContext* enc = s_->enc;
  enc->opaque = &s_->out_packets;
  enc->get_encode_buffer = GetEncodeBuffer;
  enc->sample_rate = out_rate;
  av_channel_layout_copy(&enc->ch_layout, &out_layout);
  enc->sample_fmt = out_fmt;
  enc->time_base = AVRational{1, out_rate};
  if (options_.target == RecodeTarget::kAc3) {
    enc->bit_rate = static_cast<int64_t>(options_.ac3_bitrate_kbps) * 1000;
    if (options_.dialnorm_db < 0)
      av_opt_set_int(enc->priv_data, "dialnorm", options_.dialnorm_db, 0);
  } else {
    enc->bits_per_raw_sample = out_bits;
  }
  if (avcodec_open2(enc, codec, nullptr) < 0) {
    Fail("Opening the " + EncoderDescription() + " encoder failed.");
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    return false;
  }

  if (swr_alloc_set_opts2(&s_->swr, &out_layout, out_fmt, out_rate, &in_layout,
                          static_cast<AVSampleFormat>(first->format), in_rate, 0, nullptr) < 0) {
    Fail("Setting up the audio conversion failed.");
    return false;
  }
  // Options take effect in swr_init, so this has to come before it. Dither matters only where
  // samples are cut to 16 bits.
  if (out_fmt == AV_SAMPLE_FMT_S16)
    av_opt_set_int(s_->swr, "dither_method", SWR_DITHER_TRIANGULAR, 0);
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  if (swr_init(s_->swr) < 0) {
    Fail("Setting up the audio conversion failed.");
    return false;
  }
  // 8192 is just the starting size; av_audio_fifo_write enlarges the queue when needed.
  s_->fifo = av_audio_fifo_alloc(out_fmt, enc->ch_layout.nb_channels, 8192);
  // One buffer for the encoder's input frames, reused for every frame.
  AVFrame* f = s_->enc_frame;
  // A frame_size of 0 means the encoder takes any length, and the fixed length is used instead.
  // EncodeFromFifo makes the same choice and must agree with this buffer's size.
  f->nb_samples = enc->frame_size > 0 ? enc->frame_size : kVariableFrameSamples;
  f->format = enc->sample_fmt;
  f->sample_rate = enc->sample_rate;
  av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
  if (!s_->fifo || av_frame_get_buffer(f, 0) < 0) {
    Fail("Out of memory.");
    return false;
  }

  if (options_.target == RecodeTarget::kWav) {
    // The header's sizes are set when the last sample is written.
    s_->wav.channels = enc->ch_layout.nb_channels;
    s_->wav.sample_rate = out_rate;
    s_->wav.container_bits = out_bits;
    s_->wav.valid_bits = out_bits;
    s_->wav.channel_mask = enc->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
                               ? enc->ch_layout.u.mask
                               : DefaultChannelMask(s_->wav.channels);
    // Written now with length 0 to hold the place in front of the samples. FlushEncoder overwrites
    // it at offset 0, so both headers must have the same length.
    std::vector<uint8_t> h = WavHeader(s_->wav, 0);
    file_->Write(h.data(), h.size());
  }

  if (options_.target == RecodeTarget::kFlac) {
    // The FLAC muxer writes the stream header and rewrites it at the end with the totals.
    file_->CloseForExternalWriter();
    if (avformat_alloc_output_context2(&s_->mux, nullptr, "flac", nullptr) < 0 ||
        avio_open(&s_->mux->pb, file_->temp_path().c_str(), AVIO_FLAG_WRITE) < 0) {
      Fail("Creating file \"" + file_->final_path() + "\" failed.");
      return false;
    }
    AVStream* st = avformat_new_stream(s_->mux, nullptr);
    // Has to follow avcodec_open2, because the encoder's extradata, from which the muxer builds
    // the stream header, exists only from then on.
    avcodec_parameters_from_context(st->codecpar, enc);
    st->time_base = enc->time_base;
    if (avformat_write_header(s_->mux, nullptr) < 0) {
      Fail("Writing the FLAC header failed.");
      return false;
    }
  }
  return true;
}

void AudioRecoder::Convert(const AVFrame* frame) {
  // An upper bound that covers the samples still held in the resampler plus this frame, so
  // swr_convert has room for everything. The buffer only ever grows.
  int max_out = swr_get_out_samples(s_->swr, frame->nb_samples);
  if (max_out > s_->conv_capacity) {
    if (s_->conv) {
      av_freep(&s_->conv[0]);
      av_freep(&s_->conv);
    }
    av_samples_alloc_array_and_samples(&s_->conv, nullptr, s_->enc->ch_layout.nb_channels, max_out,
                                       s_->enc->sample_fmt, 0);
    s_->conv_capacity = max_out;
  }
  int got = swr_convert(s_->swr, s_->conv, max_out,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got > 0) av_audio_fifo_write(s_->fifo, reinterpret_cast<void**>(s_->conv), got);
}

// Feeds the encoder in full frames and leaves the rest queued unless final_flush is set. With
// 240-sample input and 4096-sample frames, nothing is encoded until the 18th input brings 4320;
// 224 samples then stay for the next round.
void AudioRecoder::EncodeFromFifo(bool final_flush) {
  AVCodecContext* enc = s_->enc;
  int frame_size = enc->frame_size > 0 ? enc->frame_size : kVariableFrameSamples;
  // PCM takes frames of any length: the last one must not be padded with silence.
  bool small_last = (enc->codec->capabilities &
                     (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
  while (!s_->failed) {
    int available = av_audio_fifo_size(s_->fifo);
    if (available <= 0 || (available < frame_size && !final_flush)) break;
    int n = std::min(available, frame_size);
    AVFrame* f = s_->enc_frame;
    // The encoder lets go of the frame before it returns; should it still hold it, this copies.
    if (av_frame_make_writable(f) < 0) {
      Fail("Out of memory.");
      return;
    }
    // With 1000 samples left and a frame_size of 1536, an encoder that accepts a short last frame
    // gets 1000. Any other gets 1536, silenced first and then overwritten by the 1000 real
    // samples.
    f->nb_samples = small_last ? n : frame_size;
    if (n < f->nb_samples)
      av_samples_set_silence(f->extended_data, 0, f->nb_samples, enc->ch_layout.nb_channels,
                             enc->sample_fmt);
    av_audio_fifo_read(s_->fifo, reinterpret_cast<void**>(f->extended_data), n);
    f->pts = s_->samples_out;
    // Counts real samples only, without the silence that fills a last frame.
    s_->samples_out += n;
    int ret = avcodec_send_frame(enc, f);
    if (ret < 0) {
      Fail("Encoding " + EncoderDescription() + " failed.");
      return;
    }
    while (avcodec_receive_packet(enc, s_->enc_pkt) >= 0) WritePacket(s_->enc_pkt);
  }
}

void AudioRecoder::WritePacket(AVPacket* pkt) {
  if (s_->mux) {
    AVStream* st = s_->mux->streams[0];
    // avformat_write_header may replace the stream's time base with the muxer's own, so the
    // timestamps are converted from the encoder's.
    av_packet_rescale_ts(pkt, s_->enc->time_base, st->time_base);
    pkt->stream_index = 0;
    if (av_write_frame(s_->mux, pkt) < 0)
      Fail("Writing file \"" + file_->final_path() + "\" failed.");
  } else {
    file_->Write(pkt->data, static_cast<size_t>(pkt->size));
    s_->wav_data_bytes += static_cast<uint64_t>(pkt->size);
  }
  av_packet_unref(pkt);
}

// The order follows the data: resampler into queue, queue into encoder, encoder into file, and
// only then the container's closing data. A later stage flushed too early would miss samples.
void AudioRecoder::FlushEncoder() {
  // Samples the resampler still holds (only when the rate changes).
  while (s_->swr && s_->conv && swr_get_delay(s_->swr, s_->enc->sample_rate) > 0) {
    // Null input asks the resampler for its remaining samples. conv is null when no frame went
    // through Convert, in which case the loop is skipped.
    int got = swr_convert(s_->swr, s_->conv, s_->conv_capacity, nullptr, 0);
    if (got <= 0) break;
    av_audio_fifo_write(s_->fifo, reinterpret_cast<void**>(s_->conv), got);
  }
  EncodeFromFifo(true);
  // A null frame marks the end, after which the encoder gives out the packets it was holding back.
  avcodec_send_frame(s_->enc, nullptr);
  while (avcodec_receive_packet(s_->enc, s_->enc_pkt) >= 0) WritePacket(s_->enc_pkt);
  if (s_->mux && !s_->failed) {
    if (av_write_trailer(s_->mux) < 0) Fail("Writing file \"" + file_->final_path() + "\" failed.");
    avio_closep(&s_->mux->pb);
  }
  if (options_.target == RecodeTarget::kWav && !s_->failed) {
    // The pad byte is not part of the length given to the header: 1001 mono samples at 24 bits
    // make 3003 bytes, so 3004 are written and 3003 declared.
    if (s_->wav_data_bytes & 1) {
      const uint8_t pad = 0;  // RIFF chunks end on an even offset
      file_->Write(&pad, 1);
    }
    std::vector<uint8_t> h = WavHeader(s_->wav, s_->wav_data_bytes);
    if (!file_->Rewrite(0, h.data(), h.size()))
      Fail("Writing file \"" + file_->final_path() + "\" failed.");
  }
}

bool AudioRecoder::Finish() {
  if (!parse_frames_ && have_packet_) {
    DecodePacket(pending_.data(), pending_.size());
    pending_.clear();
    have_packet_ = false;
  } else if (parse_frames_ && !s_->failed) {
    uint8_t* out = nullptr;
    int out_size = 0;
    // Empty input tells the parser that the stream has ended, so it releases the last frame, whose
    // end it may otherwise recognise only by the start of the next.
    av_parser_parse2(s_->parser, s_->dec, &out, &out_size, nullptr, 0, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    if (out_size > 0) DecodePacket(out, static_cast<size_t>(out_size));
  }
  if (!s_->failed) {
    // A null packet starts draining, so frames the decoder was delaying still reach the encoder
    // before it is flushed.
    avcodec_send_packet(s_->dec, nullptr);
    Drain();
  }
  if (!s_->decoded_any && !s_->failed) Fail("The audio track holds no decodable audio.");
  // enc exists only once a frame has been decoded and SetUpEncoder has got as far as allocating
  // it.
  if (!s_->failed && s_->enc) FlushEncoder();
  return !s_->failed;
}

}  // namespace eac3to
