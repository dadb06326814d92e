// The script language the host runs: statements (assignment, return, bare expression) of
// literals, variables, function calls with positional and named arguments, and method calls
// (`clip.Func(...)` is `Func(clip, ...)`). Anything else is a syntax error naming its line.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace avs {

// A script error; `line` 0 when not tied to a line of a script.
struct ScriptError : std::runtime_error {
  explicit ScriptError(const std::string& message, int at_line = 0)
      : std::runtime_error(message), line(at_line) {}
  int line;
  bool located = false;  // the "(file, line N)" suffix is already there
};

struct Expr;
struct Arg {
  std::string name;  // empty for a positional argument
  std::unique_ptr<Expr> value;
};

struct Expr {
  enum class Kind { kInt, kFloat, kString, kBool, kName, kCall, kNegate, kAdd, kSubtract };
  Kind kind = Kind::kInt;
  int line = 0;
  int int_value = 0;
  double float_value = 0;
  bool bool_value = false;
  std::string text;  // string literal, variable or function name
  // kCall: the arguments, a method call's object first; kNegate/kAdd/kSubtract: operands.
  std::vector<Arg> args;
};

struct Statement {
  enum class Kind { kAssign, kExpression, kReturn };
  Kind kind = Kind::kExpression;
  int line = 0;
  std::string variable;
  std::unique_ptr<Expr> value;
};

// Throws ScriptError with the offending line.
std::vector<Statement> ParseScript(const std::string& text);

}  // namespace avs
