/*
 * Checks names and keys before they become file paths, and builds two records that depend on such
 * input. A name is first refused on its text alone, then resolved on disk and compared with the
 * resolved root, because a symlink can lead out of the root without any ".." in the name. Failures
 * are thrown as ValueError.
 */
#include "vennelcore/records/paths.h"

#include <system_error>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"

namespace vennelcore::records {

namespace fs = std::filesystem;

namespace {

// Compares whole path parts, not text: /data/ab is not within /data/a, though the strings share a
// prefix. Equal paths count as within.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

fs::path confined_path(const fs::path& root, std::string_view name) {
  if (name.empty()) throw ValueError("empty path name");
  const fs::path relative(name);
  // The three tests differ on Windows, where "C:x" has a root name and "/x" a root directory
  // though neither is absolute.
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
    throw ValueError(fmt::format("path '{}' must be relative", name));
  }
  for (const fs::path& part : relative) {
    // Whole parts are compared, so "a..b" passes, while "a/../b" is refused even though it would
    // stay inside.
    if (part == "..") throw ValueError(fmt::format("path '{}' must not climb with '..'", name));
  }
  std::error_code ec;
  // The root is resolved too; if it were itself reached through a symlink, the resolved full path
  // would not match it part by part.
  const fs::path base = fs::weakly_canonical(fs::absolute(root), ec);
  if (ec) throw ValueError(fmt::format("cannot resolve directory '{}': {}", root.string(), ec.message()));
  const fs::path full = fs::weakly_canonical(base / relative, ec);
  if (ec) throw ValueError(fmt::format("cannot resolve path '{}': {}", name, ec.message()));
  if (!lies_within(full, base)) {
    throw ValueError(fmt::format("path '{}' leads outside '{}'", name, base.string()));
  }
  return full;
}

void check_dataset_key(std::string_view key) {
  if (key.empty()) throw ValueError("empty dataset key");
  for (char c : key) {
    // Explicit ranges keep the test independent of the locale and refuse non-ASCII bytes. With no
    // "." or "/" allowed, a key is always a single ordinary path part.
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok)
      throw ValueError(fmt::format("dataset key '{}' may hold only letters, digits, '_' and '-'", key));
  }
}

RecordPtr make_vis_aggregation(const fs::path& data_directory, std::string_view dataset_key) {
  check_dataset_key(dataset_key);
  // Refuses a key that, as a path, would lead out of the data directory.
  confined_path(data_directory, std::string(dataset_key) + "/dataset");
  // The paths keep the data directory as configured (relative or absolute).
  const fs::path base = data_directory / std::string(dataset_key) / "dataset";
  // Data directory "data" and key "k1" give "data/k1/dataset/aggregated" and
  // "data/k1/dataset/mapping".
  return Record::make("QiroVisAggregation",
                      {Value((base / "aggregated").string()), Value((base / "mapping").string())});
}

RecordPtr barchart_from_reply(const Value& reply) {
  // A map that already has x_variable_name is loaded as it is, even if it also holds
  // variable_name, so the renaming cannot overwrite a value.
  if (reply.is_dict() && !reply.contains(Value("x_variable_name")) &&
      reply.contains(Value("variable_name"))) {
    ValueMap renamed;
    for (const auto& [key, value] : reply.as_dict()) {
      // Keys need not be text, so the type is checked before the key is read as a string.
      renamed.set(key.is_string() && key.as_string() == "variable_name" ? Value("x_variable_name") : key,
                  value);
    }
    return Record::load("QiroBarchart", Value(std::move(renamed)));
  }
  return Record::load("QiroBarchart", reply);
}

}  // namespace vennelcore::records
