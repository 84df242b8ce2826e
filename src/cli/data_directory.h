#pragma once
// The data directory of the experiment or interpretation a command is
// pointed at. An experiment lies in "<data directory>/vennel_experiment_<key>/"
// and an interpretation in "<data directory>/lumex_experiment_<key>/", so a
// path into one of those folders names its data directory as well: the
// commands that take such a path work from wherever the user types them
// (the project root after `make run`, whose data directory is results/tmp),
// not only from the folder whose ./tmp is the default data directory.
#include <optional>
#include <string>
#include <string_view>

namespace vennel::cli {

// The folder of an interpretation is this prefix and its key (an
// experiment's is scoring::kExperimentFolderPrefix and its key).
inline constexpr std::string_view kInterpretationFolderPrefix = "lumex_experiment_";
// A time-series interpretation's folder: this prefix and its key.
inline constexpr std::string_view kTimeSeriesInterpretationFolderPrefix = "lumex_experiment_timeseries_";

// A folder of the data directory found from a path.
struct DataFolder {
  std::string data_directory;  // absolute
  std::string key;             // the folder's name after its prefix
};

// `path` names the folder "<prefix><key>" or a file directly in it: its
// data directory and key. None for any other path.
std::optional<DataFolder> data_folder_of(const std::string& path, std::string_view prefix);

// Makes the data directory of the experiment folder that `path` (a file of
// the experiment, such as its fitted model) lies in the setting
// data_directory of this run; leaves the setting alone for any other path.
// Call before the engine's start-up, which reads the setting.
void use_data_directory_of_experiment(const std::string& path);
// The same for a path into an interpretation folder.
void use_data_directory_of_interpretation(const std::string& path);

// An interpretation named by its key, or by its folder (the path `vennel
// lumex` prints): the key, with the folder's data directory made this run's
// data directory (before the engine's start-up, as above).
std::string interpretation_key(const std::string& key_or_folder);

// An experiment named by its key or its folder, as above.
std::string experiment_key(const std::string& key_or_folder);

// The same for a folder of any prefix.
std::string key_of_folder(const std::string& key_or_folder, std::string_view prefix);

}  // namespace vennel::cli
