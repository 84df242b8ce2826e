#include "vennelcore/interpretation/logs.h"

#include <filesystem>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/zip_writer.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;

std::vector<std::string> lumex_log_names(const std::string& experiment_id) {
  storage::check_experiment_key(experiment_id);
  return {logging::exp_log(experiment_id), logging::exp_log_anonymized(experiment_id),
          "lumex_experiment_" + experiment_id + ".log"};
}

std::string zip_lumex_logs(experiment::RundriverTask* task, const std::string& tmp_dir,
                           const std::shared_ptr<logging::Logger>& logger, const std::string& experiment_id) {
  const logging::LoggerArg log(logger);
  const auto names = lumex_log_names(experiment_id);
  const std::string archive = storage::absolute_path(tmp_dir + "/lumex_experiment_logs_" + experiment_id + ".zip");
  logging::loggerinfo(log, core::pyformat(msg::kCollecting, Value(tmp_dir)));
  std::vector<std::string> found;
  for (const auto& name : names) {
    const std::string p = tmp_dir + "/" + name;
    if (fs::is_regular_file(p) && storage::is_within(p, tmp_dir)) {
      found.push_back(name);
    } else {
      logging::loggergeneral("debug", log, logging::make_items(core::pyformat(msg::kNoFileToZip, Value(p))));
    }
  }
  logging::loggerinfo(log, core::pyformat(msg::kCollected, Value(tmp_dir)));
  std::string data;
  if (!found.empty()) {
    logging::loggerinfo(log, core::pyformat(msg::kArchiving, Value(archive)));
    storage::ZipWriter zip(archive);
    for (const auto& name : found) zip.add_path(tmp_dir + "/" + name, name);
    zip.close();
    logging::loggerinfo(log, core::pyformat(msg::kArchived, Value(archive)));
    data = "lumex_experiment_" + experiment_id + "/lumex_experiment_logs_" + experiment_id + ".zip";
  }
  if (task) {
    task->sync(experiment_id,
               Value::dict({{Value("type"), Value("log_write_update")}, {Value("data"), Value(data)}}));
  }
  return found.empty() ? std::string() : archive;
}

void remove_task_captures(const std::string& tmp_dir) {
  std::error_code ec;
  std::vector<fs::path> captures;
  for (const auto& e : fs::directory_iterator(tmp_dir, ec)) {
    const auto ext = e.path().extension();
    if ((ext == ".stdout" || ext == ".stderr") && e.is_regular_file(ec)) captures.push_back(e.path());
  }
  for (const auto& p : captures) fs::remove(p, ec);
}

}  // namespace vennelcore::interpretation
