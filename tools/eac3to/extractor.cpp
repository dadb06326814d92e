/*
 * Carries out the plans: it reads the source in one pass, feeds the wanted tracks to their chains
 * of sinks, and then puts the finished files in place together. Run::Go opens sources other than
 * M2TS with libavformat, lets Prepare open the output files and build the chains, and hands
 * control to RunTransportStream or RunLibav. Both find a stream's sink through SinkForKey, so
 * Prepare must come first. After reading, Go finishes the chains, checks that video and audio gave
 * data, and commits; on failure it aborts the outputs and removes those already committed.
 */
#include "tools/eac3to/extractor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include "tools/eac3to/formatters.h"
#include "tools/eac3to/ts_demux.h"
#include "tools/eac3to/wav_writer.h"

namespace eac3to {
namespace {

// 6291456 bytes divide evenly by 192 and by 4096. Packets of 188 bytes leave 36 over, so the read
// loops advance by the count Feed returns, not by this size.
constexpr size_t kReadSize = 192 * 32768;  // 6 MiB: whole packets and whole pages

// Audio track 3 gives "[a03]". Chapters would fall into the 'a' case, so Prepare uses "[chapters]"
// for them instead.
std::string Tag(const PlannedOutput& p) {
  char c = p.action == Action::kVideoCopy                           ? 'v'
           : (p.action == Action::kSup || p.action == Action::kSrt) ? 's'
                                                                    : 'a';
  char buf[16];
  std::snprintf(buf, sizeof buf, "[%c%02d]", c, p.track_number);
  return buf;
}

// What WavWriter needs to know about samples that come without a header of their own.
struct RawPcm {
  WavFormat format;
  bool big_endian = false;
};

// The layout of a Matroska PCM track; nothing when the samples are not plain integers.
std::optional<RawPcm> RawPcmFormat(const Track& t) {
  RawPcm r;
  switch (t.av_codec_id) {
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
      r.format.container_bits = 16;
      break;
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
      r.format.container_bits = 24;
      break;
    case AV_CODEC_ID_PCM_S32LE:
      r.format.container_bits = 32;
      break;
    default:
      return std::nullopt;
  }
  // A WAV header can't be filled in without these two, so the caller falls back to a plain copy.
  if (t.audio.channels <= 0 || t.audio.sample_rate <= 0) return std::nullopt;
  r.big_endian = t.av_codec_id == AV_CODEC_ID_PCM_S16BE || t.av_codec_id == AV_CODEC_ID_PCM_S24BE;
  r.format.channels = t.audio.channels;
  r.format.sample_rate = t.audio.sample_rate;
  // The track's own depth counts only when it is smaller than the container: 20 bits in a 24-bit
  // container gives 20, while 0 (unknown) or 32 gives 24.
  r.format.valid_bits = t.audio.bits > 0 && t.audio.bits < r.format.container_bits
                            ? t.audio.bits
                            : r.format.container_bits;
  r.format.channel_mask =
      t.audio.channel_mask != 0 ? t.audio.channel_mask : DefaultChannelMask(t.audio.channels);
  return r;
}

// Hands the same data to several sinks (two outputs of one track).
class FanOut : public EsSink {
 public:
  // The sinks are borrowed; they belong to the Output entries and must outlive this object.
  void Add(EsSink* s) { sinks_.push_back(s); }
  void Begin(int64_t p, int64_t d, int64_t u) override {
    for (EsSink* s : sinks_) s->Begin(p, d, u);
  }
  void Data(const uint8_t* data, size_t n) override {
    for (EsSink* s : sinks_) s->Data(data, n);
  }
  bool Finish() override { return true; }  // each sink is finished on its own

