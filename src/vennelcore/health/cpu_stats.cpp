/*
 * Turns whitespace-separated kernel text into integers. For CPU times the text first becomes a map
 * from line label to numbers, then a table of fixed ten-column rows; two tables are subtracted row
 * by row, and one row of the result gives the percentages. The settings readers share the line and
 * token splitting but keep the numbers of the last line. A file that yields no text leads to an
 * empty result or the fallback, and a token that is no integer counts as 0.
 */
#include "vennelcore/health/cpu_stats.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "vennelcore/system/procfs.h"

namespace vennelcore::health {

namespace {

std::vector<std::string> split_ws(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

// The views point into `text`, so it must outlive them. A closing line break adds no empty line:
// "a\n" gives one line, "a\n\n" gives two, the second empty.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::int64_t try_int(std::string_view token) {
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.front()))) token.remove_prefix(1);
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.remove_suffix(1);
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is dropped by hand; without this check
    // "+-5" would be read as -5.
    if (!token.empty() && token.front() == '-') return 0;
  }
  std::int64_t v = 0;
  if (token.empty()) return 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
  // Leftover characters spoil the whole token: "12kB" gives 0, not 12, and so does a number beyond
  // 64 bits.
  if (ec != std::errc() || ptr != token.data() + token.size()) return 0;
  return v;
}

StatMap parse_proc_stat(std::string_view text) {
  StatMap map;
  for (auto line : lines_of(text)) {
    auto tokens = split_ws(line);
    if (tokens.empty()) break;  // a line without any token ends the reading
    std::vector<std::int64_t> values;
    for (std::size_t i = 1; i < tokens.size(); ++i) values.push_back(try_int(tokens[i]));
    bool replaced = false;
    for (auto& [k, v] : map) {
      if (k == tokens[0]) {
        // A repeated key takes the new numbers but stays at the position of its first line.
        v = values;
        replaced = true;
      }
    }
    if (!replaced) map.emplace_back(tokens[0], std::move(values));
  }
  return map;
}

StatMap get_proc_stat(const std::filesystem::path& file) {
  auto text = system::procfs::read_text_file(file);
  if (!text) return {};
  return parse_proc_stat(*text);
}

const CpuTimeRow* CpuTimeTable::row(std::string_view label) const {
  for (const auto& r : rows) {
    if (r.label == label) return &r;
  }
  return nullptr;
}

CpuTimeTable CpuTimeTable::subtract(const CpuTimeTable& other) const {
  CpuTimeTable out;
  for (const auto& r : rows) {
    const auto* o = other.row(r.label);
    if (!o) continue;
    CpuTimeRow d{.label = r.label};
    for (std::size_t i = 0; i < d.values.size(); ++i) d.values[i] = r.values[i] - o->values[i];
    out.rows.push_back(d);
  }
  return out;
}

CpuTimeTable stat_table(const StatMap& map) {
  CpuTimeTable table;
  bool has_cpu = false;
  for (const auto& [k, v] : map) has_cpu = has_cpu || k == "cpu";
  if (!has_cpu) return table;
  for (const auto& [k, v] : map) {
    if (k.size() < 3 || k.compare(0, 3, "cpu") != 0) continue;
    CpuTimeRow r{.label = k};
    // Shorter lines (older kernels) leave the missing columns 0; extra values are ignored.
    for (std::size_t i = 0; i < r.values.size() && i < v.size(); ++i) r.values[i] = v[i];
    table.rows.push_back(r);
  }
  return table;
}

std::optional<CpuShares> cpu_shares(const CpuTimeRow& diff) {
  const auto& v = diff.values;
  double sum = 0;
  for (auto x : v) sum += static_cast<double>(x);
  if (sum == 0) return std::nullopt;
  // Idle time, v[3], counts in the sum but has no share of its own. With 50 user, 25 system and
  // 125 idle ticks the sum is 200, so user is 25 and system 12.5, rounded to 12. Each share is
  // rounded alone, so they need not add up with idle to exactly 100.
  auto share = [&](std::int64_t num) {
    return static_cast<std::int64_t>(std::nearbyint(100.0 * static_cast<double>(num) / sum));
  };
  return CpuShares{.user = share(v[0]),
                   .nice = share(v[1] + v[9]),
                   .system = share(v[2]),
                   .wait = share(v[4] + v[5] + v[6] + v[7] + v[8])};
}

CpuTimeTable get_stat_df(const std::filesystem::path& file) {
  return stat_table(get_proc_stat(file));
}

std::vector<std::int64_t> read_last_line_ints(const std::filesystem::path& file,
                                              std::vector<std::int64_t> fallback) {
  auto text = system::procfs::read_text_file(file);
  if (!text) return fallback;
  // A file that reads as empty text has no lines, so the loop does not run and the fallback
  // stands.
  std::vector<std::int64_t> result = std::move(fallback);
  for (auto line : lines_of(*text)) {
    result.clear();
    for (const auto& t : split_ws(line)) result.push_back(try_int(t));
  }
  // A text ending in a line break followed by a blank line: the blank line counts.
  if (text->size() >= 2 && text->ends_with("\n\n")) result.clear();
  return result;
}

std::vector<std::int64_t> get_proc_sem(const std::filesystem::path& file) {
  return read_last_line_ints(file, {0, 0, 0, 0});
}

std::vector<std::int64_t> get_proc_overcommit(const std::filesystem::path& file) {
  return read_last_line_ints(file, {-1});
}

}  // namespace vennelcore::health
