/*
 * Gathers the three logs of an experiment in the interpretation's directory, packs them into an
 * archive and clears away captured task output. Both collecting and zipping take their file names
 * from lumex_log_names. Zipping looks in `tmp_dir` alone, so logs from the directory above must
 * have been collected before. A log that is not there stops neither caller: collecting warns and
 * returns false, and zipping packs what it finds.
 */
#include "vennelcore/interpretation/logs.h"

#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/zip_writer.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;

// The order is part of the contract: collect_lumex_logs picks names by index for its warnings. The
// id is checked before it becomes part of a file name.
std::vector<std::string> lumex_log_names(const std::string& experiment_id) {
  storage::check_experiment_key(experiment_id);
  return {logging::exp_log(experiment_id), logging::exp_log_anonymized(experiment_id),
          "lumex_experiment_" + experiment_id + ".log"};
}

bool collect_lumex_logs(const std::string& tmp_dir, const std::shared_ptr<logging::Logger>& logger,
                        const std::string& experiment_id) {
  const logging::LoggerArg log(logger);
  // Outside the try block, so an exception from the id check reaches the caller instead of turning
  // into a false result.
  const auto names = lumex_log_names(experiment_id);
  // The directory above, as the text "<tmp_dir>/.." names it.
  const std::string above = tmp_dir + "/../";
  bool collected = false;
  try {
    logging::loggerinfo(log, core::pyformat(msg::kCollecting, Value(tmp_dir)));
    for (const auto& name : names) {
      const std::string copy = tmp_dir + "/" + name;
      // A copy already in place is kept, which lets a repeated call go on with the logs still
      // lacking.
      if (fs::is_regular_file(copy)) continue;
      // Not followed out of the directory above by a link.
      const std::string source = above + name;
      if (!fs::is_regular_file(source) || !storage::is_within(source, above)) throw FileNotFoundError(source);
      fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    }
    logging::loggerinfo(log, core::pyformat(msg::kCollected, Value(tmp_dir)));
    collected = true;
  } catch (const std::exception&) {
    // The first log found nowhere ends the collection; copies made stay.
  }
  if (!collected) {
    logging::loggerwarning(log, core::pyformat(msg::kCouldNotCollect, Value(tmp_dir)));
    logging::loggerwarning(log, core::pyformat(msg::kLogLocatedHere, Value(above + names[0])));
    logging::loggerwarning(log, core::pyformat(msg::kAnonLogLocatedHere, Value(above + names[1])));
    logging::loggerwarning(log, core::pyformat(msg::kBackendLogLocatedHere, Value(above + names[2])));
  }
  return collected;
}

std::string zip_lumex_logs(experiment::RundriverTask* task, const std::string& tmp_dir,
                           const std::shared_ptr<logging::Logger>& logger, const std::string& experiment_id) {
  const logging::LoggerArg log(logger);
  const auto names = lumex_log_names(experiment_id);
  const std::string archive = storage::absolute_path(tmp_dir + "/lumex_experiment_logs_" + experiment_id + ".zip");
  std::vector<std::string> found;
  for (const auto& name : names) {
    const std::string p = tmp_dir + "/" + name;
    if (fs::is_regular_file(p) && storage::is_within(p, tmp_dir)) {
      found.push_back(name);
    } else {
      logging::loggergeneral("debug", log, logging::make_items(core::pyformat(msg::kNoFileToZip, Value(p))));
    }
  }
  std::string data;
  if (found.empty()) {
    logging::loggerwarning(log, core::pyformat(msg::kCannotArchive, Value(tmp_dir)));
  } else {
    logging::loggerinfo(log, core::pyformat(msg::kArchiving, Value(archive)));
    storage::ZipWriter zip(archive);
    for (const auto& name : found) zip.add_path(tmp_dir + "/" + name, name);
    zip.close();
    logging::loggerinfo(log, core::pyformat(msg::kArchived, Value(archive)));
    // The task gets a relative path, unlike the absolute one returned: for the id "abc" it is
    // "lumex_experiment_abc/lumex_experiment_logs_abc.zip".
    data = "lumex_experiment_" + experiment_id + "/lumex_experiment_logs_" + experiment_id + ".zip";
  }
  // The update is sent even when nothing was archived, with empty data. By now a written archive
  // has been closed.
  if (task) {
    task->sync(experiment_id,
               Value::dict({{Value("type"), Value("log_write_update")}, {Value("data"), Value(data)}}));
  }
  return found.empty() ? std::string() : archive;
}

void remove_task_captures(const std::string& tmp_dir) {
  std::error_code ec;
  std::vector<fs::path> captures;
  // The paths are gathered first and removed afterwards, since it is unspecified whether a
  // directory walk still shows entries deleted during it. A directory that can't be opened gives
  // an empty walk, not an exception.
  for (const auto& e : fs::directory_iterator(tmp_dir, ec)) {
    const auto ext = e.path().extension();
    if ((ext == ".stdout" || ext == ".stderr") && e.is_regular_file(ec)) captures.push_back(e.path());
  }
  for (const auto& p : captures) fs::remove(p, ec);
}

}  // namespace vennelcore::interpretation