 private:
  std::vector<EsSink*> sinks_;
};

// One output file with the chain that fills it, linked back to front by raw pointers: head to
// middle to writer to file. Members are destroyed in reverse order, so each link goes before what
// it points to. Moving an Output keeps the links valid, since the objects stay where they are on
// the heap.
struct Output {
  PlannedOutput* plan = nullptr;
  std::unique_ptr<OutputFile> file;
  std::unique_ptr<EsSink> writer;  // the last sink of the chain
  std::unique_ptr<EsSink> middle;  // between filter and writer, when one is needed
  std::unique_ptr<EsSink> head;    // what the demuxer feeds (a filter), or null = writer
  // Null for chapters, which have no chain at all.
  EsSink* entry() { return head ? head.get() : writer.get(); }
};

// The state of one extraction. It keeps references to the caller's objects, and its outputs point
// into plans_, so that vector must not grow or shrink during the run.
class Run {
 public:
  Run(const Title& title, std::vector<PlannedOutput>& plans, Reporter& rep,
      const std::atomic<bool>& stop)
      : title_(title), plans_(plans), rep_(rep), stop_(stop) {}

  bool Go(std::string* error);

 private:
  bool Prepare(AVFormatContext* fmt, std::string* error);
  bool RunTransportStream(std::string* error);
  bool DemuxFile(TsDemuxer& demux, const std::string& path, int64_t* done, int64_t total,
                 std::string* error);
  void WarnCutShort(const std::string& path, int64_t packet_pos, size_t dropped_bytes);
  // 1 done, 0 failed (error set), -1 the file cannot be mapped: read it instead.
  int DemuxMapped(TsDemuxer& demux, int fd, const std::string& path, size_t size, int64_t* done,
                  int64_t total, std::string* error);
  // Matroska, WAV and elementary streams: libavformat hands over one frame a packet.
  bool RunLibav(AVFormatContext* fmt, std::string* error);
  EsSink* SinkForKey(int key);

