#include "vennelcore/evolution/union/sanitize.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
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

std::vector<std::string> apply_rule(const logging::LoggerArg& logger, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  std::unordered_set<std::string> seen;
  for (const std::string& orig : names) {
    std::string name = orig;
    for (char& c : name)
      if (is_special(c)) c = utils::san_sep;
    while (seen.count(name)) name += utils::san_sep;
    if (name != orig)
      logging::loggerdata(logger, fmt::format(fmt::runtime(union_messages::kSanitized), orig, name));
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
  return apply_rule(logger, {*name}).front();
}

std::optional<std::vector<std::string>> sanitize_names_safe(
    const logging::LoggerArg& logger, const std::optional<std::vector<std::string>>& names) {
  if (!names) return std::nullopt;
  return apply_rule(logger, *names);
}

framekit::Frame* sanitize_frame(const logging::LoggerArg& logger, framekit::Frame* frame) {
  if (!frame) return nullptr;
  std::vector<std::string> names = apply_rule(logger, frame->names());
  if (!names.empty()) frame->set_names(std::move(names));
  return frame;
}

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

}  // namespace vennelcore::evolution
