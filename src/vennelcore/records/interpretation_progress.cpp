/*
 * Makes progress records for two sources: stages with fixed values, and a polled job followed by a
 * tracker. The tracker holds the newest record and the progress it last accepted. Each poll may
 * replace the record; the caller then reads latest() and uses the returned flag to decide on
 * another poll.
 */
#include "vennelcore/records/interpretation_progress.h"

#include <utility>

namespace vennelcore::records {

namespace {

RecordPtr lumex_by_name(double progress, std::string msg, bool done) {
  return Record::make("LUMEXProgress", {},
                      {{"progress", Value(progress)}, {"msg", Value(std::move(msg))}, {"done", Value(done)}});
}

}  // namespace

RecordPtr make_qiro_progress(double progress, std::string msg, bool done) {
  return Record::make("QiroProgress", {},
                      {{"progress", Value(progress)}, {"msg", Value(std::move(msg))}, {"done", Value(done)}});
}

RecordPtr qiro_progress_scoring() {
  return make_qiro_progress(0.02, "Scoring dataset...");
}
RecordPtr qiro_progress_transforming() {
  return make_qiro_progress(0.15, "Transforming dataset...");
}
RecordPtr qiro_progress_binning() {
  return make_qiro_progress(0.9, "Creating quantile binning features...");
}

LumexProgressTracker::LumexProgressTracker()
    : latest_(Record::make("LUMEXProgress", {Value(0.0), Value(kLumexStartMessage), Value(false)})) {}

bool LumexProgressTracker::on_poll(double job_progress, const std::string& job_message,
                                   const std::string& job_status) {
  if (job_progress == 1.0 && job_status == "DONE") {
    // Never 1.0: the engine still has files to build after the backend ends.
    latest_ = lumex_by_name(job_progress - 0.01, std::string(kLumexFinishingMessage), true);
    // Keeps 1.0 rather than the 0.99 that is sent, so a later poll at 1.0 with another status
    // cannot replace the finishing record.
    last_progress_ = job_progress;
  } else if (job_progress > last_progress_) {
    // Only a rise replaces the record: after 0.4, a poll at 0.4 or 0.3 changes nothing, even if
    // its message is new.
    latest_ = lumex_by_name(job_progress, job_message, false);
    last_progress_ = job_progress;
  }
  return job_status == "CREATED" || job_status == "RUNNING";
}

}  // namespace vennelcore::records
