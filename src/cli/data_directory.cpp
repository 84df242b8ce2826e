#include "cli/data_directory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "vennelcore/scoring/messages.h"

namespace vennel::cli {

namespace fs = std::filesystem;

namespace {

// `path` absolute and normal, without a trailing "/".
fs::path folder_path(const std::string& path) {
  fs::path p = fs::absolute(path).lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  return p;
}

std::optional<DataFolder> folder_named(const fs::path& folder, std::string_view prefix) {
  const std::string name = folder.filename().string();
  if (name.size() <= prefix.size() || !name.starts_with(prefix)) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return DataFolder{.data_directory = folder.parent_path().string(), .key = name.substr(prefix.size())};
}

// The data directory is read once, at the engine's start-up (the logs, the
// locks and the markers live there): it is handed over as the environment
// setting, which also reaches the processes the command starts.
void use_data_directory(const std::string& dir) {
  ::setenv("TORVANE_DATA_DIRECTORY", dir.c_str(), 1);
  // The older spelling is read after this one and would win.
  if (std::getenv("VAZ_DATA_DIRECTORY") != nullptr) ::setenv("VAZ_DATA_DIRECTORY", dir.c_str(), 1);
}

// The key named by `key_or_folder`: a path (one holding a "/", or an
// existing folder of that name) is taken as the folder, and its data
// directory is used; a plain key stays as it is.
std::string key_of(const std::string& key_or_folder, std::string_view prefix) {
  std::error_code ec;
  if (key_or_folder.find('/') == std::string::npos && !fs::is_directory(key_or_folder, ec)) return key_or_folder;
  const auto found = folder_named(folder_path(key_or_folder), prefix);
  if (!found) return key_or_folder;
  use_data_directory(found->data_directory);
  return found->key;
}

}  // namespace

std::optional<DataFolder> data_folder_of(const std::string& path, std::string_view prefix) {
  if (path.empty()) return std::nullopt;
  const fs::path p = folder_path(path);
  if (auto found = folder_named(p, prefix)) return found;
  return folder_named(p.parent_path(), prefix);
}

void use_data_directory_of_experiment(const std::string& path) {
  if (const auto found = data_folder_of(path, vennelcore::scoring::kExperimentFolderPrefix)) use_data_directory(found->data_directory);
}

void use_data_directory_of_interpretation(const std::string& path) {
  if (const auto found = data_folder_of(path, kInterpretationFolderPrefix)) use_data_directory(found->data_directory);
}

std::string interpretation_key(const std::string& key_or_folder) {
  return key_of(key_or_folder, kInterpretationFolderPrefix);
}

std::string experiment_key(const std::string& key_or_folder) {
  return key_of(key_or_folder, vennelcore::scoring::kExperimentFolderPrefix);
}

std::string key_of_folder(const std::string& key_or_folder, std::string_view prefix) {
  return key_of(key_or_folder, prefix);
}

}  // namespace vennel::cli
