/*
 * Turns template source into the node tree of a ParsedTemplate in two passes. The Lexer cuts the
 * normalised source into a flat token list that ends in eof, applying the "-" whitespace marks and
 * tracking line numbers on the way. The Parser then walks that list by recursive descent, one
 * method per precedence level, and never goes back to the source. Constructs outside the supported
 * subset are refused during parsing with a ValueError that names the template and line, so nothing
 * is evaluated here. Both passes must keep line counts true, since the error messages depend on
 * them.
 */
#include "vennelcore/report/render/template_parser.h"

#include <cctype>
#include <cstdlib>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/report/render/messages.h"

namespace vennelcore::report::render {

namespace {

using core::Value;

// Keywords have no type of their own: "if", "and" and "none" arrive as name, and the parser
// decides by position. Brackets, commas and dots are op tokens along with the comparison signs.
enum class Tok { data, var_begin, var_end, block_begin, block_end, name, string, number, op, eof };

// The value is filled for string and number tokens only. The line is where the token starts, even
// for a string that spans several lines.
struct Token {
  Tok type;
  std::string text;
  Value value;
  int line;
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string rstrip(std::string s) {
  while (!s.empty() && is_space(s.back())) s.pop_back();
  return s;
}

int count_lines(std::string_view s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Line ends become "\n" and one trailing line end goes, as Jinja2's lexer
// does without keep_trailing_newline.
std::string normalise(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r') {
      out.push_back('\n');
      // The "\n" of a "\r\n" pair is skipped because the "\r" has already produced it; a lone "\r"
      // also becomes one line end.
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
    } else {
      out.push_back(source[i]);
    }
  }
  // Just one line end goes: "x\n\n" becomes "x\n".
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Alternates between plain text and tags, with pos_ and line_ advancing together. run() moves the
// token list out, so an object serves for one run. The name is held by reference and must outlive
// the lexer.
class Lexer {
 public:
  Lexer(std::string source, const std::string& name) : src_(std::move(source)), name_(name) {}

  std::vector<Token> run() {
    // Carries the "-" of a closing tag over to the text that follows it, which is only cut on the
    // next pass of the loop.
    bool lstrip_next = false;
    while (pos_ < src_.size()) {
      const std::size_t start = find_tag(pos_);
      std::string data = src_.substr(pos_, start == std::string::npos ? std::string::npos : start - pos_);
      if (lstrip_next) {
        std::size_t k = 0;
        while (k < data.size() && is_space(data[k])) ++k;
        // Stripped line ends still count, or the tokens after them would report lines that are too
        // low.
        line_ += count_lines(std::string_view(data).substr(0, k));
        data.erase(0, k);
        lstrip_next = false;
      }
      if (start == std::string::npos) {
        emit_data(data);
        pos_ = src_.size();
        break;
      }
      // The mark has to touch the opener: "{{- x" strips the text before it, "{{ -x" does not.
      const bool strip_before = start + 2 < src_.size() && src_[start + 2] == '-';
      const int data_lines = count_lines(data);
      if (strip_before) data = rstrip(std::move(data));
      emit_data(data);
      // emit_data counted only the line ends left after stripping. For "a\n\n" before "{%-",
      // data_lines is 2 and the stripped text has 0, so 2 are added here.
      line_ += data_lines - count_lines(data);
      pos_ = start + 2 + (strip_before ? 1 : 0);
      const char kind = src_[start + 1];
      if (kind == '#') {
        lstrip_next = comment();
      } else {
        lstrip_next = tag(kind == '{');
      }
    }
    out_.push_back({Tok::eof, "", {}, line_});
    return std::move(out_);
  }

 private:
  // A brace that is not followed by "{", "%" or "#" remains ordinary text.
  std::size_t find_tag(std::size_t from) const {
    for (std::size_t i = from; i + 1 < src_.size(); ++i) {
      if (src_[i] == '{' && (src_[i + 1] == '{' || src_[i + 1] == '%' || src_[i + 1] == '#')) return i;
    }
    return std::string::npos;
  }

