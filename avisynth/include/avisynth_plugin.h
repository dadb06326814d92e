// The interface between the script host (libavisynth.so) and the plug-ins it loads with
// LoadPlugin. A plug-in exports `extern "C" const char* AvisynthPluginInit2(IScriptEnvironment*)`
// and registers its functions with AddFunction. Everything a plug-in needs is inline or
// reached through virtual calls, so a plug-in links nothing of the host.
#pragma once

#include <cstdint>
#include <cstring>

namespace avs {

enum : int {
  // Planar Y, V, U, 8 bits, 4:2:0: the one pixel type the host's filters handle.
  kPixelTypeYV12 = static_cast<int>(0xA0000008u),
};
enum Plane : int { kPlaneY = 1, kPlaneU = 2, kPlaneV = 4 };

// Same member order as the C interface's video description, so the host hands it out as is.
struct VideoInfo {
  int width = 0;
  int height = 0;
  unsigned fps_numerator = 0;
  unsigned fps_denominator = 1;
  int num_frames = 0;
  int pixel_type = 0;
  int audio_samples_per_second = 0;
  int sample_type = 0;
  int64_t num_audio_samples = 0;
  int nchannels = 0;
  int image_type = 0;

  bool IsYV12() const { return pixel_type == kPixelTypeYV12; }
};

// One picture; made by the host's NewVideoFrame, shared by reference count.
class VideoFrame {
 public:
  virtual ~VideoFrame() = default;
  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }
  int GetPitch(int plane = kPlaneY) const { return plane == kPlaneY ? pitch_y_ : pitch_uv_; }
  int GetRowSize(int plane = kPlaneY) const { return plane == kPlaneY ? width_ : width_ / 2; }
  int GetHeight(int plane = kPlaneY) const { return plane == kPlaneY ? height_ : height_ / 2; }
  const uint8_t* GetReadPtr(int plane = kPlaneY) const { return Base(plane); }
  uint8_t* GetWritePtr(int plane = kPlaneY) { return Base(plane); }

 protected:
  VideoFrame(uint8_t* y, uint8_t* u, uint8_t* v, int pitch_y, int pitch_uv, int width, int height)
      : y_(y),
        u_(u),
        v_(v),
        pitch_y_(pitch_y),
        pitch_uv_(pitch_uv),
        width_(width),
        height_(height) {}

 private:
  uint8_t* Base(int plane) const { return plane == kPlaneU ? u_ : plane == kPlaneV ? v_ : y_; }
  int refs_ = 0;
  uint8_t* y_;
  uint8_t* u_;
  uint8_t* v_;
  int pitch_y_, pitch_uv_, width_, height_;
};

class IScriptEnvironment;

// Reference-counting pointers; the object goes away with its last reference, through its own
// (virtual) destructor, so a plug-in's clip is freed by the plug-in's code.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p) : p_(p) {  // NOLINT: implicit, as a raw pointer is handed on
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref o) noexcept {
    T* old = p_;
    p_ = o.p_;
    o.p_ = old;
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
using PVideoFrame = Ref<VideoFrame>;

// A clip; its virtual slots in this order.
class IClip {
 public:
  virtual int GetVersion() { return 3; }
  virtual PVideoFrame GetFrame(int n, IScriptEnvironment* env) = 0;
  virtual bool GetParity(int n) = 0;
  virtual void GetAudio(void* buf, int64_t start, int64_t count, IScriptEnvironment* env) = 0;
  virtual void SetCacheHints(int cachehints, int frame_range) = 0;
  virtual const VideoInfo& GetVideoInfo() = 0;
  virtual ~IClip() = default;

  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }

 private:
  int refs_ = 0;
};
using PClip = Ref<IClip>;

