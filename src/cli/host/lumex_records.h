#pragma once
// The records `vennel lumex` leaves for the frame services: the
// interpretation's job record and its training dataset's, and, for an
// interpretation of an experiment, the experiment's, all in the user's
// record store. Paths are stored relative to the data directory. The
// training rows are the run's own copy in the interpretation directory (a
// frame file, as the frame services open), so the record points into the
// data directory wherever the training file lies, and holds the rows the
// run read even when the file changed after.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/host/record_store.h"
#include "vennelcore/core/value.h"

namespace vennel::host {

struct LumexRunRecord {
  std::string key;               // the interpretation's id
  std::string tmp_dir;           // the interpretation directory
  std::string experiment_key;    // "" without an experiment
  std::string target_col;        // the experiment's target, or the actual column
  std::string prediction_col;    // the predictions' column without an experiment
  vennelcore::Value labels;
  bool use_raw_features = true;
  std::vector<std::string> qbin_cols;
  std::int64_t qbin_count = 0;
  std::string lime_method;
};

void record_lumex_run(JsonRecordStore& store, const LumexRunRecord& r);

}  // namespace vennel::host