  void emit_data(const std::string& data) {
    if (data.empty()) return;
    // The token takes the line before the text's own line ends are added, so it points to where
    // the text begins.
    out_.push_back({Tok::data, data, {}, line_});
    line_ += count_lines(data);
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw ValueError(core::pyformat(msg::kSyntaxError, what, name_, line_));
  }

  // Returns whether the comment ends in "-#}".
  bool comment() {
    // Comments do not nest; the first "#}" ends one, and nothing in between becomes a token.
    const std::size_t end = src_.find("#}", pos_);
    if (end == std::string::npos) fail("missing end of comment tag");
    // In "{#-#}" the dash has already been consumed as the opening mark, so end equals pos_ and
    // the text after the comment is not stripped.
    const bool strip = end > pos_ && src_[end - 1] == '-';
    line_ += count_lines(std::string_view(src_).substr(pos_, end - pos_));
    pos_ = end + 2;
    return strip;
  }

  // The tokens of one `{{ }}` or `{% %}` tag; returns whether it ends in "-".
  bool tag(bool is_var) {
    out_.push_back({is_var ? Tok::var_begin : Tok::block_begin, "", {}, line_});
    const char closer = is_var ? '}' : '%';
    // Depth of open dict braces. In "{{ {'a': 1}}}" the first "}" closes the dict because the
    // depth is 1, and the remaining "}}" then ends the tag.
    int braces = 0;
    for (;;) {
      if (pos_ >= src_.size()) fail(is_var ? "missing end of print tag" : "missing end of block tag");
      const char c = src_[pos_];
      if (is_space(c)) {
        line_ += c == '\n';
        ++pos_;
        continue;
      }
      if (braces == 0) {
        // Tested before operators, so a "-" counts as a strip mark only when the full closer
        // follows it directly; elsewhere it is a minus sign.
        if (c == '-' && pos_ + 2 < src_.size() + 0 && src_[pos_ + 1] == closer && src_[pos_ + 2] == '}') {
          pos_ += 3;
          out_.push_back({is_var ? Tok::var_end : Tok::block_end, "", {}, line_});
          return true;
        }
        if (c == closer && pos_ + 1 < src_.size() && src_[pos_ + 1] == '}') {
          pos_ += 2;
          out_.push_back({is_var ? Tok::var_end : Tok::block_end, "", {}, line_});
          return false;
        }
      }
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        std::size_t e = pos_;
        while (e < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[e])) || src_[e] == '_')) ++e;
        out_.push_back({Tok::name, src_.substr(pos_, e - pos_), {}, line_});
        pos_ = e;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        number();
      } else if (c == '\'' || c == '"') {
        string(c);
      } else {
        static const char* const kTwo[] = {"==", "!=", "<=", ">=", "//", "**"};
        std::string op(1, c);
        // A two-character operator wins over its first character, so "<=" is one token and not "<"
        // followed by "=". At the very end of the source the comparison sees a shorter piece and
        // does not match.
        for (const char* t : kTwo) {
          if (src_.compare(pos_, 2, t) == 0) op = t;
        }
        if (op == "{") ++braces;
        if (op == "}") --braces;
        // A "!" gets through only as part of "!=". Arithmetic signs are accepted here so that the
        // parser can refuse them by name.
        if (op.size() == 1 && std::string_view("+-*/%~.,:|()[]{}<>=").find(c) == std::string_view::npos)
          fail("unexpected character '" + op + "'");
        out_.push_back({Tok::op, op, {}, line_});
        pos_ += op.size();
      }
    }
  }

  void number() {
    std::size_t e = pos_;
    bool real = false;
    while (e < src_.size() && std::isdigit(static_cast<unsigned char>(src_[e]))) ++e;
    // The dot belongs to the number only if a digit follows, so "1.x" yields the number 1, a dot
    // and a name.
    if (e + 1 < src_.size() && src_[e] == '.' && std::isdigit(static_cast<unsigned char>(src_[e + 1]))) {
      real = true;
      ++e;
      while (e < src_.size() && std::isdigit(static_cast<unsigned char>(src_[e]))) ++e;
    }
    // An exponent needs at least one digit: "2e3" is the real number 2000.0, whereas "2e" is the
    // integer 2 followed by the name "e".
    if (e < src_.size() && (src_[e] == 'e' || src_[e] == 'E')) {
      std::size_t k = e + 1;
      if (k < src_.size() && (src_[k] == '+' || src_[k] == '-')) ++k;
      if (k < src_.size() && std::isdigit(static_cast<unsigned char>(src_[k]))) {
        real = true;
        e = k;
        while (e < src_.size() && std::isdigit(static_cast<unsigned char>(src_[e]))) ++e;
      }
    }
    const std::string text = src_.substr(pos_, e - pos_);
    Value v =
        real ? Value(std::strtod(text.c_str(), nullptr)) : Value(static_cast<std::int64_t>(std::stoll(text)));
    out_.push_back({Tok::number, text, v, line_});
    pos_ = e;
  }

  void string(char quote) {
    std::string s;
    std::size_t i = pos_ + 1;
    for (;; ++i) {
      if (i >= src_.size()) fail("unterminated string");
      const char c = src_[i];
      if (c == quote) break;
      // The escaped character is consumed together with its backslash, so an escaped quote cannot
      // end the string.
      if (c == '\\' && i + 1 < src_.size()) {
        const char n = src_[++i];
        switch (n) {
          case 'n':
            s.push_back('\n');
            break;
          case 't':
            s.push_back('\t');
            break;
          case 'r':
            s.push_back('\r');
            break;
          case '\\':
            s.push_back('\\');
            break;
          case '\'':
            s.push_back('\'');
            break;
          case '"':
            s.push_back('"');
            break;
          default:
            // An unknown escape keeps its backslash: "\d" remains two characters.
            s.push_back('\\');
            s.push_back(n);
            break;
        }
        continue;
      }
      s.push_back(c);
    }
    out_.push_back({Tok::string, s, Value(s), line_});
    // Counted from the raw source after the token is pushed, so the token keeps its opening line
    // while the following ones move on. An escaped "\n" adds no line.
    line_ += count_lines(std::string_view(src_).substr(pos_, i - pos_));
    pos_ = i + 1;
  }

  std::string src_;
  const std::string& name_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::vector<Token> out_;
};

