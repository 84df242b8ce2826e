// Task folders a node made and removes when the task ends. A node killed
// before that leaves its folders (user data) behind; each one is claimed in a
// small record in the data directory, so that the next node to start there
// removes the folders whose node is gone, with the run's two log files
// beside each folder when the task started them.
#pragma once

#include <cstddef>
#include <filesystem>

namespace vennelcore::worker {

// The folder of the claims, directly inside the data directory.
inline constexpr const char* kTaskClaimsDir = ".vennel_task_claims";

// Records that this process owns `folder` (a folder directly inside the data
// directory) and removes it when its task ends, and owns the run's log files
// beside it ("<folder>.log", "<folder>_anonymized.log") that are not there
// yet. OSError when it cannot.
void claim_task_folder(const std::filesystem::path& folder);
// Drops the claim on `folder`; never raises.
void release_task_folder(const std::filesystem::path& folder) noexcept;
// Removes the folders of `data_directory` claimed by a process of this host
// that is no longer running, with their claims; folders without a claim, a
// live owner's or another host's stay. Returns how many folders went.
// Never raises.
std::size_t sweep_dead_task_folders(const std::filesystem::path& data_directory) noexcept;

}  // namespace vennelcore::worker
