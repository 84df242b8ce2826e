/*
 * Reads ARFF text line by line into one growing vector per attribute, then turns those vectors
 * into the columns of a frame. Header lines build the attribute list; after "@data" each remaining
 * line that is not blank or a comment is split into values and checked against that list by
 * position. A failure in a line is thrown through LineError, so the message carries the path and
 * the line number. arff_to_csv reads the file the same way, checks the frame for double quotes and
 * only then writes it.
 */
#include "vennelcore/storage/arff.h"

#include <cctype>
#include <cmath>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "framekit/csv/csv_writer.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::storage {

namespace {

enum class AttrKind { numeric, text, nominal };

// One declared attribute with the values read for it so far. Numeric attributes fill `numbers`;
// text and nominal ones fill `texts`, where nullopt is a missing value. `nominal` holds the
// declared values and is consulted only for the nominal kind.
struct Attribute {
  std::string name;
  AttrKind kind = AttrKind::numeric;
  std::set<std::string> nominal;
  std::vector<double> numbers;
  std::vector<std::optional<std::string>> texts;
};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower on a negative char, as bytes above 0x7f are where char is signed, is
  // undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE2 >> 4
    // is 0xe, so 3. A continuation byte in lead position, such as 0x80, gives 0 and fails.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    // A sequence cut off by the end of the text fails here, before the loop below could read past
    // it.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    }
    i += n;
  }
  return true;
}

// Holds a reference to the path, so an instance must not outlive the string it was made from;
// read_arff_text makes a new one for each line.
class LineError {
 public:
  LineError(const std::string& path, size_t line) : path_(path), line_(line) {}
  [[noreturn]] void fail(std::string_view why) const {
    throw ValueError(fmt::format("ARFF file {}, line {}: {}", path_, line_, why));
  }

 private:
  const std::string& path_;
  size_t line_;
};

// One token: a quoted value (quotes removed, backslash escapes kept as the
// escaped character) or a run up to a separator. Returns the token and
// whether it was quoted; `pos` moves past it.
std::pair<std::string, bool> next_token(std::string_view s, size_t& pos, std::string_view seps,
                                        const LineError& err) {
  while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  if (pos < s.size() && (s[pos] == '\'' || s[pos] == '"')) {
    const char q = s[pos++];
    std::string out;
    // A backslash makes the next character literal, so 'it\'s' yields it's. The text is already
    // cut into lines, so a quoted value cannot run on to the next line and ends as an unbalanced
    // quote instead.
    while (pos < s.size() && s[pos] != q) {
      if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
      out.push_back(s[pos++]);
    }
    if (pos >= s.size()) err.fail("unbalanced quote");
    ++pos;
    return {out, true};
  }
  const size_t start = pos;
  while (pos < s.size() && seps.find(s[pos]) == std::string_view::npos) ++pos;
  return {std::string(trim(s.substr(start, pos - start))), false};
}

// Splits at commas and keeps, for each value, whether it was quoted. An unquoted value may contain
// blanks, since only a comma ends it: "a b , c" gives "a b" and "c". A trailing comma counts as
// one more, empty value, so "1," gives two. The error for a missing comma arises after a quoted
// value, as in "'a' b".
std::vector<std::pair<std::string, bool>> split_values(std::string_view s, const LineError& err) {
  std::vector<std::pair<std::string, bool>> out;
  size_t pos = 0;
  for (;;) {
    out.push_back(next_token(s, pos, ",", err));
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    if (pos >= s.size()) break;
    if (s[pos] != ',') err.fail("expected ',' between values");
    ++pos;
  }
  return out;
}