// A script value. Strings point at text the host keeps (SaveString) for the script's life;
// arrays point at the caller's values and live as long as the call.
class AVSValue {
 public:
  AVSValue() = default;
  AVSValue(IClip* c) : type_('c'), clip_(c) {  // NOLINT
    if (clip_) clip_->AddRef();
  }
  AVSValue(const PClip& c) : AVSValue(c.get()) {}                      // NOLINT
  AVSValue(bool b) : type_('b') { boolean_ = b; }                      // NOLINT
  AVSValue(int i) : type_('i') { integer_ = i; }                       // NOLINT
  AVSValue(float f) : type_('f') { float_ = f; }                       // NOLINT
  AVSValue(double f) : type_('f') { float_ = static_cast<float>(f); }  // NOLINT
  AVSValue(const char* s) : type_('s') { string_ = s; }                // NOLINT
  AVSValue(const AVSValue* a, int size) : type_('a'), size_(size) { array_ = a; }
  AVSValue(const AVSValue& o) : type_(o.type_), size_(o.size_) {
    std::memcpy(&clip_, &o.clip_, sizeof(clip_));
    if (type_ == 'c' && clip_) clip_->AddRef();
  }
  AVSValue& operator=(const AVSValue& o) {
    if (this != &o) {
      AVSValue copy(o);
      Swap(copy);
    }
    return *this;
  }
  ~AVSValue() {
    if (type_ == 'c' && clip_) clip_->Release();
  }

  bool Defined() const { return type_ != 'v'; }
  bool IsClip() const { return type_ == 'c'; }
  bool IsBool() const { return type_ == 'b'; }
  bool IsInt() const { return type_ == 'i'; }
  bool IsFloat() const { return type_ == 'f' || type_ == 'i'; }
  bool IsString() const { return type_ == 's'; }
  bool IsArray() const { return type_ == 'a'; }
  char Type() const { return type_; }

  PClip AsClip() const { return IsClip() ? PClip(clip_) : PClip(); }
  bool AsBool(bool def = false) const { return IsBool() ? boolean_ : def; }
  int AsInt(int def = 0) const { return IsInt() ? integer_ : def; }
  double AsFloat(double def = 0) const {
    return type_ == 'f' ? float_ : type_ == 'i' ? integer_ : def;
  }
  const char* AsString(const char* def = "") const { return IsString() ? string_ : def; }
  int ArraySize() const { return IsArray() ? size_ : 1; }
  const AVSValue& operator[](int i) const { return IsArray() ? array_[i] : *this; }

 private:
  void Swap(AVSValue& o) {
    char t = type_;
    type_ = o.type_;
    o.type_ = t;
    int s = size_;
    size_ = o.size_;
    o.size_ = s;
    char buf[sizeof(clip_)];
    std::memcpy(buf, &clip_, sizeof(clip_));
    std::memcpy(&clip_, &o.clip_, sizeof(clip_));
    std::memcpy(&o.clip_, buf, sizeof(clip_));
  }
  char type_ = 'v';
  int size_ = 0;
  union {
    IClip* clip_ = nullptr;
    bool boolean_;
    int integer_;
    float float_;
    const char* string_;
    const AVSValue* array_;
  };
};

using ApplyFunc = AVSValue (*)(AVSValue args, void* user_data, IScriptEnvironment* env);

// What the host offers a plug-in.
class IScriptEnvironment {
 public:
  virtual ~IScriptEnvironment() = default;
  // Raises a script error with the printf-formatted text; does not return.
  [[noreturn]] virtual void ThrowError(const char* format, ...)
      __attribute__((format(printf, 2, 3))) = 0;
  // `params`: one letter per argument (c clip, i int, f float, s string, b bool, . any),
  // "[name]" before a letter makes the argument named and optional, "*" or "+" after it
  // repeats it (zero or more, one or more).
  virtual void AddFunction(const char* name, const char* params, ApplyFunc apply,
                           void* user_data) = 0;
  virtual bool FunctionExists(const char* name) = 0;
  virtual AVSValue Invoke(const char* name, const AVSValue args,
                          const char* const* arg_names = nullptr) = 0;
  virtual PVideoFrame NewVideoFrame(const VideoInfo& vi, int align = 16) = 0;
  virtual void BitBlt(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, int row_size,
                      int height) = 0;
  // A copy of the text that lives as long as the environment.
  virtual const char* SaveString(const char* s, int length = -1) = 0;
};

}  // namespace avs
