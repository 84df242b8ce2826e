// Before the guarded section: the thread count and seed in the log and the
// host's memory and disk checks; after the data checks, the feature-brain
// directory with a record of the arguments there. The health monitors are not part
// of this build (the log says so).
#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/experiment_files.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/rundriver_phases.h"
#include "vennelcore/host/checks.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::experiment {

void phase_monitors(const RundriverArgs& /*args*/, RundriverState& st) {
  logging::loggerinfo(
      st.logger, core::pyformat("Using %d threads.", Value(static_cast<std::int64_t>(host::max_threads()))));
  logging::loggerinfo(
      st.logger, core::pyformat("Using seed: %d that is %s",
                                {Value(st.setup.seed), Value(st.setup.random_seed ? "random" : "fixed")}));
  host::check_memory();
  host::check_disk(st.logger);
  logging::loggerinfo(st.logger, core::pyformat("Temporary directory: %s", Value(st.setup.tmp_dir)));
  logging::loggerinfo(st.logger, std::string(kMonitorsNotAvailable));
}

// Written once the data have passed their checks, so that a run refused for
// its data leaves nothing outside its own directory.
void phase_brain_record(const RundriverArgs& args, RundriverState& st) {
  // The feature brain sits beside the experiment directories.
  st.setup.str_uuid = logging::uuid4_text();
  const auto parent = std::filesystem::absolute(st.setup.tmp_dir).parent_path();
  st.setup.brain_dir = (parent / config::config().get_string("brain_rel_dir")).string();
  std::filesystem::create_directories(st.setup.brain_dir);
  // The arguments and state so far, without handles and data, for later experiments.
  ValueMap record;
  for (auto& [k, v] : args.fields())
    if (k != "logger" && k != "score_f" && k != "test_data" && k != "valid_data" && k != "train_data" &&
        k != "task")
      record.set(Value(k), v);
  for (auto& [k, v] : st.setup.fields()) record.set(Value(k), v);
  storage::save_obj(Value(std::move(record)),
                    (std::filesystem::path(st.setup.brain_dir) /
                     ("args_do_rundriver." + st.setup.experiment_id + "." + st.setup.str_uuid + ".pickle"))
                        .string());
}

}  // namespace vennelcore::experiment
