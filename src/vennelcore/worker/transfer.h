#pragma once
// Moving files between a worker node and its master through the object
// store: input files down into the data directory, the experiment directory
// up into the bucket "experiments", and the master-relative paths that name
// the uploaded objects.

#include <optional>
#include <string>

namespace vennelcore::worker {

// The bucket of uploaded experiment files, also the first component of a
// master-relative path.
inline constexpr const char* kExperimentsBucket = "experiments";

// "experiments/" + `p` relative to `tmp_dir_base` (none: `data_directory`),
// both taken absolute and normalised. None for none; ValueError for the
// empty text and for a path outside the base (such a path names no object).
std::optional<std::string> get_relative_master_path(
    const std::optional<std::string>& p, const std::optional<std::string>& tmp_dir_base = std::nullopt);

// The master's input file .../dir_name/file_name comes from the object
// file_name of the bucket dir_name into data_directory/dir_name/file_name,
// once: a file already there is the copy (downloads land under a temporary
// name and are renamed when complete). ValueError for a path without a
// directory part, with an empty, "." or ".." name, or whose directory is not
// a bucket name the store accepts. Store failures propagate.
std::string sync_from_master(const std::string& rel_path);

// Uploads the file, or every file below the directory, to "experiments",
// each named by its path below the common ancestor of its absolute path and
// the data directory. Exception "Synchronization failed, local path does
// not exist" when nothing is there; "File synchronization to master failed."
// for the first file that cannot be uploaded (later files are not tried).
void sync_to_master(const std::string& local_path);

// The object name of one file (above), for `data_directory`.
std::string upload_object_name(const std::string& file, const std::string& data_directory);

}  // namespace vennelcore::worker
