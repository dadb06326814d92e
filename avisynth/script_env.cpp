/*
 * Runs scripts against one shared set of functions, variables, saved strings and plug-in handles.
 * RunScript parses a text and evaluates its statements in order; a call goes from Evaluate through
 * EvaluateCall to Call, which finds the name, has Bind fit the arguments to a parameter list and
 * runs the function's ApplyFunc. A plug-in's Invoke joins the same path at Call. Nested scripts
 * use the same variables, "last" among them. Errors travel up as ScriptError, and the innermost
 * RunScript adds file and line.
 */
#include "avisynth/script_env.h"

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace avs {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An int also fits 'f', because IsFloat accepts both. The default branch serves '.', which takes
// any value but an undefined one.
bool TypeFits(char type, const AVSValue& v) {
  switch (type) {
    case 'c':
      return v.IsClip();
    case 'i':
      return v.IsInt();
    case 'f':
      return v.IsFloat();
    case 's':
      return v.IsString();
    case 'b':
      return v.IsBool();
    default:
      return v.Defined();
  }
}

// Holds all three planes in one block, which goes back to the heap when the last reference drops.
class HostFrame : public VideoFrame {
 public:
  // Rounds each pitch up to a multiple of `align`: width 100 with align 16 gives 112 for Y and,
  // from 50, 64 for U and V. Returns null when the allocation fails.
  static HostFrame* Make(int width, int height, int align) {
    align = std::max(align, 16);
    const int pitch_y = (width + align - 1) / align * align;
    const int pitch_uv = (width / 2 + align - 1) / align * align;
    const size_t y_bytes = static_cast<size_t>(pitch_y) * height;
    const size_t uv_bytes = static_cast<size_t>(pitch_uv) * (height / 2);
    // aligned_alloc wants a size that is a multiple of its alignment, hence the rounding up to 64.
    const size_t total = (y_bytes + 2 * uv_bytes + 63) / 64 * 64;
    auto* data = static_cast<uint8_t*>(std::aligned_alloc(64, total));
    if (data == nullptr) return nullptr;
    return new HostFrame(data, y_bytes, uv_bytes, pitch_y, pitch_uv, width, height);
  }
  ~HostFrame() override { std::free(data_); }

 private:
  // The block is laid out Y, V, U while the base class takes Y, U, V, so the U pointer skips both
  // other planes.
  HostFrame(uint8_t* data, size_t y_bytes, size_t uv_bytes, int pitch_y, int pitch_uv, int w, int h)
      : VideoFrame(data, data + y_bytes + uv_bytes, data + y_bytes, pitch_y, pitch_uv, w, h),
        data_(data) {}
  uint8_t* data_;
};

}  // namespace

// Reads one parameter per round: "c[x]i*" gives an unnamed clip, then an int named x that repeats.
// An empty string gives no parameters.
std::vector<Param> ParseParams(const std::string& s) {
  std::vector<Param> out;
  size_t i = 0;
  while (i < s.size()) {
    Param p;
    if (s[i] == '[') {
      const size_t end = s.find(']', i);
      // "[]" is refused, since an empty name is what marks a positional-only parameter.
      if (end == std::string::npos || end == i + 1)
        throw ScriptError("Script error: bad parameter list \"" + s + "\"");
      p.name = s.substr(i + 1, end - i - 1);
      i = end + 1;
    }
    if (i >= s.size() || std::strchr("cifsb.", s[i]) == nullptr)
      throw ScriptError("Script error: bad parameter list \"" + s + "\"");
    p.type = s[i++];
    if (i < s.size() && (s[i] == '*' || s[i] == '+')) p.repeat = s[i++];
    out.push_back(std::move(p));
  }
  return out;
}

// Built-ins register first, so Call, which searches backwards, tries them after any plug-in's
// function of the same name.
ScriptEnvironment::ScriptEnvironment() {
  RegisterBuiltinFilters(*this);
}