  const Title& title_;
  std::vector<PlannedOutput>& plans_;
  Reporter& rep_;
  const std::atomic<bool>& stop_;
  std::vector<Output> outputs_;
  std::map<int, std::unique_ptr<FanOut>> fanouts_;
};

// The key is the PID for M2TS and the libavformat stream index otherwise. One match returns that
// output's entry directly; two outputs of one track, say a .flac and an .ac3, get a FanOut that
// feeds both. Null means nobody wants the stream.
EsSink* Run::SinkForKey(int key) {
  std::vector<EsSink*> sinks;
  for (Output& o : outputs_) {
    const Track* t = o.plan->track;
    if (!t) continue;
    int k = title_.container == Container::kM2ts ? t->pid : t->stream_index;
    if (k == key) sinks.push_back(o.entry());
  }
  if (sinks.empty()) return nullptr;
  if (sinks.size() == 1) return sinks[0];
  auto fan = std::make_unique<FanOut>();
  for (EsSink* s : sinks) fan->Add(s);
  EsSink* raw = fan.get();
  // The map owns the FanOut while demuxers hold the raw pointer. Asking again for the same key
  // would replace and destroy it, so callers ask once per stream.
  fanouts_[key] = std::move(fan);
  return raw;
}

// Opens the output files and builds the chains in the order of the plans. fmt is null for a
// transport stream; otherwise it supplies the codec parameters for the recoders.
bool Run::Prepare(AVFormatContext* fmt, std::string* error) {
  for (PlannedOutput& p : plans_) {
    Output o;
    o.plan = &p;
    o.file = std::make_unique<OutputFile>();
    switch (p.action) {
      case Action::kChapters:
        rep_.Line("[chapters] Extracting chapters...");
        break;
      case Action::kVideoCopy:
        rep_.Line(Tag(p) + " Extracting video track number " + std::to_string(p.track_number) +
                  "...");
        break;
      case Action::kSup:
      case Action::kSrt:
        rep_.Line(Tag(p) + " Extracting subtitle track number " + std::to_string(p.track_number) +
                  "...");
        break;
      default:
        rep_.Line(Tag(p) + " Extracting audio track number " + std::to_string(p.track_number) +
                  "...");
        if (p.part == AudioPart::kDtsCore) rep_.Line(Tag(p) + " Extracting DTS core...");
        if (p.part == AudioPart::kAc3Only) rep_.Line(Tag(p) + " Extracting AC3 stream...");
        break;
    }
    std::string tag = p.action == Action::kChapters ? "[chapters]" : Tag(p);
    if (!o.file->Open(p.request.output_path, error)) return false;
    switch (p.action) {
      case Action::kChapters: {
        // Chapters come from the title, not from the stream, so their text is written here and
        // they need no sink.
        std::string text = ChapterFileText(title_.chapters_90k);
        o.file->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        break;
      }
      case Action::kVideoCopy:
        o.writer = std::make_unique<VideoWriter>(o.file.get(), p.video_format);
        break;
      case Action::kAudioCopy:
        if (p.track && p.track->codec == Codec::kLpcm) {
          // .pcm is written as WAV so that the muxers know the format.
          if (p.part == AudioPart::kLpcmSamples) {
            o.writer = std::make_unique<WavWriter>(o.file.get());
            break;
          }
          // PCM that is not one of the plain integer layouts falls through to the raw copy below.
          if (auto raw = RawPcmFormat(*p.track)) {
            o.writer = std::make_unique<WavWriter>(o.file.get(), raw->format, raw->big_endian);
            break;
          }
        }
        o.writer = std::make_unique<CopyWriter>(o.file.get());
        if (p.remove_dialnorm) {
          rep_.Line(Tag(p) + " Removing dialog normalisation...");
          o.middle = std::make_unique<DialnormRemover>(o.writer.get());
        }
        // The filter is put in front even for AudioPart::kAll. It sees whole source packets, so
        // the dialnorm step behind it gets only the chosen part.
        o.head =
            std::make_unique<AudioPartFilter>(p.part, o.middle ? o.middle.get() : o.writer.get());
        break;
      case Action::kAudioRecode: {
        auto rec = std::make_unique<AudioRecoder>(o.file.get(), p.recode);
        const AVCodecParameters* params = nullptr;
        if (fmt && p.track->stream_index >= 0 &&
            p.track->stream_index < static_cast<int>(fmt->nb_streams))
          params = fmt->streams[p.track->stream_index]->codecpar;
        // With libavformat a packet is already one frame, so parsing is needed only for data from
        // TsDemuxer, and Blu-ray LPCM is left out of it there too.
        bool parse = !fmt && p.decode_codec_id != AV_CODEC_ID_PCM_BLURAY;
        // The container's parameters describe the TrueHD stream, not the AC3 frames the filter
        // lets through, so the decoder must start without them.
        if (p.part == AudioPart::kAc3Only) params = nullptr;
        if (!rec->Init(p.decode_codec_id, params, parse, error)) return false;
        rep_.Line(tag + " Decoding with libavcodec...");
        rep_.Line(tag + " Encoding " + rec->EncoderDescription() + " with libavcodec...");
        o.writer = std::move(rec);
        o.head = std::make_unique<AudioPartFilter>(p.part, o.writer.get());
        break;
      }
      case Action::kSup:
        o.writer = std::make_unique<SupWriter>(o.file.get());
        break;
      case Action::kSrt:
        o.writer = std::make_unique<SrtWriter>(o.file.get());
        break;
    }
    rep_.Line(tag + " Creating file \"" + p.request.output_path + "\"...");
    outputs_.push_back(std::move(o));
  }
  return true;
}

// A clip that ends inside a packet was cut short (a copy that stopped a few bytes early): the
// partial packet is dropped and everything before it kept, as players and other tools do.
void Run::WarnCutShort(const std::string& path, int64_t packet_pos, size_t dropped_bytes) {
  rep_.Line("The clip \"" + path + "\" ends inside a packet at file position " +
            std::to_string(packet_pos) + "; its last " + std::to_string(dropped_bytes) +
            " bytes are dropped. <WARNING>");
}

// The caller keeps ownership of fd and must pass a size above zero, as mmap refuses an empty
// range. The -1 comes before anything is fed or counted, so the caller can start over with read().
int Run::DemuxMapped(TsDemuxer& demux, int fd, const std::string& path, size_t size, int64_t* done,
                     int64_t total, std::string* error) {
  // Mapping the clip spares the copy a read() makes; pages already demuxed are unmapped as
  // the pass goes on, so the mapping never holds more than a chunk.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return -1;
  ::madvise(map, size, MADV_SEQUENTIAL);
  const uint8_t* data = static_cast<const uint8_t*>(map);
  int packet = TsDemuxer::DetectPacketSize(data, std::min(size, kReadSize));
  if (packet == 0) {
    ::munmap(map, size);
    *error = "\"" + path + "\" is not a transport stream.";
    return 0;
  }
  demux.set_packet_size(packet);
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  size_t pos = 0, released = 0;
  int result = 1;
  while (pos < size) {
    if (stop_.load()) {
      *error = "Aborted by the user.";
      result = 0;
      break;
    }
    size_t end = std::min(size, pos + kReadSize);
    // Chunks end on packet boundaries; a resynchronisation may stop short and go on from
    // there. Nothing used means less than a packet is left.
    size_t used = demux.Feed(data + pos, end - pos);
    // Without this stop, a partial packet at the end would be offered again for ever.
    if (used == 0) break;
    *done += static_cast<int64_t>(used);
    pos += used;
    rep_.Progress("process", *done, total);
    // Rounds down to a page boundary, which madvise needs. With 4096-byte pages, a pos of 6291420
    // gives 6287360, so the page that still holds unread bytes is kept.
    size_t drop = pos / page * page;
    if (drop > released) {
      ::madvise(const_cast<uint8_t*>(data) + released, drop - released, MADV_DONTNEED);
      released = drop;
    }
  }
  ::munmap(map, size);
  // An abort also leaves pos short of size, hence the test of result: only a pass that ran to its
  // end reports a cut clip.
  if (result == 1 && pos != size) WarnCutShort(path, static_cast<int64_t>(pos), size - pos);
  return result;
}

// Feeds one clip through demux, mapped if possible and otherwise by read(). done runs on across
// clips for the progress display. A clip that ends inside a packet still counts as success, with a
// warning.
bool Run::DemuxFile(TsDemuxer& demux, const std::string& path, int64_t* done, int64_t total,
                    std::string* error) {
  // Non-blocking, so that a FIFO in a clip's place is refused instead of waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = "Clip \"" + path + "\" can't be opened: " + std::strerror(errno) + ".";
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = "Clip \"" + path + "\" is not a regular file.";
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // An empty file can't be mapped; it goes to the loop below, where the first read returns 0 and
  // the clip ends without an error.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    int result = DemuxMapped(demux, fd, path, static_cast<size_t>(st.st_size), done, total, error);
    if (result >= 0) {
      ::close(fd);
      return result == 1;
    }
  }
  std::vector<uint8_t> buffer(kReadSize + 2 * 192);
  size_t have = 0;
  bool first = true;
  int64_t file_pos = 0;
  bool ok = true;
  while (ok) {
    if (stop_.load()) {
      *error = "Aborted by the user.";
      ok = false;
      break;
    }
    ssize_t got = ::read(fd, buffer.data() + have, kReadSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "Reading \"" + path + "\" failed: " + std::strerror(errno) + ".";
      ok = false;
      break;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
    // The packet size is found once per clip, from its first bytes, and must be set before the
    // first Feed.
    if (first) {
      first = false;
      int size = TsDemuxer::DetectPacketSize(buffer.data(), have);
      if (size == 0) {
        *error = "\"" + path + "\" is not a transport stream.";
        ok = false;
        break;
      }
      demux.set_packet_size(size);
    }
    size_t used = demux.Feed(buffer.data(), have);
    // Bytes of an unfinished packet move to the front, so that the next read completes it.
    std::memmove(buffer.data(), buffer.data() + used, have - used);
    have -= used;
    file_pos += got;
    *done += got;
    rep_.Progress("process", *done, total);
  }
  ::close(fd);
  // What is left at end of file is the partial packet. A 1000-byte clip of 192-byte packets has 5
  // whole ones, so 40 bytes are dropped and the position reported is 960.
  if (ok && have != 0) WarnCutShort(path, file_pos - static_cast<int64_t>(have), have);
  return ok;
}

// Routes each wanted PID to its sink and then runs the clips in playing order through one or both
// demuxers. The demuxers live across all clips, so the routes are set only once.
bool Run::RunTransportStream(std::string* error) {
  // The dependent view of a 3D title may live in clips of its own: a second demuxer reads
  // those with the same windows.
  TsDemuxer base, dependent;
  bool use_base = false, use_dependent = false;
  std::map<int, bool> routed;
  bool file_source = title_.playlist.empty();
  for (Output& o : outputs_) {
    const Track* t = o.plan->track;
    // SinkForKey already gathers all outputs of a PID, so a second output of the same track must
    // not route it again.
    if (!t || routed[t->pid]) continue;
    routed[t->pid] = true;
    WindowRule rule = file_source                    ? WindowRule::kNone
                      : t->kind == TrackKind::kVideo ? WindowRule::kEndOnly
                                                     : WindowRule::kStrict;
    TsDemuxer& d = t->in_dependent_clip ? dependent : base;
    (t->in_dependent_clip ? use_dependent : use_base) = true;
    d.Route(t->pid, SinkForKey(t->pid), rule);
  }
  // Only chapters were asked for, so no clip needs reading.
  if (!use_base && !use_dependent) return true;

  std::vector<std::string> files;
  // This list serves the progress total and an early check: a missing dependent clip or file fails
  // here, before any data has been demuxed.
  for (const Clip& c : title_.clips) {
    if (use_base) files.push_back(c.path);
    if (use_dependent) {
      if (c.dependent_path.empty()) {
        *error = "Clip \"" + c.name + "\" has no dependent view.";
        return false;
      }
      files.push_back(c.dependent_path);
    }
  }
  int64_t total = 0;
  for (const std::string& f : files) {
    struct stat s {};
    if (::stat(f.c_str(), &s) != 0) {
      *error = "Clip \"" + f + "\" can't be opened.";
      return false;
    }
    total += s.st_size;
  }
  int64_t done = 0;
  // Where the current clip starts on the title's timeline, in 90 kHz units. After a first clip
  // with in 900000 and out 1800000, the second one starts at 900000, ten seconds in.
  int64_t title_offset = 0;
  for (const Clip& c : title_.clips) {
    for (TsDemuxer* d : {&base, &dependent}) {
      // A negative in time means the clip has no marks of its own; its times are then taken from
      // the title's start, with no offset.
      if (c.in_90k >= 0)
        d->SetWindow(c.in_90k, c.out_90k, title_offset);
      else
        d->SetWindow(title_.start_90k, -1, 0);
    }
    if (use_base && !DemuxFile(base, c.path, &done, total, error)) return false;
    if (use_dependent && !DemuxFile(dependent, c.dependent_path, &done, total, error)) return false;
    if (c.out_90k >= 0) title_offset += c.out_90k - c.in_90k;
  }
  return true;
}

// Sets up a route for each stream, then reads packets until the end and delivers them to the
// sinks. Streams without a sink are discarded inside libavformat.
bool Run::RunLibav(AVFormatContext* fmt, std::string* error) {
  // The sink is borrowed, but bsf is owned here and has to be freed on each way out; av_bsf_free
  // accepts the null of streams that have none.
  struct Route {
    EsSink* sink = nullptr;
    AVBSFContext* bsf = nullptr;
    bool prefix_pending = false;  // write the codec's headers before the first frame
  };
  std::vector<Route> routes(fmt->nb_streams);
  bool any = false;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    routes[i].sink = SinkForKey(static_cast<int>(i));
    if (!routes[i].sink) {
      fmt->streams[i]->discard = AVDISCARD_ALL;
      continue;
    }
    any = true;
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    // Length-prefixed H.264/HEVC (its configuration record starts with version 1) becomes
    // start-code prefixed; an elementary stream already is.
    const bool records = par->extradata_size > 0 && par->extradata[0] == 1;
    const char* bsf_name = !records                            ? nullptr
                           : par->codec_id == AV_CODEC_ID_H264 ? "h264_mp4toannexb"
                           : par->codec_id == AV_CODEC_ID_HEVC ? "hevc_mp4toannexb"
                                                               : nullptr;
    if (bsf_name) {
      const AVBitStreamFilter* f = av_bsf_get_by_name(bsf_name);
      if (!f || av_bsf_alloc(f, &routes[i].bsf) < 0 ||
          avcodec_parameters_copy(routes[i].bsf->par_in, par) < 0 ||
          av_bsf_init(routes[i].bsf) < 0) {
        *error = "Setting up the video stream conversion failed.";
        for (Route& r : routes) av_bsf_free(&r.bsf);
        return false;
      }
      routes[i].bsf->time_base_in = fmt->streams[i]->time_base;
    } else if (title_.container == Container::kMkv &&
               (par->codec_id == AV_CODEC_ID_VC1 || par->codec_id == AV_CODEC_ID_MPEG2VIDEO) &&
               par->extradata_size > 0) {
      // Matroska keeps the sequence headers of these codecs in the track's private data, and a
      // bare elementary stream can't be decoded without them.
      routes[i].prefix_pending = true;
    }
  }
  if (!any) return true;
  int64_t total = fmt->pb ? avio_size(fmt->pb) : 0;
  AVPacket* pkt = av_packet_alloc();
  bool ok = true;
  // Hands one frame to its sink, Begin before Data, with times converted to 90 kHz and counted
  // from the title's start.
  auto deliver = [&](int index, AVPacket* p) {
    const AVStream* st = fmt->streams[index];
    auto to90k = [&](int64_t v) {
      if (v == AV_NOPTS_VALUE) return kNoTime;
      // With millisecond timestamps and a start of 90000, a pts of 2000 becomes 180000 and then
      // 90000. A pts of 500 would come out at -45000 and is held at 0.
      int64_t t = av_rescale_q(v, st->time_base, AVRational{1, 90000}) - title_.start_90k;
      return t < 0 ? int64_t{0} : t;
    };
    Route& r = routes[static_cast<size_t>(index)];
    // A .sup says 0 for "decode when shown"; libavformat fills in the presentation time.
    const bool dts_filled_in = title_.container == Container::kRaw && p->dts == p->pts;
    r.sink->Begin(
        to90k(p->pts), dts_filled_in ? kNoTime : to90k(p->dts),
        p->duration > 0 ? av_rescale_q(p->duration, st->time_base, AVRational{1, 90000}) : kNoTime);
    // The headers go in after Begin, so they belong to the first frame's unit and don't count as a
    // unit of their own.
    if (r.prefix_pending) {
      r.sink->Data(st->codecpar->extradata, static_cast<size_t>(st->codecpar->extradata_size));
      r.prefix_pending = false;
    }
    r.sink->Data(p->data, static_cast<size_t>(p->size));
  };
  while (ok) {
    if (stop_.load()) {
      *error = "Aborted by the user.";
      ok = false;
      break;
    }
    int ret = av_read_frame(fmt, pkt);
    if (ret == AVERROR_EOF) break;
    if (ret < 0) {
      *error = "Aborted at file position " + std::to_string(fmt->pb ? avio_tell(fmt->pb) : 0) + ".";
      ok = false;
      break;
    }
    int index = pkt->stream_index;
    Route& r = routes[static_cast<size_t>(index)];
    if (r.sink) {
      if (r.bsf) {
        // On success the filter takes over the packet's contents and leaves pkt blank, so the same
        // packet can receive the results, of which there may be none or several. A packet the
        // filter refuses is dropped by the unref below.
        if (av_bsf_send_packet(r.bsf, pkt) >= 0) {
          while (av_bsf_receive_packet(r.bsf, pkt) >= 0) {
            deliver(index, pkt);
            av_packet_unref(pkt);
          }
        }
      } else {
        deliver(index, pkt);
      }
    }
    av_packet_unref(pkt);
    if (fmt->pb) rep_.Progress("process", avio_tell(fmt->pb), total);
  }
  av_packet_free(&pkt);
  for (Route& r : routes) av_bsf_free(&r.bsf);
  // libavformat can report a read error as a plain end of file; the I/O context still remembers
  // it, so a truncated read does not pass as success.
  if (ok && fmt->pb && fmt->pb->error < 0) {
    *error = "Reading the source failed.";
    ok = false;
  }
  return ok;
}

// Runs the whole extraction and returns true only when every output has been committed. Each later
// stage is skipped once ok is false, and error keeps the reason of the stage that failed.
bool Run::Go(std::string* error) {
  AVFormatContext* fmt = nullptr;
  bool libav = title_.container != Container::kM2ts;
  if (libav) {
    // The format the listing found, not a second guess from fewer bytes.
    const AVInputFormat* format =
        title_.demuxer.empty() ? nullptr : av_find_input_format(title_.demuxer.c_str());
    if (title_.clips.empty() ||
        avformat_open_input(&fmt, title_.clips[0].path.c_str(), format, nullptr) < 0) {
      *error = "The source file can't be opened.";
      return false;
    }
    // An elementary stream has no header: its decoders need what the first frames say.
    if (title_.container == Container::kRaw && avformat_find_stream_info(fmt, nullptr) < 0) {
      avformat_close_input(&fmt);
      *error = "The source file holds no streams that can be read.";
      return false;
    }
  }
  bool ok = Prepare(fmt, error);
  if (ok) ok = libav ? RunLibav(fmt, error) : RunTransportStream(error);
  if (fmt) avformat_close_input(&fmt);
  // Finish goes to the entry of the chain only, since AudioPartFilter passes it on; calling the
  // writer too would finish it twice. Chapters have neither head nor writer and are skipped.
  for (Output& o : outputs_) {
    if (!ok) break;
    if (o.head && !o.head->Finish())
      ok = false;
    else if (!o.head && o.writer && !o.writer->Finish())
      ok = false;
    if (!ok) *error = std::string(o.entry()->error());
  }
  // A requested video track that gave no picture, or an audio track that wrote not a byte
  // (its stream is not in the clip, as a damaged playlist entry can claim), is a failure, not
  // an empty file and "Done.". Recoders write the temporary file themselves, the others
  // through the buffer.
  for (Output& o : outputs_) {
    if (!ok) break;
    const auto* video = dynamic_cast<VideoWriter*>(o.writer.get());
    struct stat on_disk {};
    // Both sizes must be zero, as bytes_written() does not see what a recoder wrote. If stat fails
    // the track is not called silent. Subtitle tracks are not tested, so one without captions
    // still succeeds.
    const bool silent = o.plan->track != nullptr && o.plan->track->kind == TrackKind::kAudio &&
                        o.file->bytes_written() == 0 &&
                        ::stat(o.file->temp_path().c_str(), &on_disk) == 0 && on_disk.st_size == 0;
    if ((video != nullptr && video->counter().Count() == 0) || silent) {
      *error = "Track " + std::to_string(o.plan->track_number) +
               " yields no data: its stream was not found in the source.";
      ok = false;
    }
  }
  // Committing starts only after all outputs are finished and checked, so a bad track keeps the
  // others from appearing under their final names.
  std::vector<std::string> committed;
  if (ok) {
    for (Output& o : outputs_) {
      if (!o.file->Commit(error)) {
        ok = false;
        break;
      }
      committed.push_back(o.file->final_path());
    }
  }
  if (!ok) {
    for (Output& o : outputs_) o.file->Abort();
    // Outputs renamed into place before a later one failed belong to this failed run too.
    for (const std::string& path : committed) ::unlink(path.c_str());
    return false;
  }
  rep_.Progress("process", 1, 1);
  // The counts come after the commit, so a failed run never prints them. Video lines go first and
  // caption lines second, whatever the order of the requests.
  for (Output& o : outputs_) {
    if (auto* v = dynamic_cast<VideoWriter*>(o.writer.get()))
      rep_.Line(FrameCountLine(o.plan->track_number, v->counter().Count(), v->counter().Fields()));
  }
  for (Output& o : outputs_) {
    if (auto* s = dynamic_cast<SupWriter*>(o.writer.get()))
      rep_.Line(CaptionCountLine(o.plan->track_number, s->captions()));
    if (auto* s = dynamic_cast<SrtWriter*>(o.writer.get()))
      rep_.Line(CaptionCountLine(o.plan->track_number, s->captions()));
  }
  return true;
}

}  // namespace

// Blocks until the run ends. stop is polled between chunks or packets, so another thread may set
// it, and the run then fails with its outputs removed.
bool RunExtraction(const Title& title, std::vector<PlannedOutput>& plans, Reporter& reporter,
                   const std::atomic<bool>& stop, std::string* error) {
  Run run(title, plans, reporter, stop);
  return run.Go(error);
}

}  // namespace eac3to
