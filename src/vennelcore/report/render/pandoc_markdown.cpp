/*
 * Builds the pieces of Markdown source that pandoc turns into a DOCX report. Table cells are
 * escaped first and measured afterwards, so the backslashes count towards the column widths and
 * the grid stays aligned. A value is expected to have the shape tested by is_docx_table before it
 * goes to pandoc_grid_table. Pictures are checked against the report folder before any markup is
 * made for them.
 */
#include "vennelcore/report/render/pandoc_markdown.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/render/messages.h"

namespace vennelcore::report::render {

namespace fs = std::filesystem;
using core::Value;

std::string pandoc_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    if (c == '\r') continue;
    const auto u = static_cast<unsigned char>(c);
    // Only ASCII bytes are tested, so the bytes of a UTF-8 character pass through unsplit; "a_b"
    // becomes "a\_b".
    if (u < 0x80 && std::ispunct(u)) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool is_docx_table(const Value& v) {
  if (!v.is_dict() || v.size() != 2) return false;
  const Value* labels = v.find(Value("col_labels"));
  const Value* rows = v.find(Value("tbl_contents"));
  return labels && rows && labels->is_sequence() && rows->is_sequence();
}

namespace {

std::size_t width(const std::string& s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte "é"
  // has width 1.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string cell_text(const Value& v) {
  std::string s = pandoc_escape(core::py_str(v));
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\t', ' ');
  return s;
}

}  // namespace

std::string pandoc_grid_table(const Value& table) {
  std::vector<std::string> head;
  for (const Value& l : table.get(Value("col_labels")).as_sequence()) head.push_back(cell_text(l));
  std::vector<std::vector<std::string>> rows;
  for (const Value& r : table.get(Value("tbl_contents")).as_sequence()) {
    std::vector<std::string> row;
    const Value* cols = r.is_dict() ? r.find(Value("cols")) : nullptr;
    if (cols && cols->is_sequence())
      for (const Value& c : cols->as_sequence()) row.push_back(cell_text(c));
    // Short rows gain empty cells and long ones lose their surplus, which keeps r[j] valid for
    // each header column below.
    row.resize(head.size());
    rows.push_back(std::move(row));
  }
  if (head.empty()) return {};
  std::vector<std::size_t> w(head.size(), 1);
  for (std::size_t j = 0; j < head.size(); ++j) {
    w[j] = std::max(w[j], width(head[j]));
    for (const auto& r : rows) w[j] = std::max(w[j], width(r[j]));
  }
  auto rule = [&](char fill) {
    std::string s = "+";
    // The 2 covers the blank on either side of a cell: widths 3 and 1 give "+-----+---+".
    for (std::size_t x : w) s += std::string(x + 2, fill) + "+";
    return s + "\n";
  };
  auto line = [&](const std::vector<std::string>& cells) {
    std::string s = "|";
    for (std::size_t j = 0; j < w.size(); ++j)
      s += " " + cells[j] + std::string(w[j] - width(cells[j]) + 1, ' ') + "|";
    return s + "\n";
  };
  // A table needs a body row: a header alone would be read as text.
  if (rows.empty()) rows.emplace_back(head.size());
  std::string out = "\n" + rule('-') + line(head) + rule('=');
  for (const auto& r : rows) out += line(r) + rule('-');
  return out + "\n";
}

std::string pandoc_image(const fs::path& picture, double width_mm, const fs::path& report_dir) {
  std::error_code ec;
  const fs::path pic = fs::weakly_canonical(picture, ec);
  const fs::path root = fs::weakly_canonical(report_dir, ec);
  // The comparison goes by path component, so "/a/report2" does not count as inside "/a/report".
  // The folder itself is refused too, because nothing of pic is then left.
  const auto [r_end, p_it] = std::mismatch(root.begin(), root.end(), pic.begin(), pic.end());
  const std::string text = pic.string();
  const bool inside =
      !report_dir.empty() && r_end == root.end() && p_it != pic.end() && fs::is_regular_file(pic, ec);
  // These characters would end or break the <...> form of the link target.
  if (!inside || text.find_first_of("<>\n\r") != std::string::npos)
    throw ValueError(core::pyformat(msg::kImageOutsideReport, core::py_repr(Value(picture.string())),
                                    report_dir.string()));
  // A whole width loses its fraction: 150.0 is written "150", while 82.5 stays "82.5".
  const std::string width = width_mm == std::floor(width_mm)
                                ? std::to_string(static_cast<long long>(width_mm))
                                : core::py_float_repr(width_mm);
  return "![](<" + text + ">){width=" + width + "mm}";
}

}  // namespace vennelcore::report::render
