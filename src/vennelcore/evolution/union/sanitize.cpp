/*
 * Replaces reserved characters in column names and keeps the names of one list distinct. The entry
 * points turn their input into a list of strings and hand it to apply_rule, which returns a list
 * that needs no change as it is and otherwise rewrites it front to back. Each application starts
 * with no seen names, so collisions are settled inside one list, not between lists. Results keep
 * the input's length and order, so the frame functions can put them back by position.
 */
#include "vennelcore/evolution/union/sanitize.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::evolution {

namespace {

bool is_special(char c) {
  if (std::find(utils::can_t_haves.begin(), utils::can_t_haves.end(), c) != utils::can_t_haves.end())
    return true;
  return c == utils::orig_feat_prefix || c == utils::extra_prefix || c == utils::col_sep;
}

// Whether the rule leaves every name as it is: none holds a special
// character and none comes twice (a name is only lengthened when the same
// name came before). A scored frame's names nearly always are so.
bool rule_keeps(const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (std::any_of(n.begin(), n.end(), is_special)) return false;
  // Views avoid copying the strings and stay valid because names outlives them; sorting brings
  // equal names side by side for the check below.
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// `per_call`: the names of a frame being scored, renamed at every call; their
// lines are debug lines, so that scoring does not print or log one line per
// renamed column at each call.
std::vector<std::string> apply_rule(const logging::LoggerArg& logger, const std::vector<std::string>& names,
                                    bool per_call = false) {
  if (rule_keeps(names)) return names;
  std::vector<std::string> out;
  out.reserve(names.size());
  std::unordered_set<std::string> seen;
  // Order decides who keeps the plain name: {"a.b", "a_b"} gives {"a_b", "a_b_"}, so a name
  // without reserved characters can change too.
  for (const std::string& orig : names) {
    std::string name = orig;
    for (char& c : name)
      if (is_special(c)) c = utils::san_sep;
    while (seen.count(name)) name += utils::san_sep;
    if (name != orig && per_call)
      logging::loggerdebug(logger, fmt::format(fmt::runtime(union_messages::kSanitized), orig, name));
    else if (name != orig)
      logging::loggerdata(logger, fmt::format(fmt::runtime(union_messages::kSanitized), orig, name));
    // Inserted before the move below, which leaves name unspecified.
    seen.insert(name);
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

std::vector<std::string> sanitize_string_list(const logging::LoggerArg& logger,
                                              const std::vector<Value>& strings) {
  std::vector<std::string> names;
  names.reserve(strings.size());
  for (const Value& v : strings) {
    // The whole list is converted before the rule runs, so a null anywhere stops the call before
    // any rename is logged.
    VZ_ASSERT(!v.is_null(), std::string(union_messages::kCantSanitizeNone));
    names.push_back(v.is_string() ? v.as_string() : core::py_str(v));
  }
  return apply_rule(logger, names);
}

std::vector<std::string> sanitize_string_list(const logging::LoggerArg& logger,
                                              const std::vector<std::string>& strings) {
  return apply_rule(logger, strings);
}

std::optional<std::string> sanitize_name_safe(const logging::LoggerArg& logger,
                                              const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  // A one-entry list has no earlier name to collide with, so only characters are replaced; front()
  // is valid because the result has one entry too.
  return apply_rule(logger, {*name}).front();
}

std::optional<std::vector<std::string>> sanitize_names_safe(
    const logging::LoggerArg& logger, const std::optional<std::vector<std::string>>& names) {
  // An absent list stays absent, while an empty one comes back empty.
  if (!names) return std::nullopt;
  return apply_rule(logger, *names);
}

framekit::Frame* sanitize_frame(const logging::LoggerArg& logger, framekit::Frame* frame) {
  if (!frame) return nullptr;
  std::vector<std::string> names = apply_rule(logger, frame->names());
  if (!names.empty()) frame->set_names(std::move(names));
  return frame;
}

// The names change in the returned copy, but the frames are pointers, so the caller's own frames
// are renamed; a null frame is skipped.
SanitizeArgs sanitize_column_names(const logging::LoggerArg& logger, SanitizeArgs a) {
  a.target = sanitize_name_safe(logger, a.target);
  a.cols_to_drop = sanitize_names_safe(logger, a.cols_to_drop);
  a.weight_column = sanitize_name_safe(logger, a.weight_column);
  a.fold_column = sanitize_name_safe(logger, a.fold_column);
  a.time_groups_columns = sanitize_names_safe(logger, a.time_groups_columns);
  sanitize_frame(logger, a.train_df);
  sanitize_frame(logger, a.valid_df);
  sanitize_frame(logger, a.test_df);
  return a;
}

framekit::Frame* sanitize_column_names_test_frame(framekit::Frame* test_df) {
  return sanitize_frame(nullptr, test_df);
}

framekit::Frame* sanitize_scored_frame(framekit::Frame* frame) {
  if (!frame) return nullptr;
  std::vector<std::string> names = apply_rule(nullptr, frame->names(), true);
  if (!names.empty()) frame->set_names(std::move(names));
  return frame;
}

}  // namespace vennelcore::evolution