// Filter names the parser accepts; filters() refuses others while parsing, even in a branch that
// would never be rendered.
const std::set<std::string, std::less<>> kFilters = {"length", "default", "round",
                                                     "join",   "replace", "string"};

// Keeps one cursor, i_, into a token list that is not changed after construction, so references to
// tokens stay valid while the cursor moves. Binding gets tighter from or_expr through and_expr,
// not_expr and compare to unary, which handles postfix forms and filters. The target supplies the
// name for errors and collects the include names.
class Parser {
 public:
  Parser(std::vector<Token> tokens, ParsedTemplate& out) : t_(std::move(tokens)), out_(out) {}

  // Reads nodes until a block tag whose keyword is in ends, and leaves the cursor on that tag's
  // opener so the caller can see which keyword stopped it. With no ends, as at the top level, it
  // runs to eof, and a stray "{% endif %}" reaches statement() and is refused there.
  std::vector<Node> body(const std::set<std::string>& ends) {
    std::vector<Node> nodes;
    for (;;) {
      const Token& tok = peek();
      if (tok.type == Tok::eof) {
        if (!ends.empty()) syntax("unexpected end of template, expected '" + *ends.begin() + "'");
        return nodes;
      }
      if (tok.type == Tok::data) {
        Node n;
        n.kind = NodeKind::text;
        n.line = tok.line;
        n.text = tok.text;
        nodes.push_back(std::move(n));
        ++i_;
      } else if (tok.type == Tok::var_begin) {
        ++i_;
        Node n;
        n.kind = NodeKind::output;
        n.line = tok.line;
        n.expr = expression();
        expect(Tok::var_end, "end of print tag");
        nodes.push_back(std::move(n));
      } else if (tok.type == Tok::block_begin) {
        // The token after an opener exists because the list closes with eof.
        const Token& kw = t_.at(i_ + 1);
        if (kw.type == Tok::name && ends.count(kw.text)) return nodes;
        ++i_;
        nodes.push_back(statement());
      } else {
        syntax("unexpected token");
      }
    }
  }

