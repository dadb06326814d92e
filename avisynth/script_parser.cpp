/*
 * Turns script text into a list of statements in two passes. Tokenize cuts the whole text into
 * tokens that carry their line, then Parser walks them by recursive descent: Expression handles
 * sums, Unary the minus sign, Postfix the dots and Primary single values, each calling the next
 * tighter one. They share the position pos_, which each method leaves just past what it has read.
 * The first error throws, so no partial list comes back.
 */
#include "avisynth/script_parser.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace avs {
namespace {

// A string's text comes without its quotes. Line ends are tokens because they end statements.
struct Token {
  enum class Kind { kName, kInt, kFloat, kString, kPunct, kNewline, kEnd };
  Kind kind = Kind::kEnd;
  std::string text;
  int line = 1;
};

[[noreturn]] void SyntaxError(const std::string& what, int line) {
  throw ScriptError("Script error: " + what, line);
}

std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  // Stamps the token with the current line, so a newline token must be pushed before the count
  // goes up.
  auto push = [&](Token::Kind k, std::string text) { out.push_back({k, std::move(text), line}); };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      push(Token::Kind::kNewline, "\n");
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      if (end == std::string::npos) SyntaxError("unterminated comment", line);
      // Line ends inside a comment are counted but give no token, so a statement can continue
      // after a comment that spans lines.
      for (size_t k = i; k < end; ++k) line += s[k] == '\n';
      i = end + 2;
    } else if (c == '"') {
      // There are no escapes: the next quote ends the string, which must lie on one line.
      const size_t end = s.find('"', i + 1);
      if (end == std::string::npos) SyntaxError("unterminated string", line);
      std::string text = s.substr(i + 1, end - i - 1);
      if (text.find('\n') != std::string::npos) SyntaxError("unterminated string", line);
      push(Token::Kind::kString, std::move(text));
      i = end + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      bool is_float = false;
      // A dot belongs to the number only if a digit follows: "1.5" is one float, while "2.Foo" is
      // an int, a dot and a name, which parses as a method call.
      if (j + 1 < s.size() && s[j] == '.' && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
        is_float = true;
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      push(is_float ? Token::Kind::kFloat : Token::Kind::kInt, s.substr(i, j - i));
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      push(Token::Kind::kName, s.substr(i, j - i));
      i = j;
    } else if (std::string_view("(),.=+-").find(c) != std::string_view::npos) {
      push(Token::Kind::kPunct, std::string(1, c));
      ++i;
    } else {
      SyntaxError(std::string("invalid character \"") + c + "\"", line);
    }
  }
  // Peek relies on this final token; its line serves errors at the end of the script.
  push(Token::Kind::kEnd, "");
  return out;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  // Skips blank lines and demands a line end or the script's end after each statement, so "a b" on
  // one line is an error.
  std::vector<Statement> Script() {
    std::vector<Statement> out;
    for (;;) {
      while (Peek().kind == Token::Kind::kNewline) ++pos_;
      if (Peek().kind == Token::Kind::kEnd) return out;
      out.push_back(OneStatement());
      if (Peek().kind != Token::Kind::kNewline && Peek().kind != Token::Kind::kEnd)
        SyntaxError("expected end of line after the statement, found \"" + Peek().text + "\"",
                    Peek().line);
    }
  }

 private:
  // Looking past the end gives the kEnd token again, so callers need no bounds check.
  const Token& Peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  bool IsPunct(const char* p, size_t ahead = 0) const {
    return Peek(ahead).kind == Token::Kind::kPunct && Peek(ahead).text == p;
  }
  void Expect(const char* p) {
    if (!IsPunct(p)) {
      const std::string found = Peek().kind == Token::Kind::kNewline ? "end of line"
                                : Peek().kind == Token::Kind::kEnd   ? "end of script"
                                                                     : "\"" + Peek().text + "\"";
      SyntaxError(std::string("expected \"") + p + "\", found " + found, Peek().line);
    }
    ++pos_;
  }

  // One token of look-ahead tells "x = 1" from an expression starting with x. "return" is tested
  // first, in any case, and needs a value after it.
  Statement OneStatement() {
    Statement st;
    st.line = Peek().line;
    if (Peek().kind == Token::Kind::kName && strcasecmp(Peek().text.c_str(), "return") == 0) {
      ++pos_;
      st.kind = Statement::Kind::kReturn;
      st.value = Expression();
    } else if (Peek().kind == Token::Kind::kName && IsPunct("=", 1)) {
      st.kind = Statement::Kind::kAssign;
      st.variable = Peek().text;
      pos_ += 2;
      st.value = Expression();
    } else {
      st.value = Expression();
    }
    return st;
  }

  // Each round makes the tree so far the left operand of a new node, so operators group from the
  // left: 10 - 3 - 2 is (10 - 3) - 2, which is 5.
  std::unique_ptr<Expr> Expression() {
    std::unique_ptr<Expr> left = Unary();
    while (IsPunct("+") || IsPunct("-")) {
      auto e = std::make_unique<Expr>();
      e->kind = IsPunct("+") ? Expr::Kind::kAdd : Expr::Kind::kSubtract;
      e->line = Peek().line;
      ++pos_;
      e->args.push_back({"", std::move(left)});
      e->args.push_back({"", Unary()});
      left = std::move(e);
    }
    return left;
  }

  // Binds looser than the dot: -a.F() negates the result of F(a). It calls itself, so repeated
  // signs nest.
  std::unique_ptr<Expr> Unary() {
    if (IsPunct("-")) {
      auto e = std::make_unique<Expr>();
      e->kind = Expr::Kind::kNegate;
      e->line = Peek().line;
      ++pos_;
      e->args.push_back({"", Unary()});
      return e;
    }
    return Postfix();
  }

  // Wraps the value read so far in one call per dot: a.F(1).G becomes G(F(a, 1)). The parentheses
  // may be left out.
  std::unique_ptr<Expr> Postfix() {
    std::unique_ptr<Expr> e = Primary();
    while (IsPunct(".")) {
      ++pos_;
      if (Peek().kind != Token::Kind::kName)
        SyntaxError("expected a function name after \".\"", Peek().line);
      auto call = std::make_unique<Expr>();
      call->kind = Expr::Kind::kCall;
      call->line = Peek().line;
      call->text = Peek().text;
      ++pos_;
      // The object goes in before Arguments appends the rest, which makes it the first argument.
      call->args.push_back({"", std::move(e)});
      if (IsPunct("(")) Arguments(*call);
      e = std::move(call);
    }
    return e;
  }

  std::unique_ptr<Expr> Primary() {
    // The reference stays good after pos_ moves on, as the token list does not change during
    // parsing.
    const Token& tok = Peek();
    auto e = std::make_unique<Expr>();
    e->line = tok.line;
    switch (tok.kind) {
      case Token::Kind::kInt: {
        errno = 0;
        const long long v = std::strtoll(tok.text.c_str(), nullptr, 10);
        // The minus sign is a separate token, so a literal runs from 0 to 2147483647; -2147483648
        // is refused because its digits alone are too large. errno catches what does not fit a
        // long long either.
        if (errno != 0 || v > INT32_MAX) SyntaxError("number too large: " + tok.text, tok.line);
        e->kind = Expr::Kind::kInt;
        e->int_value = static_cast<int>(v);
        ++pos_;
        return e;
      }
      case Token::Kind::kFloat:
        e->kind = Expr::Kind::kFloat;
        e->float_value = std::strtod(tok.text.c_str(), nullptr);
        ++pos_;
        return e;
      case Token::Kind::kString:
        e->kind = Expr::Kind::kString;
        e->text = tok.text;
        ++pos_;
        return e;
      case Token::Kind::kName:
        ++pos_;
        // Checked before names, so true and false never reach variable lookup.
        if (strcasecmp(tok.text.c_str(), "true") == 0 ||
            strcasecmp(tok.text.c_str(), "false") == 0) {
          e->kind = Expr::Kind::kBool;
          e->bool_value = strcasecmp(tok.text.c_str(), "true") == 0;
          return e;
        }
        e->text = tok.text;
        // Whether a bare name is a variable or a function is left to evaluation.
        e->kind = Expr::Kind::kName;
        if (IsPunct("(")) {
          e->kind = Expr::Kind::kCall;
          Arguments(*e);
        }
        return e;
      case Token::Kind::kPunct:
        if (tok.text == "(") {
          ++pos_;
          // Parentheses add no node of their own; the inner expression takes the place of `e`.
          e = Expression();
          Expect(")");
          return e;
        }
        break;
      default:
        break;
    }
    const std::string found = tok.kind == Token::Kind::kNewline ? "end of line"
                              : tok.kind == Token::Kind::kEnd   ? "end of script"
                                                                : "\"" + tok.text + "\"";
    // Tokens that can't start a value end up here. SyntaxError does not return, so no result is
    // needed.
    SyntaxError("expected a value, found " + found, tok.line);
  }

  // Appends to call.args, which may already hold a method call's object. Line ends are not
  // skipped, so a list broken across lines is an error.
  void Arguments(Expr& call) {
    Expect("(");
    if (IsPunct(")")) {
      ++pos_;
      return;
    }
    // Once a named argument is seen, the rest must be named too; Bind counts on positional ones
    // coming first.
    bool named_seen = false;
    for (;;) {
      Arg a;
      if (Peek().kind == Token::Kind::kName && IsPunct("=", 1)) {
        a.name = Peek().text;
        pos_ += 2;
        named_seen = true;
      } else if (named_seen) {
        SyntaxError("a positional argument after a named one in \"" + call.text + "\"",
                    Peek().line);
      }
      a.value = Expression();
      call.args.push_back(std::move(a));
      if (IsPunct(",")) {
        ++pos_;
        // Another argument must follow the comma, so "F(1,)" fails in Expression at the closing
        // parenthesis.
        continue;
      }
      Expect(")");
      return;
    }
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
};

}  // namespace

// A text with only blank lines and comments gives an empty list.
std::vector<Statement> ParseScript(const std::string& text) {
  return Parser(Tokenize(text)).Script();
}

}  // namespace avs
