/*
 * Decides whether a command may run by matching it, element by element, against a list of pattern
 * entries. The entries come from a JSON file, from a data directory or straight from the caller,
 * and each route ends in the constructor, which throws on the first pattern it cannot use.
 * Matching therefore relies on every stored entry having a program and no empty pattern.
 */
#include "forkwell/allow_list.h"

#include <fnmatch.h>

#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "forkwell/messages.h"
#include "httpserve/token_file.h"

namespace forkwell {

namespace {

bool has_glob(std::string_view s) {
  return s.find_first_of("*?[") != std::string_view::npos;
}

// Why a pattern cannot be used, or "" when it can.
std::string pattern_problem(const std::string& p, bool first) {
  if (p.empty()) return "an empty pattern";
  // Matching hands the pattern to fnmatch as a C string, which would end at the NUL and ignore the
  // rest.
  if (p.find('\0') != std::string::npos) return "a pattern holds a NUL byte";
  if (p.front() != '/') {
    if (first) return fmt::format("the program \"{}\" is not an absolute path", p);
    // Text without a leading slash is compared literally, so a wildcard here would never expand;
    // "*.py" is refused rather than left to match only itself.
    if (has_glob(p)) return fmt::format("the argument pattern \"{}\" is not a path but holds a wildcard", p);
    return {};
  }
  if (!is_normal_absolute_path(p)) return fmt::format("\"{}\" is not a normalised absolute path", p);
  const std::string_view file = std::string_view(p).substr(p.rfind('/') + 1);
  if (has_glob(file)) return fmt::format("\"{}\" has a wildcard in its file name", p);
  return {};
}

}  // namespace

bool is_normal_absolute_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.size() == 1) return true;
  if (path.back() == '/') return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return path.find('\0') == std::string_view::npos;
}

// An empty list is accepted and allows nothing.
AllowList::AllowList(std::vector<Command> patterns) : patterns_(std::move(patterns)) {
  for (const Command& entry : patterns_) {
    if (entry.empty()) throw std::invalid_argument("an entry with no program");
    for (std::size_t i = 0; i < entry.size(); ++i)
      if (std::string why = pattern_problem(entry[i], i == 0); !why.empty()) throw std::invalid_argument(why);
  }
}

AllowList AllowList::from_file(const std::string& path) {
  // Opened without waiting: a FIFO held the start, with no word.
  const httpserve::StartFile f = httpserve::read_start_file(path);
  if (!f.opened) throw std::invalid_argument(fmt::format(fmt::runtime(msg::kUnreadable), path, "it cannot be opened"));
  if (!f.regular)
    throw std::invalid_argument(fmt::format(fmt::runtime(msg::kUnreadable), path, "it is not a regular file"));
  try {
    const nlohmann::json value = nlohmann::json::parse(f.text);
    std::vector<Command> patterns;
    if (!value.is_array()) throw std::invalid_argument("it must hold a list of command pattern lists");
    for (const auto& entry : value) {
      if (!entry.is_array()) throw std::invalid_argument("each entry must be a list of strings");
      Command c;
      for (const auto& e : entry) {
        if (!e.is_string()) throw std::invalid_argument("each entry must be a list of strings");
        c.push_back(e.get<std::string>());
      }
      patterns.push_back(std::move(c));
    }
    // Built inside the try so that the constructor's complaint about a pattern is also rethrown
    // with the file's path.
    return AllowList(std::move(patterns));
  } catch (const nlohmann::json::exception& e) {
    throw std::invalid_argument(fmt::format(fmt::runtime(msg::kBadAllowList), path, e.what()));
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(fmt::format(fmt::runtime(msg::kBadAllowList), path, e.what()));
  }
}

AllowList AllowList::on_demand_scorers(const std::string& data_dir) {
  std::vector<Command> patterns;
  for (const char* depth : {"/*", "/*/*"}) {
    const std::string dir = data_dir + depth;
    for (const char* script : {"lumex_shapley_ondemand.py", "lumex_klime_ondemand.py"})
      patterns.push_back({dir + "/env/bin/python", dir + "/" + script});
  }
  return AllowList(std::move(patterns));
}

bool AllowList::allows(const Command& command) const {
  for (const Command& entry : patterns_) {
    // An entry never matches a prefix: one extra or missing argument rules it out, and an empty
    // command matches nothing.
    if (entry.size() != command.size()) continue;
    bool all = true;
    for (std::size_t i = 0; all && i < entry.size(); ++i) {
      const std::string& p = entry[i];
      const std::string& a = command[i];
      if (p.front() == '/') {
        all = is_normal_absolute_path(a) && ::fnmatch(p.c_str(), a.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0;
      } else {
        all = p == a;
      }
    }
    if (all) return true;
  }
  return false;
}

}  // namespace forkwell
