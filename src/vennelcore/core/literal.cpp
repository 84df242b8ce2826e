/*
 * Turns a text into one value by recursive descent over a single byte position that the reading
 * methods share. The entry point skips blanks, and `expression` picks a reader from the first
 * character; containers call `expression` again one level deeper, and a reader leaves the position
 * after what it took. The caller then looks at the next character for a separator, a closing
 * bracket or an error. Errors are raised where they are met, and line and column are worked out
 * from the byte position only then, so a partial value is not returned.
 */
#include "vennelcore/core/literal.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "vennelcore/core/float_range.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/utf8.h"

namespace vennelcore::core {

namespace {

// Python's own parser stops at this nesting too; it also keeps a hostile
// input from exhausting the stack.
constexpr int kMaxNesting = 200;

// Bytes from 0x80 up count as letters, so a UTF-8 name is scanned whole without being decoded.
bool is_ident_start(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80;
}

bool is_ident_char(char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every base used here, so the one test `digit_value(c) >= base` refuses both a
  // digit too large and a character that is no digit.
  return 99;
}

// `valid` starts false, so returning a fresh `{}` is how `read_prefix` refuses a word.
struct StringPrefix {
  bool raw = false;
  bool bytes = false;
  bool format = false;
  bool valid = false;
};

// An empty name is a valid prefix with no flags, which is how `strings` handles a plain quote.
// Order and case are free ("rb", "Br"), a repeated letter is refused, and `u` stands only alone.
// "fr" passes here with `format` set, so that `strings` can name the f-string in its error.
StringPrefix read_prefix(std::string_view name) {
  StringPrefix p;
  if (name.size() > 2) return p;
  for (char c : name) {
    switch (c) {
      case 'r':
      case 'R':
        if (p.raw) return {};
        p.raw = true;
        break;
      case 'b':
      case 'B':
        if (p.bytes || p.format) return {};
        p.bytes = true;
        break;
      case 'f':
      case 'F':
        if (p.format || p.bytes) return {};
        p.format = true;
        break;
      case 'u':
      case 'U':
        if (name.size() != 1) return {};
        break;
      default:
        return {};
    }
  }
  p.valid = true;
  return p;
}

class LiteralParser {
 public:
  explicit LiteralParser(std::string_view text) : s_(text) {}

  // The whole text has to be used up: after the value, or the bare tuple, anything but blanks and
  // comments is an error, so "1 2" fails at the 2.
  Value parse() {
    skip_ws();
    if (at_end()) syntax_error("invalid syntax: the text is empty", pos_);
    Value first = expression(0);
    skip_ws();
    if (!at_end() && peek() == ',') {
      // A bare "1, 2" is a tuple, as in Python source.
      Value::List items{first};
      while (!at_end() && peek() == ',') {
        ++pos_;
        skip_ws();
        // A trailing comma ends the tuple: "1," gives a tuple of one.
        if (at_end()) break;
        items.push_back(expression(0));
        skip_ws();
      }
      first = Value::tuple(std::move(items));
    }
    if (!at_end()) unexpected(pos_);
    return first;
  }

 private:
  // ------------------------------------------------------------ diagnostics

  void line_col(std::size_t at, std::size_t& line, std::size_t& col) const {
    line = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < at && i < s_.size(); ++i)
      if (s_[i] == '\n') ++line, start = i + 1;
    // Columns count characters, not bytes: UTF-8 continuation bytes are skipped, so the byte after
    // a leading "é" is column 2 although its offset is 2 from zero.
    col = 1;
    for (std::size_t i = start; i < at && i < s_.size(); ++i)
      if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) ++col;
  }

  std::string where(std::size_t at) const {
    std::size_t line = 0;
    std::size_t col = 0;
    line_col(at, line, col);
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
  }

  // Something that parses as Python but is not a literal.
  [[noreturn]] void malformed(const std::string& what, std::size_t at) const {
    detail::raise_value_error("malformed node or string on " + where(at) + ": " + what);
  }

  // Something that is not Python at all.
  [[noreturn]] void syntax_error(const std::string& what, std::size_t at) const {
    detail::raise_value_error(what + " (" + where(at) + ")");
  }

