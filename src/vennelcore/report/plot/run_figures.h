#pragma once
// The figures of an experiment's run: the validation scheme (one row of 100
// records per fold repeat, coloured training or validation at random), the
// score per iteration with its spread, and the shift of a feature's
// distribution between the training data and the validation or test data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/report/plot/display_list.h"
#include "vennelcore/report/plot/histograms.h"

namespace vennelcore::report {

// `plot_validation_schema`: a record is validation with probability
// 1/`num_folds`. The colours are drawn from the process-wide NumPy
// generator, which they advance, without a seed of their own.
void plot_validation_schema(double num_folds, std::int64_t fold_reps, const std::string& path,
                            DisplayList* drawn = nullptr);

// What the iteration figure reads of one progress record.
struct IterationScore {
  double iteration = 0;
  std::optional<double> score_mean;
  std::optional<double> score_sd;
};

// `plot_iteration_scores`: each iteration's best score with a bar of one
// standard deviation, joined in list order; `scorer` labels the y axis.
void plot_iteration_scores(const std::vector<IterationScore>& iteration_data, const std::string& scorer,
                           const std::string& path, DisplayList* drawn = nullptr);

// `plot_shift_distributions`: both histograms on their own bin edges, each
// scaled to a tallest bar of 1; counts whose largest is zero fail with a
// ZeroDivisionError before anything is written.
void plot_shift_distributions(const HistStats& train_hist, const HistStats& compare_hist,
                              const std::string& col, const std::string& shift_data, const std::string& path,
                              DisplayList* drawn = nullptr);

}  // namespace vennelcore::report
