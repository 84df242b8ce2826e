/*
 * Gives the pool's files thin wrappers for process titles and sleeping, and builds the short texts
 * that titles and messages show.
 */
#include "vennelcore/pools/pool_support.h"

#include <thread>

#include "vennelcore/core/pytext.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::pools::detail {

void set_title(std::string_view title) {
  system::set_proctitle(title);
}

std::string title() {
  return system::get_proctitle();
}

std::string list_text(const std::vector<double>& values) {
  Value::List items;
  items.reserve(values.size());
  for (double v : values) items.emplace_back(v);
  return core::py_repr(Value::list(std::move(items)));
}

std::string function_name_of(std::string_view signature) {
  std::string_view s = signature;
  // Cutting at the first parenthesis comes first, so spaces among the parameters cannot mislead
  // the search for the last space: "int *ns::f(int, char)" becomes "int *ns::f", then "*ns::f",
  // then "ns::f".
  if (const auto paren = s.find('('); paren != std::string_view::npos) s = s.substr(0, paren);
  if (const auto space = s.rfind(' '); space != std::string_view::npos) s = s.substr(space + 1);
  while (!s.empty() && (s.front() == '*' || s.front() == '&')) s.remove_prefix(1);
  return std::string(s);
}

void pause(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace vennelcore::pools::detail
