/*
 * Compares, checks and assigns column names. A missing name is matched to candidates by edit
 * distance relative to length, a text file's first line is split again to find repeated names, and
 * frames with generated names take the training names when their column types fit. The header
 * split and the distance are plain helpers without shared state; only the renaming reports to the
 * task, through a warning.
 */
#include "vennelcore/experiment/prep/column_names.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"

namespace vennelcore::experiment {

namespace {

std::string lower(std::string s) {
  // `tolower` is undefined for negative values, hence the cast to unsigned char. It works byte by
  // byte.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
  // Two rows replace the full table: `prev` holds the costs for one character less of `a`. Turning
  // "cat" into "cart" costs 1.
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  // The swap leaves the last finished row in `prev`. With an empty `a` it is still the starting
  // row, which gives the length of `b`.
  return prev[b.size()];
}

std::vector<std::string> split_header(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      // Inside quotes a doubled quote stands for one quote character, so the field "a""b" is read
      // as a"b. Any other quote opens or closes the quoted part, in which separators are ordinary
      // text.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        cur += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == sep && !quoted) {
      out.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  // The last field has no separator after it and is added here; an empty line thus gives one empty
  // name.
  out.push_back(cur);
  return out;
}

}  // namespace

std::vector<std::string> closest_names(const std::string& name, const std::vector<std::string>& candidates,
                                       std::size_t n) {
  const std::string key = lower(name);
  std::vector<std::pair<double, std::string>> scored;
  scored.reserve(candidates.size());
  for (const auto& c : candidates) {
    const std::string l = lower(c);
    // The floor of 1 avoids dividing by zero when both names are empty.
    const double len = static_cast<double>(std::max<std::size_t>({key.size(), l.size(), 1}));
    // "targt" against "Target" is one edit over six characters, about 0.17.
    scored.emplace_back(static_cast<double>(edit_distance(key, l)) / len, c);
  }
  // The stable sort leaves equally distant names in the order of the candidates.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Names at least half alike when there are such, else the nearest few.
  std::vector<std::string> out;
  for (std::size_t i = 0; i < scored.size() && out.size() < n; ++i)
    if (scored[i].first <= 0.5) out.push_back(scored[i].second);
  for (std::size_t i = 0; out.empty() && i < scored.size() && i < n; ++i) out.push_back(scored[i].second);
  return out;
}

std::string target_not_found_message(const std::string& target, const std::vector<std::string>& names) {
  Value::List closest;
  for (auto& n : closest_names(target, names)) closest.emplace_back(std::move(n));
  return core::pyformat(kTargetNotFound, {Value(target), Value(core::py_repr(Value::list(std::move(closest))))});
}

std::vector<std::string> duplicate_header_names(const std::string& path, std::size_t ncols) {
  const std::string ext = path.size() >= 4 ? lower(path.substr(path.size() - 4)) : "";
  if (ext != ".csv" && ext != ".tsv" && ext != ".txt") return {};
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  for (char sep : {',', '\t', ';', '|'}) {
    const auto names = split_header(line, sep);
    // A separator is accepted only if it splits the header into exactly `ncols` names. For "a;b;a"
    // and three columns, comma and tab give one name each and the semicolon fits.
    if (names.size() != ncols) continue;
    std::map<std::string, int> counts;
    std::vector<std::string> dups;
    for (const auto& nm : names)
      if (++counts[nm] == 2) dups.push_back(nm);
    return dups;
  }
  return {};
}

ColumnDescription describe(const framekit::Frame& frame) {
  return {frame.ltypes(), frame.names()};
}

framekit::Frame adapt_column_names(const ColumnDescription& train, framekit::Frame other, RundriverTask& task,
                                   const std::string& experiment_id, const logging::LoggerArg& logger,
                                   const std::string& name) {
  auto names = other.names();
  const auto types = other.ltypes();
  // The whole training description, then the one without its last column.
  std::vector<ColumnDescription> candidates{train};
  // The shorter candidate fits data that lack the training's last column: for five training
  // columns it describes the first four.
  if (!train.second.empty())
    candidates.push_back({{train.first.begin(), train.first.end() - 1}, {train.second.begin(), train.second.end() - 1}});
  for (const auto& cand : candidates) {
    // Types must agree position by position as well as in number; otherwise the training names
    // could land on unrelated columns.
    if (names.size() != cand.second.size() || types != cand.first) continue;
    bool headerless = true;
    for (std::size_t p = 0; p < names.size(); ++p)
      if (names[p] != "C" + std::to_string(p + 1)) headerless = false;
    if (!headerless) continue;
    const std::string msg = core::pyformat(kNoColumnNamesFound, Value(name));
    logging::loggerdata(logger, msg);
    send_warning(task, experiment_id, msg);
    // A match on the full description makes `names` one longer than the shorter candidate, so at
    // most one rename and one warning take place.
    names = cand.second;
  }
  other.set_names(names);
  return other;
}

}  // namespace vennelcore::experiment