ScriptEnvironment::~ScriptEnvironment() {
  // Clips made by plug-ins go before the plug-ins' code does.
  variables_.clear();
  // The table points into plug-in code, so it is emptied before dlclose. The saved strings are
  // members and outlast this body, so clips can still read them while being destroyed.
  functions_.clear();
  for (void* handle : plugins_) dlclose(handle);
}

// Text beyond 2047 characters is cut off. The exception keeps its own copy, so the local buffer
// may go.
void ScriptEnvironment::ThrowError(const char* format, ...) {
  char buffer[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  throw ScriptError(buffer);
}

// Adds a definition beside earlier ones of that name instead of replacing them; Call falls back on
// those when this one does not fit.
void ScriptEnvironment::AddFunction(const char* name, const char* params, ApplyFunc apply,
                                    void* user_data) {
  functions_[Lower(name)].push_back({name, ParseParams(params), apply, user_data});
}

bool ScriptEnvironment::FunctionExists(const char* name) {
  return functions_.count(Lower(name)) != 0;
}

AVSValue ScriptEnvironment::Invoke(const char* name, const AVSValue args,
                                   const char* const* arg_names) {
  std::vector<CallArg> call;
  // A value that is not an array counts as one argument: ArraySize gives 1 and the index operator
  // returns the value itself. A null name, or no name list, means positional.
  for (int i = 0; i < args.ArraySize(); ++i)
    call.push_back({arg_names && arg_names[i] ? arg_names[i] : "", args[i]});
  return Call(name, call);
}

PVideoFrame ScriptEnvironment::NewVideoFrame(const VideoInfo& vi, int align) {
  // The chroma planes are half as wide and half as high, so odd sizes have no exact layout.
  if (!vi.IsYV12() || vi.width <= 0 || vi.height <= 0 || vi.width % 2 || vi.height % 2)
    ThrowError("NewVideoFrame: only YV12 frames of even, positive size are supported");
  HostFrame* f = HostFrame::Make(vi.width, vi.height, align);
  if (f == nullptr) ThrowError("NewVideoFrame: out of memory");
  // A new frame starts with a count of 0; this pointer takes the first reference.
  return PVideoFrame(f);
}

// Copies row by row because the two pitches may differ. The widening to ptrdiff_t keeps y * pitch
// from overflowing an int on large pictures.
void ScriptEnvironment::BitBlt(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch,
                               int row_size, int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * dst_pitch,
                src + static_cast<ptrdiff_t>(y) * src_pitch, row_size);
}

// A deque leaves its elements in place as it grows at the end, so pointers handed out earlier stay
// valid. A negative length means up to the terminator.
const char* ScriptEnvironment::SaveString(const char* s, int length) {
  strings_.emplace_back(s, length < 0 ? std::strlen(s) : static_cast<size_t>(length));
  return strings_.back().c_str();
}

// Fits arguments to parameters from left to right, then places the named ones. With "c[a]i[b]s"
// and (clip, "x"), the clip goes to the first, a is skipped as "x" is no int, and b gets "x". A
// misfit returns false instead of throwing, so Call can try another definition.
bool ScriptEnvironment::Bind(const Function& f, const std::vector<CallArg>& args,
                             std::vector<AVSValue>& out,
                             std::deque<std::vector<AVSValue>>& arrays) {
  out.assign(f.params.size(), AVSValue());
  std::vector<bool> filled(f.params.size(), false);
  size_t positional = 0;  // the parser puts named arguments last
  while (positional < args.size() && args[positional].name.empty()) ++positional;
  size_t a = 0;
  for (size_t p = 0; p < f.params.size(); ++p) {
    const Param& param = f.params[p];
    if (param.repeat) {
      // The array value made below points into this vector, so `arrays` must not move it and must
      // live until the function has returned.
      std::vector<AVSValue>& items = arrays.emplace_back();
      while (a < positional && TypeFits(param.type, args[a].value))
        items.push_back(args[a++].value);
      if (param.repeat == '+' && items.empty()) return false;
      out[p] = AVSValue(items.data(), static_cast<int>(items.size()));
      filled[p] = true;
    } else if (a < positional && TypeFits(param.type, args[a].value)) {
      out[p] = args[a++].value;
      filled[p] = true;
    } else if (param.name.empty()) {
      // A named parameter may be skipped; it stays undefined, so the function's As... call yields
      // its default. An unnamed one is required.
      return false;
    }
  }
  if (a < positional) return false;  // a positional argument left over
  for (; a < args.size(); ++a) {
    if (args[a].name.empty()) return false;
    size_t p = 0;
    while (p < f.params.size() && strcasecmp(f.params[p].name.c_str(), args[a].name.c_str()) != 0)
      ++p;
    // Refuses an unknown name, a wrong type and a parameter already set by position or by an
    // earlier argument. Repeating parameters are marked filled above, so they can't be passed by
    // name.
    if (p == f.params.size() || filled[p] || !TypeFits(f.params[p].type, args[a].value))
      return false;
    out[p] = args[a].value;
    filled[p] = true;
  }
  return true;
}

