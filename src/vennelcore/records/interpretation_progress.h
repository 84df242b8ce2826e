#pragma once
// The progress records of a model interpretation: QiroProgress for the
// driver's own stages, LUMEXProgress for the backend job it polls.

#include <string>
#include <string_view>

#include "vennelcore/records/record.h"

namespace vennelcore::records {

inline constexpr std::string_view kLumexStartMessage = "Interpreting Model...";
inline constexpr std::string_view kLumexFinishingMessage =
    "Finishing up LUMEX: Building framekit files & LUMEX scoring pipeline (Only applies to binomial/regression problems)";

RecordPtr make_qiro_progress(double progress, std::string msg, bool done = false);
// The driver's three fixed stages.
RecordPtr qiro_progress_scoring();       // 0.02 "Scoring dataset..."
RecordPtr qiro_progress_transforming();  // 0.15 "Transforming dataset..."
RecordPtr qiro_progress_binning();       // 0.9  "Creating quantile binning features..."

// Follows a backend interpretation job poll by poll and keeps the record to
// send after each poll (the same one again when nothing changed).
class LumexProgressTracker {
 public:
  LumexProgressTracker();
  // One poll of the job. Returns whether polling goes on: false after the
  // first status other than "CREATED" and "RUNNING".
  bool on_poll(double job_progress, const std::string& job_message, const std::string& job_status);
  const RecordPtr& latest() const { return latest_; }

 private:
  RecordPtr latest_;
  double last_progress_ = 0.0;
};

}  // namespace vennelcore::records
