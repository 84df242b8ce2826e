#pragma once
// The ARIMA regressor's boosted-tree library on XgbEstimator, installed
// into the transformers' seam at start-up.
namespace vennelcore::models {

// The regressor's map in the library's training-call form becomes the
// estimator's: "nrounds" the round count, "nthread" its `n_jobs`, the old
// objective name "reg:linear" "reg:squarederror", and `silent` gives way to
// `verbosity` 0; every other entry goes to the library as it is. The fit
// evaluates the training rows each round, as the training call's evaluation
// list does, and logs those lines at DEBUG.
void install_arima_booster();

}  // namespace vennelcore::models