void parse_attribute(std::string_view rest, std::vector<Attribute>& attrs, const LineError& err) {
  size_t pos = 0;
  // The brace is a separator too, so "color{red,blue}" without a blank still splits into the name
  // "color" and the type "{red,blue}".
  auto [name, quoted] = next_token(rest, pos, " \t{", err);
  if (name.empty()) err.fail("attribute without a name");
  Attribute a;
  a.name = name;
  const std::string_view type = trim(rest.substr(pos));
  if (type.starts_with('{')) {
    // Searching from the right lets a quoted value contain a '}' of its own.
    const size_t close = type.rfind('}');
    if (close == std::string_view::npos) err.fail("nominal values without a closing '}'");
    a.kind = AttrKind::nominal;
    const std::string_view inner = trim(type.substr(1, close - 1));
    // split_values returns one empty value for empty text, so "{}" is kept out of it; the declared
    // set then stays empty and only a missing value is accepted in that column.
    if (!inner.empty()) {
      for (auto& [v, q] : split_values(inner, err)) a.nominal.insert(v);
    }
  } else {
    // Only the first word decides the kind, in either case; a format after "date" is passed over,
    // and the values stay text.
    const std::string t = lower(type.substr(0, type.find_first_of(" \t")));
    if (t == "numeric" || t == "real" || t == "integer") {
      a.kind = AttrKind::numeric;
    } else if (t == "string" || t == "date") {
      a.kind = AttrKind::text;
    } else if (t == "relational") {
      err.fail("relational attributes are not supported");
    } else {
      err.fail(fmt::format("unknown attribute type '{}'", std::string(type.substr(0, 40))));
    }
  }
  attrs.push_back(std::move(a));
}

// A number as Python's float() reads one: decimal, or "inf" and "nan". The
// hexadecimal forms strtod also takes ("0x10", "0x1p3") are refused, not
// read as 16 and 8.
double parse_number(const std::string& v, const LineError& err, const std::string& attr) {
  const bool hexadecimal = v.find_first_of("xX") != std::string::npos;
  try {
    size_t used = 0;
    const double d = hexadecimal ? 0.0 : std::stod(v, &used);
    // stod stops at the first character it cannot use, so "3abc" gives 3 with `used` at 1;
    // comparing with the full length refuses it. An exception from stod ends in the same message
    // below.
    if (!hexadecimal && used == v.size()) return d;
  } catch (const std::exception&) {
  }
  err.fail(fmt::format("value of numeric attribute '{}' is not a number", attr));
}

}  // namespace

framekit::Frame read_arff(const std::string& path) {
  return read_arff_text(path, read_file_bytes(path));
}

