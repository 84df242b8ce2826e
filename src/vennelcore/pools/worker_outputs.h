#pragma once
// What a pool's workers leave in their pool's own diagnostics directory
// ("pool_diagnostics_<uuid>" in the pool's temporary directory): captured
// output of their tasks, crash stacks and broken-pool reports. When the pool
// ends they join the temporary directory itself, where the experiment's logs
// archive gathers worker output and the end of the run deletes it. Empty
// files go with the rest: a task that printed nothing still left its files.

#include <filesystem>

namespace vennelcore::pools {

// Moves every regular file of `diagnostics_dir`, empty ones too, into
// `dest_dir` (a name already taken there gets the directory's name in
// front), then removes the directory when nothing else is left in it. A directory that is missing is no error; nothing here throws.
void gather_worker_outputs(const std::filesystem::path& diagnostics_dir,
                           const std::filesystem::path& dest_dir);

// The same for every pool's diagnostics directory directly in `dir`: those
// of pools that ended without their own clean-up, and of pools still running.
void gather_all_worker_outputs(const std::filesystem::path& dir);

}  // namespace vennelcore::pools
