/*
 * Builds the text of a failed import: a starred banner with the failed methods and accepted
 * formats, the error, and the masked start of the input. anonymize_parse_exception supplies a head
 * read from the file and hands over to parse_failure_report, which can take its head from another
 * source as well. A report passed in as the error is recognised by its opening stars and stripped
 * to its error line before being wrapped again, so the stars and the head title form a layout that
 * the writing and the parsing code share.
 */
#include "vennelcore/storage/import_report.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/storage/import.h"

namespace vennelcore::storage {

namespace {

const std::string kStars(112, '*');

// Both the type and the opening must match: an InvalidDataError with some other text is treated as
// a plain error and gets its kind and marks.
bool is_report(const std::exception& e) {
  auto* ide = dynamic_cast<const InvalidDataError*>(&e);
  return ide && ide->message().starts_with("\n" + kStars);
}

// The report reaches terminals: control characters (an escape sequence
// can retitle or clear a screen) and bytes that are not UTF-8 are shown as
// \xNN; line feeds and tabs stay.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto escape = [&out](unsigned char c) { out += fmt::format("\\x{:02x}", c); };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f)
        escape(c);
      else
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte gives the sequence length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. A stray
    // continuation byte gives 0 and is escaped alone, after which decoding resumes at the next
    // byte.
    const size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    bool ok = n > 0 && i + n <= text.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      escape(c);
      ++i;
      continue;
    }
    // C1 controls (U+0080 to U+009F) act on terminals as their ESC forms do.
    if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      escape(static_cast<unsigned char>(text[i + 1]));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string error_kind(const std::exception& e) {
  if (auto* err = dynamic_cast<const Error*>(&e)) return err->kind();
  return record_of(e).kind;
}

const std::string kHeadTitle = "\n\nFirst few lines of the file (anonymized):\n\n";

// The error line of a report: what lies between its banner and its head.
std::string reported_error(const std::string& report) {
  // Only the closing row of stars is followed by two line feeds; the opening row has one. The
  // search starts past the opening row, and a text without this layout is returned whole.
  const std::string banner_end = kStars + "\n\n";
  const size_t first = report.find(kStars);
  size_t start = report.find(banner_end, first == std::string::npos ? 0 : first + kStars.size());
  if (start == std::string::npos) return report;
  start += banner_end.size();
  const size_t end = report.find(kHeadTitle, start);
  return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

Value text_list(const std::vector<std::string>& items) {
  Value::List v;
  for (const auto& s : items) v.emplace_back(s);
  return Value::list(std::move(v));
}

std::vector<std::string> setting_text_list(const std::string& key) {
  Value v = config::config().get(key);
  if (v.is_string()) {
    const std::string& s = v.as_string();
    const std::string_view t = s;
    // A first character of [ or ( after blanks marks a Python literal, such as "['csv', 'tsv']";
    // other text, such as "csv,tsv", goes to split_names.
    if (t.find_first_not_of(" \t") != std::string_view::npos &&
        (t[t.find_first_not_of(" \t")] == '[' || t[t.find_first_not_of(" \t")] == '(')) {
      v = parse_py_literal(s);
    } else {
      return config::split_names(s);
    }
  }
  std::vector<std::string> out;
  // A value that is neither text nor a sequence leaves the list empty.
  if (v.is_sequence()) {
    for (const Value& e : v.as_sequence()) out.push_back(e.is_string() ? e.as_string() : py_str(e));
  }
  return out;
}

InvalidDataError parse_failure_report(const std::string& train_data,
                                      const std::vector<std::string>& failed_parse_methods,
                                      const std::exception& e, const std::function<std::string()>& head) {
  std::vector<std::string> exts;
  for (const auto& t : setting_text_list("supported_file_types")) exts.push_back("." + t);
  std::string msg = "\n" + kStars + "\n";
  msg += pyformat("Couldn't read data from file '%s' with the following methods: %s", train_data,
                  text_list(failed_parse_methods)) +
         "\n";
  msg += pyformat("Data must be in one of the following formats: %s", text_list(exts)) + "  \n";
  msg += "a) Delimited text format (CSV, TSV, Excel, .zip, .gz, .xz, etc.)  \n";
  msg += "b) Feather binary format (.bin, .feather)  \n";
  msg += "c) Python framekit binary format (directory)  \n";
  msg += "c) Parquet binary format (.parquet)\n";
  msg += kStars + "\n\n";
  // The error may quote cells of the file: marked, so the anonymised log
  // masks it. An inner report is already marked where it quotes data.
  const std::string text = py_str_of_error(e);
  // An inner report goes in without new marks or a kind, as its error line already carries both.
  msg += is_report(e) ? reported_error(text) : error_kind(e) + ": <<<" + printable(text) + ">>>";
  msg += kHeadTitle;
  try {
    const std::string masked = logging::anonymize_string(head());
    // Cut at the 500th character, counting UTF-8 characters.
    size_t chars = 0, at = 0;
    // Steps by whole characters, so the cut cannot split one. A sequence broken off at the end can
    // carry the position past the text, hence the min below.
    while (at < masked.size() && chars < 500) {
      const auto c = static_cast<unsigned char>(masked[at]);
      at += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : 4;
      ++chars;
    }
    msg += printable(masked.substr(0, std::min(at, masked.size())));
  } catch (const HeadNotRead& not_read) {
    msg += "head unavailable (" + error_kind(not_read) + ": " + printable(py_str_of_error(not_read)) + ")";
  }
  InvalidDataError report(msg);
  // Keeps the stack of the original error, which the new exception would otherwise not carry.
  if (auto* err = dynamic_cast<const Error*>(&e)) report.set_stack_text(err->stack_text());
  return report;
}

InvalidDataError anonymize_parse_exception(const std::string& train_data,
                                           const std::vector<std::string>& failed_parse_methods,
                                           const std::exception& e) {
  return parse_failure_report(train_data, failed_parse_methods, e,
                              [&] { return logging::get_file_head(train_data); });
}

}  // namespace vennelcore::storage