// Tries each definition with the arguments as given, then with the clip in "last" put in front.
// For a function taking "ci", F(320) fails as written but fits as F(last, 320).
AVSValue ScriptEnvironment::Call(const std::string& name, const std::vector<CallArg>& args) {
  const auto it = functions_.find(Lower(name));
  if (it == functions_.end())
    throw ScriptError("Script error: there is no function named \"" + name + "\"");
  std::vector<CallArg> with_last;
  const auto last = variables_.find("last");
  // "last" is offered only when the call does not already start with a clip.
  if (last != variables_.end() && last->second.IsClip() &&
      (args.empty() || !args.front().value.IsClip())) {
    with_last.push_back({"", last->second});
    with_last.insert(with_last.end(), args.begin(), args.end());
  }
  // The latest definition wins, as a plug-in may replace a built-in.
  for (auto f = it->second.rbegin(); f != it->second.rend(); ++f) {
    for (const std::vector<CallArg>* candidate :
         {&args, const_cast<const std::vector<CallArg>*>(&with_last)}) {
      if (candidate == &with_last && with_last.empty()) continue;
      std::vector<AVSValue> bound;
      std::deque<std::vector<AVSValue>> arrays;
      if (!Bind(*f, *candidate, bound, arrays)) continue;
      // The function sees pointers into `bound` and `arrays`, which stay alive until it returns.
      return f->apply(AVSValue(bound.data(), static_cast<int>(bound.size())), f->user_data, this);
    }
  }
  throw ScriptError("Script error: Invalid arguments to function \"" + it->second.front().name +
                    "\"");
}

AVSValue ScriptEnvironment::Evaluate(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::kInt:
      return AVSValue(e.int_value);
    case Expr::Kind::kFloat:
      return AVSValue(e.float_value);
    case Expr::Kind::kBool:
      return AVSValue(e.bool_value);
    case Expr::Kind::kString:
      // The expression tree is gone once RunScript returns, but the value may live on in a
      // variable, so the text is saved.
      return AVSValue(SaveString(e.text.c_str(), static_cast<int>(e.text.size())));
    case Expr::Kind::kName: {
      const auto v = variables_.find(Lower(e.text));
      // A variable hides a function of the same name; otherwise a bare name calls the function
      // without arguments.
      if (v != variables_.end()) return v->second;
      if (FunctionExists(e.text.c_str())) return Call(e.text, {});
      throw ScriptError("I don't know what \"" + e.text + "\" means.");
    }
    case Expr::Kind::kCall:
      return EvaluateCall(e);
    case Expr::Kind::kNegate: {
      const AVSValue v = Evaluate(*e.args[0].value);
      if (v.IsInt()) return AVSValue(-v.AsInt());
      if (v.IsFloat()) return AVSValue(-v.AsFloat());
      throw ScriptError("Script error: \"-\" needs a number");
    }
    case Expr::Kind::kAdd:
    case Expr::Kind::kSubtract: {
      const AVSValue l = Evaluate(*e.args[0].value);
      const AVSValue r = Evaluate(*e.args[1].value);
      const bool add = e.kind == Expr::Kind::kAdd;
      // Two ints give an int. A mixed pair falls to the next case, as IsFloat accepts ints: 1 +
      // 0.5 is 1.5.
      if (l.IsInt() && r.IsInt())
        return AVSValue(add ? l.AsInt() + r.AsInt() : l.AsInt() - r.AsInt());
      if (l.IsFloat() && r.IsFloat())
        return AVSValue(add ? l.AsFloat() + r.AsFloat() : l.AsFloat() - r.AsFloat());
      if (add && l.IsString() && r.IsString()) {
        const std::string s = std::string(l.AsString()) + r.AsString();
        return AVSValue(SaveString(s.c_str(), static_cast<int>(s.size())));
      }
      throw ScriptError(std::string("Script error: operands of \"") + (add ? "+" : "-") +
                        "\" do not fit");
    }
  }
  throw ScriptError("Script error: unknown expression");
}

