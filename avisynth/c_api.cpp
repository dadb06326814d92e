// The C entry points an encoder reads a script through (create an environment, Import the
// script, take the clip, read its frames). Values cross as a small tagged struct; clips in
// them hold a reference that avs_release_value gives back.
#include <cstring>
#include <string>

#include "avisynth/script_env.h"

namespace {

using avs::AVSValue;
using avs::IClip;
using avs::PClip;
using avs::ScriptEnvironment;
using avs::VideoFrame;
using avs::VideoInfo;

// The type character says which union member is valid: 'c', 'b', 'i', 'f', 's' or 'a', with 'v'
// for no value and 'e' for an error text in d.string. array_size counts the elements of an 'a'
// value. The struct crosses the C boundary by value, so callers depend on its exact layout.
struct CValue {
  short type;
  short array_size;
  union {
    void* clip;
    char boolean;
    int integer;
    float floating_pt;
    const char* string;
    const CValue* array;
  } d;
};

struct CEnv {
  ScriptEnvironment env;
  std::string error;
};

// Holds the clip through a PClip but the environment only through a plain pointer. The environment
// must outlive it, because avs_get_frame hands env->env to the filters.
struct CClip {
  PClip clip;
  CEnv* env;
  std::string error;
};

// Types not listed become an undefined value. avs_invoke unpacks one level of array itself, so an
// array inside an array arrives undefined.
AVSValue FromC(const CValue& v, ScriptEnvironment& env) {
  switch (v.type) {
    case 'c':
      return AVSValue(static_cast<IClip*>(v.d.clip));
    case 'b':
      return AVSValue(v.d.boolean != 0);
    case 'i':
      return AVSValue(v.d.integer);
    case 'f':
      return AVSValue(v.d.floating_pt);
    case 's':
      return AVSValue(env.SaveString(v.d.string ? v.d.string : "", -1));
    default:
      return AVSValue();
  }
}

CValue ToC(const AVSValue& v, ScriptEnvironment& env) {
  CValue out{};
  out.type = 'v';
  switch (v.Type()) {
    case 'c': {
      IClip* clip = v.AsClip().get();
      // This extra reference belongs to the C caller; without it the clip could be destroyed along
      // with v while the caller still holds the pointer.
      clip->AddRef();
      out.type = 'c';
      out.d.clip = clip;
      break;
    }
    case 'b':
      out.type = 'b';
      out.d.boolean = v.AsBool();
      break;
    case 'i':
      out.type = 'i';
      out.d.integer = v.AsInt();
      break;
    case 'f':
      out.type = 'f';
      out.d.floating_pt = static_cast<float>(v.AsFloat());
      break;
    case 's':
      out.type = 's';
      out.d.string = env.SaveString(v.AsString(), -1);
      break;
    default:
      break;
  }
  return out;
}

// The text is saved in the environment because the string passed in does not outlive the call.
CValue Error(const std::string& message, ScriptEnvironment& env) {
  CValue out{};
  out.type = 'e';
  out.d.string = env.SaveString(message.c_str(), static_cast<int>(message.size()));
  return out;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) CEnv* avs_create_script_environment(int) {
  // A C++ exception must not travel into a C caller, so failure is reported as null, for which
  // avs_get_error has a fixed message.
  try {
    return new CEnv;
  } catch (...) {
    return nullptr;
  }
}

__attribute__((visibility("default"))) const char* avs_get_error(CEnv* env) {
  return env == nullptr       ? "could not create the script environment"
         : env->error.empty() ? nullptr
                              : env->error.c_str();
}

__attribute__((visibility("default"))) void avs_delete_script_environment(CEnv* env) {
  delete env;
}

__attribute__((visibility("default"))) int avs_function_exists(CEnv* env, const char* name) {
  return env->env.FunctionExists(name);
}

__attribute__((visibility("default"))) CValue avs_invoke(CEnv* env, const char* name, CValue args,
                                                         const char** arg_names) {
  ScriptEnvironment& e = env->env;
  try {
    std::vector<avs::CallArg> call;
    // An 'a' value gives one argument per element, 'v' gives none, and anything else is a single
    // argument. A missing names array or a null entry in it means an empty name: for "Trim", an
    // array of clip, 10 and 0 without names makes three unnamed arguments.
    if (args.type == 'a') {
      for (int i = 0; i < args.array_size; ++i)
        call.push_back({arg_names && arg_names[i] ? arg_names[i] : "", FromC(args.d.array[i], e)});
    } else if (args.type != 'v') {
      call.push_back({arg_names && arg_names[0] ? arg_names[0] : "", FromC(args, e)});
    }
    return ToC(e.Call(name, call), e);
  } catch (const std::exception& error) {
    return Error(error.what(), e);
  }
}

__attribute__((visibility("default"))) void avs_release_value(CValue v) {
  // Only clips carry a reference. v is a copy, so the caller's struct still holds the pointer
  // afterwards and must not be released a second time.
  if (v.type == 'c' && v.d.clip) static_cast<IClip*>(v.d.clip)->Release();
}

__attribute__((visibility("default"))) CClip* avs_take_clip(CValue v, CEnv* env) {
  if (v.type != 'c' || v.d.clip == nullptr) return nullptr;
  return new CClip{PClip(static_cast<IClip*>(v.d.clip)), env, {}};
}

__attribute__((visibility("default"))) void avs_release_clip(CClip* clip) {
  delete clip;
}

__attribute__((visibility("default"))) const VideoInfo* avs_get_video_info(CClip* clip) {
  // Points at the clip's own data rather than a copy, so it must not be used after the clip is
  // gone.
  return &clip->clip->GetVideoInfo();
}

__attribute__((visibility("default"))) VideoFrame* avs_get_frame(CClip* clip, int n) {
  // Cleared first so that avs_clip_get_error describes only the latest call; text obtained from it
  // earlier has to be copied before this.
  clip->error.clear();
  try {
    avs::PVideoFrame frame = clip->clip->GetFrame(n, &clip->env->env);
    VideoFrame* raw = frame.get();
    if (raw) raw->AddRef();  // the caller's reference, given back by avs_release_video_frame
    return raw;
  } catch (const std::exception& error) {
    clip->error = error.what();
    return nullptr;
  }
}

__attribute__((visibility("default"))) const char* avs_clip_get_error(CClip* clip) {
  return clip->error.empty() ? nullptr : clip->error.c_str();
}

__attribute__((visibility("default"))) void avs_release_video_frame(VideoFrame* frame) {
  if (frame) frame->Release();
}

__attribute__((visibility("default"))) int avs_get_pitch_p(const VideoFrame* frame, int plane) {
  // Plane 0 is taken as luma here and in avs_get_read_ptr_p, so the pitch and the pointer for one
  // plane number belong together.
  return frame->GetPitch(plane == 0 ? avs::kPlaneY : plane);
}

__attribute__((visibility("default"))) const uint8_t* avs_get_read_ptr_p(const VideoFrame* frame,
                                                                         int plane) {
  return frame->GetReadPtr(plane == 0 ? avs::kPlaneY : plane);
}

// Reads the VideoInfo, unlike the four queries below, which ignore their argument.
__attribute__((visibility("default"))) int avs_is_yv12(const VideoInfo* vi) {
  return vi->IsYV12();
}
// The other formats the C interface can ask about; this host only makes YV12.
__attribute__((visibility("default"))) int avs_is_yv24(const VideoInfo*) {
  return 0;
}
__attribute__((visibility("default"))) int avs_is_yv16(const VideoInfo*) {
  return 0;
}
__attribute__((visibility("default"))) int avs_is_yv411(const VideoInfo*) {
  return 0;
}
__attribute__((visibility("default"))) int avs_is_y8(const VideoInfo*) {
  return 0;
}

}  // extern "C"
