#pragma once
// One rule for user column names, applied once where user data enter the
// engine: every reserved separator ("|", ",", "=", "]", "[", "<", tab, CR,
// LF, ":", ".", "~") becomes "_", and a name equal to one already produced in
// the same list gets "_" appended until it is new. Each changed name is
// logged at DATA level as "Sanitized: <old> -> <new>".
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

// The rule over a list. Entries that are not text are taken by their text
// form; a null entry is an AssertionError "can't sanitize None".
std::vector<std::string> sanitize_string_list(const logging::LoggerArg& logger,
                                              const std::vector<Value>& strings);
std::vector<std::string> sanitize_string_list(const logging::LoggerArg& logger,
                                              const std::vector<std::string>& strings);

// One name (never given a collision suffix), none for none.
std::optional<std::string> sanitize_name_safe(const logging::LoggerArg& logger,
                                              const std::optional<std::string>& name);
std::optional<std::vector<std::string>> sanitize_names_safe(
    const logging::LoggerArg& logger, const std::optional<std::vector<std::string>>& names);

// Renames the frame's columns in place; returns it.
framekit::Frame* sanitize_frame(const logging::LoggerArg& logger, framekit::Frame* frame);

// A whole experiment's special names and frames, each by its own
// application of the rule, in this order.
struct SanitizeArgs {
  std::optional<std::string> target{};
  std::optional<std::vector<std::string>> cols_to_drop{};
  std::optional<std::string> weight_column{};
  std::optional<std::string> fold_column{};
  std::optional<std::vector<std::string>> time_groups_columns{};
  framekit::Frame* train_df = nullptr;
  framekit::Frame* valid_df = nullptr;
  framekit::Frame* test_df = nullptr;
};
SanitizeArgs sanitize_column_names(const logging::LoggerArg& logger, SanitizeArgs args);
framekit::Frame* sanitize_column_names_test_frame(framekit::Frame* test_df);
// The same for a frame being scored (every call of a scorer): each changed
// name's line is a debug line (console only at `log_level` 2 or with
// `debug_log`), not a DATA line a call.
framekit::Frame* sanitize_scored_frame(framekit::Frame* frame);

}  // namespace vennelcore::evolution
