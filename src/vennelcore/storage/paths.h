#pragma once
// Working directories and the paths records carry between processes.
//
// Paths are stored relative to a base directory (`get_relative_path`) and
// turned back with `get_absolute_path`; the base defaults to the data
// directory as configured at start-up. Names and stored paths often come
// from outside the process (experiment keys from the queue, records from
// the server), so every helper that joins one to a base confines the result
// to that base.

#include <optional>
#include <string>
#include <string_view>

namespace vennelcore::storage {

// Text rules on "/" paths: nothing is looked up on disk.
// Join(a, b): b when it begins with "/", else a and b with one "/" between.
std::string join_path(std::string_view a, std::string_view b);
// The absolute form: relative paths taken against the working directory,
// "//" and "." collapsed, ".." applied (never above the root), no trailing "/".
std::string absolute_path(std::string_view p);
// True when `p` is `base` or lies below it, both as text (absolute forms)
// and as canonical paths (symbolic links of the existing part resolved), so
// that a link inside the base cannot lead out of it.
bool is_within(std::string_view p, std::string_view base);

// Makes sure the directory Join(base, name) exists (parents included; a new
// one itself private to the owner, mode 0700) and returns that joined text.
// An absolute name is used as it is, without the base. An existing entry of
// any kind is left as it is.
std::string make_tmp_dir(const std::string& name,
                         const std::optional<std::string>& tmp_dir_base = std::nullopt);

// `p` relative to the base ("." for the base itself, ".." steps for a path
// outside it); none for none; ValueError "get_relative_path p is empty".
std::optional<std::string> get_relative_path(const std::optional<std::string>& p,
                                             const std::optional<std::string>& tmp_dir_base = std::nullopt);

// Who produced a stored path. Paths in records from outside the process are
// confined to the base; the engine's own paths (made by this process from
// its own settings) may point anywhere, as stored.
enum class PathSource { outside, own };

// Join(base, p); none for none; ValueError "get_absolute_path p is empty".
// For outside paths an absolute `p`, or one whose ".." lead out of the base,
// is refused with a ValueError naming it.
std::optional<std::string> get_absolute_path(const std::optional<std::string>& p,
                                             const std::optional<std::string>& tmp_dir_base = std::nullopt,
                                             PathSource source = PathSource::outside);

// Experiment keys name directories: 1 to 64 of A-Z, a-z, 0-9, "_" and "-".
// ValueError naming the key otherwise.
void check_experiment_key(std::string_view key);
// "vennel_experiment_" followed by the checked key.
std::string experiment_dir_name(std::string_view key);
// make_tmp_dir of experiment_dir_name(key) under the base.
std::string make_experiment_dir(std::string_view key,
                                const std::optional<std::string>& tmp_dir_base = std::nullopt);

}  // namespace vennelcore::storage
