// The script environment: the function table (built-in filters and what plug-ins add),
// case-insensitive variables, plug-in loading and the interpreter for Import.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "avisynth/include/avisynth_plugin.h"
#include "avisynth/script_parser.h"

namespace avs {

inline constexpr double kVersionNumber = 2.60;

// One parameter of a function's type string.
struct Param {
  std::string name;  // "" for a positional-only parameter
  char type = '.';   // c i f s b .
  char repeat = 0;   // 0, '*' or '+'
};
// Throws ScriptError for a malformed type string.
std::vector<Param> ParseParams(const std::string& params);

struct CallArg {
  std::string name;  // "" positional
  AVSValue value;
};

class ScriptEnvironment : public IScriptEnvironment {
 public:
  ScriptEnvironment();
  ~ScriptEnvironment() override;

  [[noreturn]] void ThrowError(const char* format, ...) override
      __attribute__((format(printf, 2, 3)));
  void AddFunction(const char* name, const char* params, ApplyFunc apply, void* user_data) override;
  bool FunctionExists(const char* name) override;
  AVSValue Invoke(const char* name, const AVSValue args, const char* const* arg_names) override;
  PVideoFrame NewVideoFrame(const VideoInfo& vi, int align) override;
  void BitBlt(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, int row_size,
              int height) override;
  const char* SaveString(const char* s, int length) override;

  // Calls a function with already evaluated arguments; throws ScriptError.
  AVSValue Call(const std::string& name, const std::vector<CallArg>& args);
  // Runs a script text; `file` names it in error messages. Returns its value.
  AVSValue RunScript(const std::string& text, const std::string& file);
  AVSValue Import(const std::string& path);
  void LoadPlugin(const std::string& path);

 private:
  struct Function {
    std::string name;
    std::vector<Param> params;
    ApplyFunc apply;
    void* user_data;
  };
  bool Bind(const Function& f, const std::vector<CallArg>& args, std::vector<AVSValue>& out,
            std::deque<std::vector<AVSValue>>& arrays);
  AVSValue Evaluate(const Expr& e);
  AVSValue EvaluateCall(const Expr& e);

  std::map<std::string, std::vector<Function>> functions_;  // key: lower-case name
  std::map<std::string, AVSValue> variables_;               // key: lower-case name
  std::deque<std::string> strings_;
  std::vector<void*> plugins_;
  std::vector<std::string> files_;  // the scripts being run, innermost last
};

void RegisterBuiltinFilters(ScriptEnvironment& env);

}  // namespace avs