 private:
  // Looking past the end yields the final eof token, so lookahead needs no bounds check of its
  // own.
  const Token& peek(std::size_t k = 0) const { return t_.at(std::min(i_ + k, t_.size() - 1)); }
  const Token& next() { return t_.at(i_++); }
  bool at_op(std::string_view op) const { return peek().type == Tok::op && peek().text == op; }
  bool at_name(std::string_view n) const { return peek().type == Tok::name && peek().text == n; }

  [[noreturn]] void syntax(const std::string& what) const {
    throw ValueError(core::pyformat(msg::kSyntaxError, what, out_.name, peek().line));
  }
  [[noreturn]] void unsupported(const std::string& what, int line) const {
    throw ValueError(core::pyformat(msg::kUnsupportedConstruct, what, out_.name, line));
  }
  void expect(Tok type, const std::string& what) {
    if (peek().type != type) syntax("expected " + what);
    ++i_;
  }
  void expect_op(std::string_view op) {
    if (!at_op(op)) syntax("expected '" + std::string(op) + "'");
    ++i_;
  }
  std::string expect_name() {
    if (peek().type != Tok::name) syntax("expected a name");
    return next().text;
  }
  // The caller must already have stepped over the block opener; this takes the keyword and the
  // closer.
  void end_tag(std::string_view what) {
    const Token& kw = next();  // the keyword of the closing tag
    if (kw.type != Tok::name || kw.text != what) syntax("expected '" + std::string(what) + "'");
    expect(Tok::block_end, "end of block tag");
  }

  // Starts at the keyword, after the block opener. For "if" and "for" it recurses through body()
  // and also consumes the closing tag, so the cursor ends up behind the whole construct.
  Node statement() {
    const Token kw = peek();
    if (kw.type != Tok::name) syntax("expected a statement name");
    ++i_;
    Node n;
    n.line = kw.line;
    if (kw.text == "if") {
      n.kind = NodeKind::if_;
      ExprPtr cond = expression();
      expect(Tok::block_end, "end of block tag");
      for (;;) {
        std::vector<Node> b = body({"elif", "else", "endif"});
        // Moving cond leaves it null; only the "elif" case below goes round again, and it assigns
        // a new condition first.
        n.branches.emplace_back(std::move(cond), std::move(b));
        ++i_;  // block_begin
        const std::string k = next().text;
        if (k == "elif") {
          cond = expression();
          expect(Tok::block_end, "end of block tag");
        } else if (k == "else") {
          expect(Tok::block_end, "end of block tag");
          // Only "endif" may end this body, so a second "else" or a late "elif" is refused as an
          // unsupported statement.
          std::vector<Node> e = body({"endif"});
          n.branches.emplace_back(nullptr, std::move(e));
          ++i_;
          end_tag("endif");
          return n;
        } else {
          expect(Tok::block_end, "end of block tag");
          return n;
        }
      }
    }
    if (kw.text == "for") {
      n.kind = NodeKind::for_;
      // "for (k, v) in m" and "for k, v in m" give the same two targets.
      const bool paren = at_op("(");
      if (paren) ++i_;
      n.targets.push_back(expect_name());
      while (at_op(",")) {
        ++i_;
        n.targets.push_back(expect_name());
      }
      if (paren) expect_op(")");
      if (!at_name("in")) syntax("expected 'in'");
      ++i_;
      // Calls or_expr instead of expression so that a trailing "if" is reported as a loop filter
      // and not as an inline condition.
      n.expr = or_expr();
      if (at_name("if")) unsupported("'for ... if'", peek().line);
      if (at_name("recursive")) unsupported("'for ... recursive'", peek().line);
      expect(Tok::block_end, "end of block tag");
      // "else" is listed as an end only so that a loop's else branch can be recognised and refused
      // by name below.
      n.body = body({"endfor", "else"});
      if (peek(1).text == "else") unsupported("'{% for %}...{% else %}'", peek().line);
      ++i_;
      end_tag("endfor");
      return n;
    }
    if (kw.text == "set") {
      n.kind = NodeKind::set;
      n.targets.push_back(expect_name());
      while (at_op(",")) {
        ++i_;
        n.targets.push_back(expect_name());
      }
      // A closer or a "|" where "=" belongs marks the block form of set, which gets its own
      // message before the general "expected '='".
      if (peek().type == Tok::block_end) unsupported("'{% set %}...{% endset %}'", kw.line);
      if (at_op("|")) unsupported("'{% set %}...{% endset %}'", kw.line);
      expect_op("=");
      n.expr = expression();
      expect(Tok::block_end, "end of block tag");
      return n;
    }
    if (kw.text == "include") {
      n.kind = NodeKind::include;
      // Just one string literal directly before the closer is accepted. For "include 'a' ignore
      // missing" the message quotes "ignore", the token after the name.
      if (peek().type != Tok::string || peek(1).type != Tok::block_end) {
        if (peek().type == Tok::string) unsupported("'include ... " + peek(1).text + "'", kw.line);
        unsupported("'include' of a computed name", kw.line);
      }
      n.text = next().text;
      // Names are collected as they are met, including those inside branches and loops, and
      // repeated ones are kept.
      out_.includes.push_back(n.text);
      expect(Tok::block_end, "end of block tag");
      return n;
    }
    unsupported("'{% " + kw.text + " %}'", kw.line);
  }

