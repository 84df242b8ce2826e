#include "vennelcore/host/dt_strategy.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "framekit/matrix/to_matrix.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/host/host_facts.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::host {

std::string get_dt_strategy(const std::string& dir) {
  return get_dt_strategy(dir, is_in_docker() ? docker_host_system() : host_system());
}

std::string get_dt_strategy(const std::string& dir, const std::string& system_name) {
  if (system_name.find("Linux") == std::string::npos) return "write";
  const std::filesystem::path trial = config::join_data_path(dir, "dts_" + logging::uuid4_text());
  std::string strategy = "write";
  try {
    const framekit::Frame one({framekit::Column::from_vector(std::vector<std::int64_t>{1})});
    // Start-up must not sweep the directory: that is left to the writers
    // that work there (and a sweep now would spend this minute's turn).
    framekit::write_frame_file(one, trial, framekit::SaveStrategy::auto_, framekit::StaleTemporaries::leave);
    // Read back as every frame file is read, with open_dt's trials (a single
    // one under `hard_asserts`).
    const std::vector<double> back = framekit::to_matrix<double>(storage::open_dt(trial.string()));
    if (!back.empty() && back.front() == 1.0) strategy = "auto";
  } catch (...) {
    // Any failure of the trial leaves the plain strategy.
  }
  std::error_code ec;
  std::filesystem::remove(trial, ec);
  return strategy;
}

}  // namespace vennelcore::host
