#include "cli/unknown_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <vector>

namespace vennel::cli {

std::size_t name_distance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

namespace {

// The option names `app` takes, with their dashes.
std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> out;
  for (const CLI::Option* o : app.get_options()) {
    for (const auto& l : o->get_lnames()) out.push_back("--" + l);
    for (const auto& s : o->get_snames()) out.push_back("-" + s);
  }
  return out;
}

// The known name nearest to `given` (its text before an "="), when one is
// near enough to be a slip: at most a third of its letters off, and two.
std::optional<std::string> near_match(const std::string& given, const std::vector<std::string>& known) {
  const std::string name = given.substr(0, given.find('='));
  std::optional<std::string> best;
  std::size_t best_d = std::min<std::size_t>(2, std::max<std::size_t>(1, name.size() / 3)) + 1;
  for (const auto& k : known) {
    const std::size_t d = name_distance(name, k);
    if (d < best_d) {
      best_d = d;
      best = k;
    }
  }
  return best;
}

void collect(const CLI::App& app, const std::string& path, std::vector<std::string>& lines) {
  const std::vector<std::string> known = option_names(app);
  const auto commands = app.get_subcommands(std::function<bool(const CLI::App*)>{});
  // A bare argument right after an unknown option reads as that option's
  // value: it says nothing more.
  bool after_unknown_option = false;
  for (const auto& arg : app.remaining(false)) {
    std::string line;
    if (arg.size() > 1 && arg[0] == '-') {
      line = "Unknown option " + arg + " for " + path;
      if (const auto near = near_match(arg, known)) line += "; did you mean " + *near + "?";
      after_unknown_option = arg.find('=') == std::string::npos;
    } else if (after_unknown_option) {
      after_unknown_option = false;
      continue;
    } else if (!commands.empty() && app.get_subcommands().empty()) {
      // What follows an unknown command belongs to that command.
      std::vector<std::string> names;
      for (const CLI::App* sub : commands)
        if (!sub->get_group().empty()) names.push_back(sub->get_name());
      line = "Unknown command " + arg + " for " + path;
      if (const auto near = near_match(arg, names)) line += "; did you mean " + *near + "?";
      lines.push_back(std::move(line));
      return;
    } else {
      line = "Unexpected argument " + arg + " for " + path;
    }
    lines.push_back(std::move(line));
  }
  for (const CLI::App* sub : app.get_subcommands()) collect(*sub, path + " " + sub->get_name(), lines);
}

}  // namespace

std::optional<std::string> unknown_arguments_message(const CLI::App& app) {
  std::vector<std::string> lines;
  collect(app, "vennel", lines);
  if (lines.empty()) return std::nullopt;
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

}  // namespace vennel::cli