framekit::Frame read_arff_text(const std::string& path, std::string_view text) {
  std::vector<Attribute> attrs;
  bool in_data = false;
  bool seen_relation = false;
  size_t line_no = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack a newline; its end is then the text size, which is also what stops
    // the loop. Empty text passes through once as a single blank line and is reported after the
    // loop.
    if (end == std::string::npos) end = text.size();
    std::string_view line = text;
    line = line.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    const LineError err(path, line_no);
    const std::string_view t = trim(line);
    // trim also removes the '\r' of CRLF line ends. Blank and comment lines are skipped in the
    // data section as well, yet still count in line_no.
    if (t.empty() || t.starts_with('%')) {
      if (end == text.size()) break;
      continue;
    }
    if (!in_data) {
      if (!t.starts_with('@')) err.fail("expected a header line beginning with '@'");
      const size_t sp = t.find_first_of(" \t");
      // Keywords match in either case, so "@DATA" works as "@data" does.
      const std::string kw = lower(t.substr(0, sp));
      const std::string_view rest = sp == std::string_view::npos ? std::string_view() : trim(t.substr(sp));
      if (kw == "@relation") {
        seen_relation = true;
      } else if (kw == "@attribute") {
        parse_attribute(rest, attrs, err);
      } else if (kw == "@data") {
        // Without attributes there would be nothing to match the row values against.
        if (attrs.empty()) err.fail("@data before any @attribute");
        in_data = true;
      } else {
        err.fail(fmt::format("unknown header keyword '{}'", std::string(kw.substr(0, 40))));
      }
    } else {
      if (t.starts_with('{')) err.fail("sparse ARFF rows are not supported");
      const auto values = split_values(t, err);
      // Checked before anything is stored: the loop below indexes `values` by attribute and adds
      // one entry to each, which keeps all columns the same length.
      if (values.size() != attrs.size()) {
        err.fail(fmt::format("{} values for {} attributes", values.size(), attrs.size()));
      }
      for (size_t i = 0; i < attrs.size(); ++i) {
        Attribute& a = attrs[i];
        const auto& [v, quoted] = values[i];
        // Only a bare ? is missing; a quoted '?' is the text "?" and, in a numeric column, an
        // error.
        const bool missing = !quoted && v == "?";
        if (a.kind == AttrKind::numeric) {
          a.numbers.push_back(missing ? std::nan("") : parse_number(v, err, a.name));
        } else {
          if (!missing && a.kind == AttrKind::nominal && !a.nominal.count(v)) {
            err.fail(fmt::format("value of nominal attribute '{}' is not among its declared values", a.name));
          }
          a.texts.push_back(missing ? std::nullopt : std::optional<std::string>(v));
        }
      }
    }
    if (end == text.size()) break;
  }
  // Reached only when the text held nothing but blank and comment lines, since any other line
  // either sets one of the two or has already thrown.
  if (!seen_relation && attrs.empty())
    throw ValueError(fmt::format("{} is not an ARFF file: no header", path));
  if (!in_data) throw ValueError(fmt::format("ARFF file {} has no @data section", path));

  std::vector<framekit::Column> columns;
  std::vector<std::string> names;
  for (Attribute& a : attrs) {
    names.push_back(a.name);
    if (a.kind == AttrKind::numeric) {
      columns.push_back(framekit::Column::from_vector(a.numbers));
      continue;
    }
    bool utf8 = true;
    // The decision covers the whole column: one value that fails the check turns every present
    // value into its b'...' form, so a plain abc beside it becomes b'abc'. Missing values stay
    // missing.
    for (const auto& v : a.texts) utf8 = utf8 && (!v || valid_utf8(*v));
    if (!utf8) {
      // Not decodable as a whole: kept as the byte strings it holds.
      for (auto& v : a.texts) {
        if (v) v = core::py_repr_bytes(*v);
      }
    }
    columns.push_back(framekit::Column::from_strings(a.texts));
  }
  try {
    return framekit::Frame(std::move(columns), std::move(names));
  } catch (...) {
    rethrow_as_engine_error();
  }
}

namespace {

// The CSV is written without doubling quotes and with no escape character, so
// a name or text value holding a double quote cannot be written; the writer
// refuses it as the CSV module does.
void refuse_unescapable_quotes(const framekit::Frame& frame) {
  static constexpr std::string_view kNoEscape = "need to escape, but no escapechar set";
  for (const std::string& name : frame.names()) {
    if (name.find('"') != std::string::npos) throw Exception("Error", std::string(kNoEscape));
  }
  for (const framekit::Column& col : frame.columns()) {
    // Only text columns can hold a quote, so the others are skipped; the missing check comes
    // before the cell is read.
    if (col.ltype() != framekit::LType::str) continue;
    for (size_t i = 0; i < col.nrows(); ++i) {
      if (!col.is_na(i) && col.str(i).find('"') != std::string_view::npos) {
        throw Exception("Error", std::string(kNoEscape));
      }
    }
  }
}

}  // namespace

std::string arff_to_csv(const std::string& origin, const std::optional<std::string>& dest) {
  const framekit::Frame frame = read_arff(origin);
  const std::string out = dest ? *dest : origin + ".csv";
  // Must come before write_csv, so that a refused frame leaves no partly written file behind.
  refuse_unescapable_quotes(frame);
  try {
    framekit::write_csv(frame, out);
  } catch (...) {
    rethrow_as_engine_error();
  }
  return out;
}

}  // namespace vennelcore::storage