  std::string found_text(std::size_t at) const {
    if (at >= s_.size()) return "end of text";
    // Takes the continuation bytes along, so the message quotes a whole character and not a piece
    // of one.
    std::size_t end = at + 1;
    while (end < s_.size() && (static_cast<unsigned char>(s_[end]) & 0xC0) == 0x80) ++end;
    return py_repr_string(s_.substr(at, end - at));
  }

  // Whatever follows a complete value where a separator or the end belongs.
  [[noreturn]] void unexpected(std::size_t at) const {
    // Reads without a bounds check: callers must have ruled out the end of the text first.
    char c = s_[at];
    if (c == '(') malformed("a call", at);
    if (c == '[') malformed("a subscript", at);
    if (c == '.') malformed("an attribute access", at);
    if (std::string_view("+-*/%@<>=!&|^~").find(c) != std::string_view::npos)
      malformed("operator " + found_text(at), at);
    if (is_ident_start(c)) {
      std::size_t end = at;
      while (end < s_.size() && is_ident_char(s_[end])) ++end;
      malformed("unexpected name " + py_repr_string(s_.substr(at, end - at)), at);
    }
    if (c == ')' || c == ']' || c == '}') syntax_error("unmatched " + found_text(at), at);
    syntax_error("invalid syntax: found " + found_text(at), at);
  }

  // ---------------------------------------------------------------- scanning

  bool at_end() const { return pos_ >= s_.size(); }
  // Past the end this gives '\0', so lookahead needs no length check. A NUL byte in the text looks
  // the same, which is why the end itself is decided by `at_end`.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

