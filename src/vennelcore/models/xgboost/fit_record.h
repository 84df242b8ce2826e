#pragma once
// The debug record of library fits (`debug_model_fit_records_dir`): every
// fit writes what it trained on and with which settings, so that a benchmark
// can fit the same maps on the same data without the engine around them
// (bench/experiment/experiment_overhead.sh). Each distinct matrix is written once, under
// the hash of its bytes; a record names the matrices it used. Off (an empty
// directory) by default. With `debug_model_fit_records_matrices` off, a
// record keeps the shapes of its matrices but not their values, so that a
// run timed by its records (bench/experiment_phases.sh) writes almost
// nothing beside its fits.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/models/xgboost/dmatrix.h"

namespace vennelcore::models::detail {

struct FitRecordSet {
  const DenseView* X = nullptr;
  std::span<const float> y{};
  std::span<const float> weight{};
};

struct FitRecord {
  FitRecordSet train{};
  std::vector<FitRecordSet> evals{};
  std::vector<std::pair<std::string, std::string>> params{};
  int nthread = 0;  // the threads the trees were grown on
  bool quantised = false;
  int max_bin = 256;
  double missing = 0;
  std::int64_t rounds = 0;        // the rounds the fit ran
  std::int64_t rounds_limit = 0;  // the rounds it was given (`n_estimators`)
  // Wall clock (seconds since the epoch) at the fit's start and end.
  double start = 0;
  double end = 0;
};

// The directory records go to; empty when recording is off.
std::string fit_records_dir();
// Seconds since the epoch, as records keep them.
double record_clock();
// Writes `r` into `dir`. A record that cannot be written is a warning on
// standard error: recording never fails a fit.
void write_fit_record(const std::string& dir, const FitRecord& r);

}  // namespace vennelcore::models::detail