// Arguments are evaluated from left to right before the function is looked up, so an error inside
// an argument is reported first.
AVSValue ScriptEnvironment::EvaluateCall(const Expr& e) {
  std::vector<CallArg> args;
  for (const Arg& a : e.args) args.push_back({a.name, Evaluate(*a.value)});
  return Call(e.text, args);
}

// Parses the whole text before running anything, so a syntax error leaves the variables untouched.
// The result is the returned value, else the final expression's value, else "last", else
// undefined.
AVSValue ScriptEnvironment::RunScript(const std::string& text, const std::string& file) {
  files_.push_back(file);
  // Pops the file name on every way out, exceptions included.
  struct Pop {
    std::vector<std::string>& f;
    ~Pop() { f.pop_back(); }
  } pop{files_};
  int line = 0;
  AVSValue tail;  // the value of a script that ends with an expression
  try {
    const std::vector<Statement> statements = ParseScript(text);
    for (const Statement& st : statements) {
      line = st.line;
      AVSValue v = Evaluate(*st.value);
      switch (st.kind) {
        case Statement::Kind::kReturn:
          return v;
        case Statement::Kind::kAssign:
          variables_[Lower(st.variable)] = v;
          // A script ending in an assignment has no tail value, so it yields "last".
          tail = AVSValue();
          break;
        case Statement::Kind::kExpression:
          // Only a clip updates "last"; a bare number or string leaves it as it was.
          if (v.IsClip()) variables_["last"] = v;
          tail = v;
          break;
      }
    }
  } catch (ScriptError& error) {
    // An inner script has already added its own location, so the error passes on unchanged.
    if (error.located) throw;
    // A syntax error brings its own line, as no statement has run yet; other errors carry 0 and
    // take the current statement's line.
    ScriptError located(std::string(error.what()) + "\n(" + file + ", line " +
                            std::to_string(error.line ? error.line : line) + ")",
                        error.line ? error.line : line);
    located.located = true;
    throw located;
  }
  if (tail.Defined()) return tail;
  const auto last = variables_.find("last");
  return last != variables_.end() ? last->second : AVSValue();
}

AVSValue ScriptEnvironment::Import(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScriptError("Import: couldn't open \"" + path + "\"");
  std::ostringstream text;
  text << in.rdbuf();
  return RunScript(text.str(), path);
}

void ScriptEnvironment::LoadPlugin(const std::string& path) {
  // RTLD_NOW makes unresolved symbols fail here rather than in a later call; RTLD_LOCAL keeps one
  // plug-in's symbols out of the others' lookups.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw ScriptError("LoadPlugin: unable to load \"" + path + "\"" +
                      (why ? std::string(": ") + why : std::string()));
  }
  using Init = const char* (*)(IScriptEnvironment*);
  auto init = reinterpret_cast<Init>(dlsym(handle, "AvisynthPluginInit2"));
  if (init == nullptr) {
    dlclose(handle);
    throw ScriptError("LoadPlugin: \"" + path + "\" is not an AviSynth 2.5 plugin");
  }
  // Recorded before init runs: should init throw halfway, functions it has registered still point
  // into a loaded library.
  plugins_.push_back(handle);
  init(this);
}

}  // namespace avs