  void skip_ws() {
    while (!at_end()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '#') {
        while (!at_end() && peek() != '\n') ++pos_;
      } else if (c == '\\' && (peek(1) == '\n' || (peek(1) == '\r' && peek(2) == '\n'))) {
        // A backslash before a line end joins the lines: two bytes go for "\n", three for "\r\n".
        pos_ += peek(1) == '\n' ? 2 : 3;
      } else {
        break;
      }
    }
  }

  // ------------------------------------------------------------- expressions

  Value expression(int depth) {
    // A value inside n brackets arrives with depth n, so 200 levels pass and a value 201 deep is
    // refused before it recurses further.
    if (depth > kMaxNesting) syntax_error("too many nested parentheses", pos_);
    if (at_end()) syntax_error("invalid syntax: expected a value, found end of text", pos_);
    char c = peek();
    if (c == '-' || c == '+') {
      std::size_t sign_at = pos_;
      ++pos_;
      skip_ws();
      // One sign is taken, with blanks allowed after it ("- 5"). It is handed on to `number`
      // rather than applied to a finished value, because the lowest 64-bit integer has no positive
      // counterpart. "--5" and "-(5)" end in the error below.
      if (!at_end() && (is_digit(peek()) || (peek() == '.' && is_digit(peek(1))))) return number(c == '-');
      if (at_end()) syntax_error("invalid syntax: expected a value, found end of text", pos_);
      malformed("unary " + found_text(sign_at) + " on something that is not a number", sign_at);
    }
    // A point starts a number only with a digit behind it; a lone "." falls through to the syntax
    // error at the end.
    if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return number(false);
    if (c == '\'' || c == '"') return strings();
    if (c == '[') return list(depth);
    if (c == '(') return parenthesized(depth);
    if (c == '{') return braces(depth);
    if (is_ident_start(c)) return name();
    if (c == '*') malformed("starred expression", pos_);
    if (c == '~') malformed("operator '~'", pos_);
    if (c == ']' || c == ')' || c == '}') syntax_error("unmatched " + found_text(pos_), pos_);
    syntax_error("invalid syntax: found " + found_text(pos_), pos_);
  }

  Value name() {
    std::size_t start = pos_;
    while (!at_end() && is_ident_char(peek())) ++pos_;
    std::string_view word = s_.substr(start, pos_ - start);
    // The quote has to follow the word directly. The position goes back to the start of the word
    // because `strings` reads the prefix itself, for the first literal as for the ones joined to
    // it.
    if (peek() == '\'' || peek() == '"') {
      StringPrefix p = read_prefix(word);
      if (p.valid) {
        pos_ = start;
        return strings();
      }
    }
    if (word == "True") return true;
    if (word == "False") return false;
    if (word == "None") return {};
    // Name the construct a reader would see: a call or attribute rather than its head.
    std::string what = "name " + py_repr_string(word);
    // Blanks are skipped so that "f (1)" is still reported as a call; the error points at `start`,
    // the head of the name.
    skip_ws();
    if (peek() == '(') what = "a call of " + py_repr_string(word);
    if (peek() == '.') what = "an attribute access on " + py_repr_string(word);
    malformed(what, start);
  }

  // Elements up to the closing bracket, trailing comma allowed.
  void elements(Value::List& items, char close, std::size_t open_at, int depth) {
    while (true) {
      // The closing bracket is looked for before each element, which is what allows a trailing
      // comma and an empty list. In "[,]" the comma reaches `expression` and is refused there.
      skip_ws();
      if (at_end()) never_closed(open_at);
      if (peek() == close) {
        ++pos_;
        return;
      }
      if (peek() == '*') malformed("starred expression", pos_);
      items.push_back(expression(depth + 1));
      skip_ws();
      if (at_end()) never_closed(open_at);
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == close) {
        ++pos_;
        return;
      }
      mismatch_or_unexpected(open_at);
    }
  }

  [[noreturn]] void never_closed(std::size_t open_at) const {
    // Points at the opening bracket, since the end of the text would not tell which one was left
    // open.
    syntax_error(found_text(open_at) + " was never closed", open_at);
  }

  [[noreturn]] void mismatch_or_unexpected(std::size_t open_at) const {
    // Callers have already dealt with their own closing bracket and with the end of the text, so a
    // closing bracket found here belongs to another kind, as in "[1)".
    char c = s_[pos_];
    if (c == ')' || c == ']' || c == '}')
      syntax_error("closing parenthesis " + found_text(pos_) + " does not match opening parenthesis " +
                       found_text(open_at),
                   pos_);
    if (c == ':') syntax_error("invalid syntax: found ':'", pos_);
    unexpected(pos_);
  }

  Value list(int depth) {
    std::size_t open_at = pos_++;
    Value::List items;
    elements(items, ']', open_at, depth);
    return Value::list(std::move(items));
  }

  // The comma makes the tuple, not the brackets: "(1)" gives the plain 1 and "(1,)" a tuple of
  // one. The first element is therefore read here, and `elements` takes over after the first
  // comma.
  Value parenthesized(int depth) {
    std::size_t open_at = pos_++;
    skip_ws();
    if (at_end()) never_closed(open_at);
    if (peek() == ')') {
      ++pos_;
      return Value::tuple();
    }
    Value first = expression(depth + 1);
    skip_ws();
    if (at_end()) never_closed(open_at);
    if (peek() == ')') {
      ++pos_;
      return first;
    }
    if (peek() != ',') mismatch_or_unexpected(open_at);
    ++pos_;
    Value::List items{first};
    elements(items, ')', open_at, depth);
    return Value::tuple(std::move(items));
  }

  Value braces(int depth) {
    std::size_t open_at = pos_++;
    ValueMap map;
    while (true) {
      skip_ws();
      if (at_end()) never_closed(open_at);
      if (peek() == '}') {
        ++pos_;
        return Value(std::move(map));
      }
      if (peek() == '*' && peek(1) == '*') malformed("dict unpacking", pos_);
      // Kept for the unhashable-key error, which is raised after the value has been read and the
      // position has moved on.
      std::size_t key_at = pos_;
      Value key = expression(depth + 1);
      skip_ws();
      if (at_end()) never_closed(open_at);
      // No colon after the first key means a set, as in "{1, 2}", and the error points at the
      // brace. Once a pair is stored, as in "{1: 2, 3}", it is a dict with a colon left out.
      if (peek() == ',' || peek() == '}') {
        if (map.empty()) malformed("a set display (sets are not accepted)", open_at);
        syntax_error("invalid syntax: expected ':' after a dict key", pos_);
      }
      if (peek() != ':') mismatch_or_unexpected(open_at);
      ++pos_;
      skip_ws();
      Value value = expression(depth + 1);
      // Checked after the value is parsed, so a syntax error inside the value is reported ahead of
      // an unhashable key. The check must come before the key goes into the map.
      if (!key.is_hashable()) {
        detail::raise_type_error("unhashable type: '" + key.type_name() + "' (" + where(key_at) + ")");
      }
      map.set(key, std::move(value));
      skip_ws();
      if (at_end()) never_closed(open_at);
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return Value(std::move(map));
      }
      mismatch_or_unexpected(open_at);
    }
  }

  // ----------------------------------------------------------------- numbers

  // Digits of the given base with single underscores between them (and, after
  // a 0x/0o/0b prefix, one leading underscore). Returns them without underscores.
  std::string digits(int base, bool allow_leading_underscore, std::size_t number_at) {
    std::string out;
    // Remembers whether the last character was an underscore, so that "1__2" and a trailing "1_"
    // are both refused. The one allowed after a prefix sets it too: "0x_f" passes, "0x__f" does
    // not.
    bool last_underscore = false;
    if (allow_leading_underscore && peek() == '_') {
      ++pos_;
      last_underscore = true;
    }
    while (!at_end()) {
      char c = peek();
      if (c == '_') {
        if (last_underscore || out.empty()) syntax_error("invalid decimal literal", number_at);
        last_underscore = true;
        ++pos_;
        continue;
      }
      if (digit_value(c) >= base) {
        // In base 10 another character just ends the digits, since a point, an exponent or a
        // bracket may follow. After a base prefix a letter or digit that does not fit is an error
        // at once: "0b12" fails at the 2.
        if (base == 10 || !is_ident_char(c)) break;
        syntax_error(std::string("invalid digit ") + py_repr_string(std::string_view(&s_[pos_], 1)) + " in " +
                         (base == 16  ? "hexadecimal"
                          : base == 8 ? "octal"
                                      : "binary") +
                         " literal",
                     pos_);
      }
      out += c;
      last_underscore = false;
      ++pos_;
    }
    if (last_underscore) syntax_error("invalid decimal literal", number_at);
    return out;
  }

  // The negative side reaches one further: "-9223372036854775808" is accepted, the same digits
  // without the sign are refused. `0 - magnitude` is unsigned and wraps, so that lowest value is
  // formed without signed overflow.
  Value signed_int(std::uint64_t magnitude, bool negative, std::size_t at) const {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
      if (magnitude > max + 1) too_large(at);
      return Value(static_cast<std::int64_t>(0 - magnitude));
    }
    if (magnitude > max) too_large(at);
    return Value(static_cast<std::int64_t>(magnitude));
  }

  [[noreturn]] void too_large(std::size_t at) const {
    detail::raise_value_error("integer literal does not fit in 64 bits (" + where(at) + ")");
  }

  // A number must not run into a name: "12ab" is refused here instead of being read as 12 followed
  // by something else.
  void check_number_end(std::size_t number_at) {
    if (at_end()) return;
    if (peek() == 'j' || peek() == 'J') malformed("a complex number", number_at);
    if (is_ident_char(peek())) syntax_error("invalid decimal literal", number_at);
  }

  // Expects the position on a digit, or on a point with a digit behind it, with the sign already
  // taken. Base prefixes are tried first; otherwise the digits are gathered without underscores
  // into `text`, and a point or an exponent makes it a float.
  Value number(bool negative) {
    std::size_t start = pos_;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X' || peek(1) == 'o' || peek(1) == 'O' ||
                          peek(1) == 'b' || peek(1) == 'B')) {
      // Setting bit 0x20 lowers the letter, so "0X" and "0x" choose the same base.
      char p = static_cast<char>(peek(1) | 0x20);
      int base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      pos_ += 2;
      std::string d = digits(base, true, start);
      if (d.empty())
        syntax_error("invalid " +
                         std::string(base == 16  ? "hexadecimal"
                                     : base == 8 ? "octal"
                                                 : "binary") +
                         " literal",
                     start);
      std::uint64_t v = 0;
      auto res = std::from_chars(d.data(), d.data() + d.size(), v, base);
      // The digits are known to be present and to fit the base, so the conversion can fail only
      // when the number exceeds 64 unsigned bits. `signed_int` then applies the narrower signed
      // limits.
      if (res.ec != std::errc()) too_large(start);
      check_number_end(start);
      return signed_int(v, negative, start);
    }
    std::string text;
    bool is_float = false;
    if (peek() != '.') text = digits(10, false, start);
    if (peek() == '.') {
      is_float = true;
      ++pos_;
      text += '.';
      // Digits after the point are optional, so "1." is a float. With "1._5" nothing is read here,
      // and `check_number_end` refuses the underscore.
      if (is_digit(peek())) text += digits(10, false, start);
    }
    if (peek() == 'e' || peek() == 'E') {
      std::size_t save = pos_;
      ++pos_;
      std::string exp = "e";
      if (peek() == '+' || peek() == '-') exp += s_[pos_++];
      if (!is_digit(peek())) {
        pos_ = save;
        syntax_error("invalid decimal literal", start);
      }
      exp += digits(10, false, start);
      text += exp;
      is_float = true;
    }
    check_number_end(start);
    if (!is_float) {
      // Integers only: "007" is refused, while "00" is zero and "007.5" is a float.
      if (text.size() > 1 && text[0] == '0' && text.find_first_not_of('0') != std::string::npos)
        syntax_error(
            "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers",
            start);
      std::uint64_t v = 0;
      auto res = std::from_chars(text.data(), text.data() + text.size(), v);
      if (res.ec != std::errc()) too_large(start);
      return signed_int(v, negative, start);
    }
    if (text[0] == '.') text.insert(0, "0");
    double d = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), d);
    if (res.ec == std::errc::result_out_of_range) {
      // Python gives inf for a huge literal and 0.0 for a tiny one.
      d = out_of_range_is_tiny(text) ? 0.0 : std::numeric_limits<double>::infinity();
    }
    // The sign is applied last, to the double, so "-0.0" keeps its negative zero.
    return Value(negative ? -d : d);
  }

  // ----------------------------------------------------------------- strings

  // One or more adjacent string literals, joined.
  Value strings() {
    // Called only with a literal at the position, so the first pass sets `bytes_kind` and reading
    // it after the loop is valid.
    std::size_t first_at = pos_;
    std::string joined;
    std::optional<bool> bytes_kind;
    while (true) {
      std::size_t at = pos_;
      std::size_t name_end = pos_;
      while (name_end < s_.size() && is_ident_char(s_[name_end])) ++name_end;
      StringPrefix prefix = read_prefix(s_.substr(pos_, name_end - pos_));
      // Looks ahead without moving: when the next word is no string literal, the position stays on
      // it, so the caller reports that word itself.
      if (!prefix.valid || name_end >= s_.size() || (s_[name_end] != '\'' && s_[name_end] != '"')) break;
      if (prefix.format) malformed("an f-string", at);
      pos_ = name_end;
      if (bytes_kind && *bytes_kind != prefix.bytes)
        syntax_error("cannot mix bytes and nonbytes literals", first_at);
      bytes_kind = prefix.bytes;
      // A prefix covers its own literal alone: in r'\n' '\n' the first part keeps its backslash
      // and the second becomes a line end.
      one_string(joined, prefix);
      skip_ws();
      if (at_end()) break;
    }
    return *bytes_kind ? Value::bytes(std::move(joined)) : Value(std::move(joined));
  }

  void one_string(std::string& out, const StringPrefix& prefix) {
    std::size_t start = pos_;
    char quote = peek();
    // An empty string also starts with two quotes; only a third one opens the triple form. With
    // two, the second quote closes the string on the first turn of the loop.
    bool triple = peek(1) == quote && peek(2) == quote;
    pos_ += triple ? 3 : 1;
    while (true) {
      if (at_end()) unterminated(start, triple);
      char c = peek();
      if (c == quote && (!triple || (peek(1) == quote && peek(2) == quote))) {
        pos_ += triple ? 3 : 1;
        return;
      }
      if (c == '\n' && !triple) unterminated(start, triple);
      if (prefix.bytes && static_cast<unsigned char>(c) >= 0x80)
        syntax_error("bytes can only contain ASCII literal characters", pos_);
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      // Guarantees a byte after the backslash, which both the raw branch and `escape` read without
      // a check of their own.
      if (pos_ + 1 >= s_.size()) unterminated(start, triple);
      if (prefix.raw) {
        // A raw string keeps the backslash; it only stops the next character
        // (a quote, or the line end) from ending the literal.
        out += c;
        out += s_[pos_ + 1];
        pos_ += 2;
        continue;
      }
      escape(out, prefix.bytes);
    }
  }

  [[noreturn]] void unterminated(std::size_t start, bool triple) const {
    std::size_t line = 0;
    std::size_t col = 0;
    line_col(s_.size(), line, col);
    syntax_error(
        std::string(triple ? "unterminated triple-quoted string literal" : "unterminated string literal") +
            " (detected at line " + std::to_string(line) + ")",
        start);
  }

  // Starts on the backslash and steps over it and the next character at once. The branches below
  // read on from there, and an error points back to `at`.
  void escape(std::string& out, bool bytes) {
    std::size_t at = pos_;
    char e = s_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      // A backslash before a line end adds nothing to the string; a "\r\n" pair counts as one line
      // end.
      case '\n':
        return;
      case '\r':
        if (peek() == '\n') ++pos_;
        return;
      case '\\':
        out += '\\';
        return;
      case '\'':
        out += '\'';
        return;
      case '"':
        out += '"';
        return;
      case 'a':
        out += '\a';
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'v':
        out += '\v';
        return;
      default:
        break;
    }
    if (e >= '0' && e <= '7') {
      std::uint32_t v = static_cast<std::uint32_t>(e - '0');
      // At most two more digits are taken, three in all: "\101" is 65, and in "\1012" the 2 is an
      // ordinary character. Three digits can reach 511, so bytes keep the low eight bits: "\400"
      // is 256, which gives byte 0 there and code point 256 in text.
      for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; ++k)
        v = v * 8 + static_cast<std::uint32_t>(s_[pos_++] - '0');
      if (bytes)
        out += static_cast<char>(v & 0xFF);
      else
        append_utf8(out, v);
      return;
    }
    auto hex = [&](int n, const char* name) {
      std::uint32_t v = 0;
      for (int k = 0; k < n; ++k) {
        // Exactly `n` digits are needed. At the end of the text `peek` gives '\0', which counts as
        // 99, so a cut-off escape is refused by the same test.
        int d = digit_value(peek());
        if (d >= 16) syntax_error(std::string("truncated ") + name + " escape", at);
        v = v * 16 + static_cast<std::uint32_t>(d);
        ++pos_;
      }
      return v;
    };
    if (e == 'x') {
      std::uint32_t v = hex(2, "\\xXX");
      // In bytes the value is the byte itself; in text it is a code point: "\xe9" is one byte in a
      // bytes literal and two bytes of UTF-8 in a string.
      if (bytes)
        out += static_cast<char>(v);
      else
        append_utf8(out, v);
      return;
    }
    if (!bytes && (e == 'u' || e == 'U')) {
      std::uint32_t v = e == 'u' ? hex(4, "\\uXXXX") : hex(8, "\\UXXXXXXXX");
      if (v > 0x10FFFF) syntax_error("illegal Unicode character", at);
      append_utf8(out, v);
      return;
    }
    if (!bytes && e == 'N') syntax_error("\\N{...} escapes are not supported", at);
    // Unknown escapes stay as written, as Python keeps them.
    out += '\\';
    // Only the backslash is used up. The character after it goes back to the loop in `one_string`,
    // which treats it like any other, so a bytes literal still has it checked for ASCII.
    pos_ = at + 1;
  }

  // A view, not a copy: the caller's text has to outlive the parser.
  std::string_view s_;
  // A byte offset, not a character count; `line_col` converts it for messages.
  std::size_t pos_ = 0;
};

}  // namespace

Value parse_py_literal(std::string_view text) {
  return LiteralParser(text).parse();
}

}  // namespace vennelcore::core
