/*
 * Copies an experiment's two logs into the interpretation directory, then packs the copies into a
 * zip and reports where it is. Collecting comes first, and its result is meant to be passed on as
 * the collected flag of the zip step. Collecting turns failures into warnings and false, while the
 * zip step lets exceptions reach its caller. Both build the file names from the experiment id.
 */
#include "vennelcore/interpretation/timeseries/logs.h"

#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/interpretation/timeseries/messages.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/zip_writer.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;

namespace {

// The log's place above the interpretation directory as "<tmp_dir>/.."
// names it, refused when a link leads it out of that directory.
std::string source_log(const std::string& tmp_dir, const std::string& name) {
  const std::string above = tmp_dir + "/..";
  const std::string p = above + "/" + name;
  // The check runs before the copy; its exception is caught in collect_lumex_ts_logs and ends as
  // warnings and false.
  if (!storage::is_within(p, above))
    throw ValueError(core::pyformat(tsmsg::kLogOutside, Value(p), Value(above)));
  return p;
}

}  // namespace

bool collect_lumex_ts_logs(const std::string& tmp_dir, const std::shared_ptr<logging::Logger>& logger,
                           const std::string& experiment_id) {
  // The id becomes part of file names, so it is checked before any is built. The check stands
  // outside the try block, so a bad id throws instead of returning false.
  storage::check_experiment_key(experiment_id);
  const logging::LoggerArg log(logger);
  const std::string log_name = logging::exp_log(experiment_id);
  const std::string anon_name = logging::exp_log_anonymized(experiment_id);
  // The warnings name the logs where the experiment logger puts them, the
  // directory above this one written as the run was given it.
  const std::string log_src = tmp_dir + "/../" + log_name, anon_src = tmp_dir + "/../" + anon_name;
  try {
    logging::loggerinfo(log, core::pyformat(tsmsg::kCollecting, Value(tmp_dir)));
    for (const auto& name : {log_name, anon_name}) {
      const std::string src = source_log(tmp_dir, name);
      // Without overwrite_existing, a second run would fail on the copy left by the first. If the
      // second log cannot be copied, the first copy stays in place although the result is false.
      fs::copy_file(src, storage::join_path(tmp_dir, name), fs::copy_options::overwrite_existing);
    }
    logging::loggerinfo(log, core::pyformat(tsmsg::kCollected, Value(tmp_dir)));
    return true;
  } catch (const std::exception&) {
    // A failure of the path check, of a copy or of the logging calls in the try block ends here.
    logging::loggerwarning(log, core::pyformat(tsmsg::kCouldNotCollect, Value(tmp_dir)));
    logging::loggerwarning(log, core::pyformat(tsmsg::kLogLocatedHere, Value(log_src)));
    logging::loggerwarning(log, core::pyformat(tsmsg::kAnonLogLocatedHere, Value(anon_src)));
    return false;
  }
}

void zip_lumex_ts_logs(experiment::RundriverTask* task, const std::string& tmp_dir,
                       const std::shared_ptr<logging::Logger>& logger, const std::string& experiment_id,
                       bool collected) {
  storage::check_experiment_key(experiment_id);
  const logging::LoggerArg log(logger);
  std::string data;
  if (collected) {
    const std::string archive =
        storage::join_path(tmp_dir, "lumex_experiment_timeseries_logs_" + experiment_id + ".zip");
    logging::loggerinfo(log, core::pyformat(tsmsg::kArchiving, Value(archive)));
    storage::ZipWriter zip(archive);
    for (const auto& name : {logging::exp_log(experiment_id), logging::exp_log_anonymized(experiment_id)}) {
      const std::string p = storage::join_path(tmp_dir, name);
      // The flag does not prove that both copies are still there, so each is looked up again; an
      // absent one costs a debug line and the archive is made without it.
      if (fs::is_regular_file(p)) {
        zip.add_path(p, name);
      } else {
        logging::loggerdebug(log, core::pyformat(tsmsg::kNoFileToZip, Value(p)));
      }
    }
    // The archive is closed before its path is logged as finished and sent to the task.
    zip.close();
    logging::loggerinfo(log, core::pyformat(tsmsg::kArchived, Value(archive)));
    // The directory part is built from the id and not from tmp_dir, so the two must agree. For id
    // "abc" this gives "lumex_experiment_timeseries_abc/lumex_experiment_timeseries_logs_abc.zip".
    data = "lumex_experiment_timeseries_" + experiment_id + "/lumex_experiment_timeseries_logs_" +
           experiment_id + ".zip";
  } else {
    logging::loggerwarning(log, core::pyformat(tsmsg::kCannotArchive, Value(tmp_dir)));
  }
  // A null task skips the report only; the archive is written all the same. When nothing was
  // collected, data is still empty and is sent like that, so the update goes out in both cases.
  if (task) {
    task->sync(experiment_id,
               Value::dict({{Value("type"), Value("log_write_update")}, {Value("data"), Value(data)}}));
  }
}

}  // namespace vennelcore::interpretation