  ExprPtr make(ExprKind k, int line) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->line = line;
    return e;
  }

  // Entry point for a full expression. It adds nothing to or_expr but the refusal of an inline "a
  // if b else c".
  ExprPtr expression() {
    ExprPtr e = or_expr();
    if (at_name("if")) unsupported("'... if ... else ...'", peek().line);
    return e;
  }

  // Builds to the left: "a or b or c" becomes or_(or_(a, b), c). and_expr works the same way one
  // level tighter, so "a or b and c" groups b with c.
  ExprPtr or_expr() {
    ExprPtr l = and_expr();
    while (at_name("or")) {
      const int line = next().line;
      ExprPtr e = make(ExprKind::or_, line);
      e->args.push_back(std::move(l));
      e->args.push_back(and_expr());
      l = std::move(e);
    }
    return l;
  }

  ExprPtr and_expr() {
    ExprPtr l = not_expr();
    while (at_name("and")) {
      const int line = next().line;
      ExprPtr e = make(ExprKind::and_, line);
      e->args.push_back(std::move(l));
      e->args.push_back(not_expr());
      l = std::move(e);
    }
    return l;
  }

  // "not" binds looser than a comparison, so "not a == b" negates the whole comparison. The
  // recursion allows "not not a".
  ExprPtr not_expr() {
    if (at_name("not")) {
      const int line = next().line;
      ExprPtr e = make(ExprKind::not_, line);
      e->args.push_back(not_expr());
      return e;
    }
    return compare();
  }

  ExprPtr compare() {
    ExprPtr l = unary();
    static const std::set<std::string, std::less<>> kOps = {"==", "!=", "<", ">", "<=", ">="};
    std::string op;
    if (peek().type == Tok::op && kOps.count(peek().text)) {
      op = peek().text;
      ++i_;
    } else if (at_name("in")) {
      op = "in";
      ++i_;
    } else if (at_name("not") && peek(1).type == Tok::name && peek(1).text == "in") {
      op = "not in";
      i_ += 2;
    } else {
      return l;
    }
    // The line is read from the left operand before that operand is moved into the new node.
    ExprPtr e = make(ExprKind::compare, l->line);
    e->text = op;
    e->args.push_back(std::move(l));
    e->args.push_back(unary());
    // "a < b < c" is refused here rather than being parsed as a comparison with the result of the
    // first one.
    if ((peek().type == Tok::op && kOps.count(peek().text)) || at_name("in"))
      unsupported("a chained comparison", peek().line);
    return e;
  }

  ExprPtr unary() {
    if (peek().type == Tok::op) {
      const std::string& op = peek().text;
      // A minus is folded into the number after it, giving a literal -3 for "-3". The filters are
      // applied afterwards, so "-1.5|round" rounds the negative value. A minus before anything
      // else is refused.
      if (op == "-" && peek(1).type == Tok::number) {
        const int line = next().line;
        const Token& num = next();
        ExprPtr e = make(ExprKind::literal, line);
        e->value = num.value.is_int() ? Value(-num.value.as_int()) : Value(-num.value.as_double());
        return filters(postfix(std::move(e)));
      }
      if (op == "-" || op == "+") unsupported("the operator '" + op + "'", peek().line);
    }
    ExprPtr e = filters(postfix(primary()));
    if (peek().type == Tok::op) {
      static const std::set<std::string, std::less<>> kMath = {"+", "-", "*", "/", "//", "%", "**", "~"};
      // Arithmetic is recognised only to name the operator in the message; otherwise "a + b" would
      // fail as a missing end of tag.
      if (kMath.count(peek().text)) unsupported("the operator '" + peek().text + "'", peek().line);
    }
    return e;
  }

  // Parses an operand without its suffixes: a constant, name, literal or bracketed form. Taking
  // tok by reference is sound because i_ moves but the token list does not.
  ExprPtr primary() {
    const Token& tok = peek();
    if (tok.type == Tok::name) {
      ++i_;
      static const std::set<std::string, std::less<>> kTrue = {"true", "True"}, kFalse = {"false", "False"},
                                                      kNone = {"none", "None"};
      ExprPtr e = make(ExprKind::literal, tok.line);
      if (kTrue.count(tok.text)) {
        e->value = Value(true);
      } else if (kFalse.count(tok.text)) {
        e->value = Value(false);
      } else if (kNone.count(tok.text)) {
        e->value = Value();
      } else {
        // A word that is no constant turns the prepared literal into a name.
        e->kind = ExprKind::name;
        e->text = tok.text;
      }
      return e;
    }
    if (tok.type == Tok::string) {
      ++i_;
      std::string s = tok.text;
      while (peek().type == Tok::string) s += next().text;
      ExprPtr e = make(ExprKind::literal, tok.line);
      e->value = Value(s);
      return e;
    }
    if (tok.type == Tok::number) {
      ++i_;
      ExprPtr e = make(ExprKind::literal, tok.line);
      e->value = tok.value;
      return e;
    }
    if (tok.type == Tok::op && tok.text == "(") {
      ++i_;
      if (at_op(")")) {
        ++i_;
        return make(ExprKind::tuple, tok.line);
      }
      // Parentheses around one expression only group it, so "(x)" returns x itself. A comma makes
      // the tuple: "(x,)" has one item and "()" none.
      ExprPtr first = expression();
      if (at_op(")")) {
        ++i_;
        return first;
      }
      ExprPtr t = make(ExprKind::tuple, tok.line);
      t->args.push_back(std::move(first));
      while (at_op(",")) {
        ++i_;
        // Allows a trailing comma before the closing parenthesis.
        if (at_op(")")) break;
        t->args.push_back(expression());
      }
      expect_op(")");
      return t;
    }
    if (tok.type == Tok::op && tok.text == "[") {
      ++i_;
      ExprPtr l = make(ExprKind::list, tok.line);
      while (!at_op("]")) {
        l->args.push_back(expression());
        if (!at_op(",")) break;
        // After a comma the loop condition looks for "]" again, which permits "[1, 2,]"; dicts and
        // call arguments accept a trailing comma in the same way.
        ++i_;
      }
      expect_op("]");
      return l;
    }
    if (tok.type == Tok::op && tok.text == "{") {
      ++i_;
      ExprPtr d = make(ExprKind::dict, tok.line);
      while (!at_op("}")) {
        // Keys and values alternate in args, so {'a': 1, 'b': 2} yields four entries and the count
        // is always even.
        d->args.push_back(expression());
        expect_op(":");
        d->args.push_back(expression());
        if (!at_op(",")) break;
        ++i_;
      }
      expect_op("}");
      return d;
    }
    // Gives an empty tag such as "{{ }}" a clearer message than quoting a closer, whose text is
    // empty.
    if (tok.type == Tok::var_end || tok.type == Tok::block_end) syntax("expected an expression");
    syntax("unexpected '" + tok.text + "'");
  }

  // Appends to e.args, so the caller must already have put the callee or the filter's input at
  // args[0].
  void call_args(Expr& e) {
    expect_op("(");
    while (!at_op(")")) {
      // A name directly before "=" is a keyword argument. "==" is a token of its own, so f(a == b)
      // remains positional.
      if (peek().type == Tok::name && peek(1).type == Tok::op && peek(1).text == "=") {
        std::string k = next().text;
        ++i_;
        e.kwargs.emplace_back(std::move(k), expression());
      } else {
        if (!e.kwargs.empty()) syntax("positional argument after keyword argument");
        e.args.push_back(expression());
      }
      if (!at_op(",")) break;
      ++i_;
    }
    expect_op(")");
  }

  // Each suffix wraps what has been read so far, so "a.b[0]" becomes an item node over an attr
  // node over a.
  ExprPtr postfix(ExprPtr e) {
    for (;;) {
      if (at_op(".")) {
        const int line = next().line;
        ExprPtr a = make(ExprKind::attr, line);
        // An integer after the dot is an index: "rows.0" builds the same tree as "rows[0]".
        if (peek().type == Tok::number && peek().value.is_int()) {
          a->kind = ExprKind::item;
          a->args.push_back(std::move(e));
          ExprPtr idx = make(ExprKind::literal, line);
          idx->value = next().value;
          a->args.push_back(std::move(idx));
        } else {
          a->text = expect_name();
          a->args.push_back(std::move(e));
        }
        e = std::move(a);
      } else if (at_op("[")) {
        const int line = next().line;
        ExprPtr a = make(ExprKind::item, line);
        a->args.push_back(std::move(e));
        // The colon is checked both before and after the index, so "a[:2]" and "a[1:]" are each
        // reported as slices.
        if (at_op(":")) unsupported("a slice", line);
        a->args.push_back(expression());
        if (at_op(":")) unsupported("a slice", line);
        expect_op("]");
        e = std::move(a);
      } else if (at_op("(")) {
        // Only an attribute can be called: "d.items()" passes, while "f()" and "a[0]()" are
        // refused.
        if (e->kind != ExprKind::attr) unsupported("a function call", peek().line);
        ExprPtr c = make(ExprKind::call, peek().line);
        c->args.push_back(std::move(e));
        call_args(*c);
        e = std::move(c);
      } else {
        return e;
      }
    }
  }

  // Filters and "is none" tests chain to the left in one loop, so in "x|default(0)|string" the
  // string filter receives the result of default. No suffixes are read after a filter; to take an
  // attribute of a filtered value, parenthesise it first.
  ExprPtr filters(ExprPtr e) {
    for (;;) {
      if (at_op("|")) {
        const int line = next().line;
        const std::string name = expect_name();
        if (!kFilters.count(name)) unsupported("the filter '" + name + "'", line);
        ExprPtr f = make(ExprKind::filter, line);
        f->text = name;
        f->args.push_back(std::move(e));
        if (at_op("(")) call_args(*f);
        e = std::move(f);
      } else if (at_name("is")) {
        const int line = next().line;
        bool negated = false;
        if (at_name("not")) {
          negated = true;
          ++i_;
        }
        const std::string name = expect_name();
        // The one supported test is for none, in either spelling, with "is not" recorded as a flag
        // on the node.
        if (name != "none" && name != "None") unsupported("the test '" + name + "'", line);
        ExprPtr t = make(ExprKind::test_none, line);
        t->negated = negated;
        t->args.push_back(std::move(e));
        e = std::move(t);
      } else {
        return e;
      }
    }
  }

  std::vector<Token> t_;
  std::size_t i_ = 0;
  ParsedTemplate& out_;
};

}  // namespace

ParsedTemplate parse_template(std::string_view source, const std::string& name) {
  ParsedTemplate out;
  // Set before parsing starts, because the parser reads the name from out for its messages.
  out.name = name;
  // The lexer finishes before the parser is constructed, so an error in the tag text is reported
  // ahead of a structural error earlier in the template.
  Parser parser(Lexer(normalise(source), name).run(), out);
  out.nodes = parser.body({});
  return out;
}

}  // namespace vennelcore::report::render
