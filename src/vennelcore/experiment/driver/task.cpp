/*
 * Delivers a run's messages to its task: the update and warning senders each build a small record
 * and hand it to send_progress, which syncs it and then flushes at once.
 */
#include "vennelcore/experiment/driver/task.h"

#include "vennelcore/storage/serialization.h"

namespace vennelcore::experiment {

void send_progress(RundriverTask& task, const std::string& experiment_id, ValueMap progress) {
  task.sync(experiment_id, Value(std::move(progress)));
  task.flush();
}

void send_update(RundriverTask& task, const std::string& experiment_id, const std::string& message) {
  send_progress(task, experiment_id, ValueMap{{"type", "update"}, {"message", message}});
}

void send_warning(RundriverTask& task, const std::string& experiment_id, const std::string& text) {
  send_progress(task, experiment_id, ValueMap{{"type", "warning"}, {"data", text}});
}

}  // namespace vennelcore::experiment

// The registered name is the same string NoOpTask::type_name() returns.
VZ_REGISTER_TYPE(vennelcore::experiment::NoOpTask, "NoOpTask")
