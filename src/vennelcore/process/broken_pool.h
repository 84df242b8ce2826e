#pragma once
// The diagnosis of a broken pool: the root error its workers left behind.
//
// A pool whose worker ended abruptly calls this with its temporary directory.
// The first captured standard-error file ("*.stderr", walk order) that shows
// a crash gives a stack file beside it and the line "search_stack: ...";
// then the earliest stack file ("*.stack") by modification time is read,
// deleted and reported as "sub_stack: ...". A file that cannot be read is
// passed over: the diagnosis never fails the pool's own report.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::process {

struct BrokenPoolScan {
  std::filesystem::path tmp_dir{};
  // Called once when a captured file shows the GPU ran out of memory: the
  // pool releases the GPU slots of its own workers (never the whole table,
  // which other experiments share).
  std::function<void()> on_gpu_out_of_memory{};
};

// The texts whose presence marks a crash in a captured standard error.
const std::vector<std::string_view>& crash_markers();

// "" or "search_stack: %s\n" and/or "sub_stack: %s\n", in that order.
std::string find_exception_if_broken_process_pool(const BrokenPoolScan& scan);

}  // namespace vennelcore::process
