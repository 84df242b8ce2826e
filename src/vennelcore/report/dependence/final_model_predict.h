#pragma once
// The final model's predictions for the report's partial dependence: the
// experiment's stored fitted model, loaded once per predict method, scored
// in this process as the test-set scoring does (the rows brought into the
// form the model saw in training). Results have one value per row, or one
// row of k values per input row; one input row gives one value, never a
// result without an axis.
//
//   FinalModelPredict p = FinalModelPredict::load(*experiment, base_dir);
//   Predictions y = p(rows);   // prints ('Prediction shape:', (n,))

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/dependence/pd_ice.h"

namespace vennelcore::experiment {
class FinalModel;
}

namespace vennelcore::report {

struct Predictions {
  std::size_t rows = 0;
  std::size_t cols = 1;        // 1: one value per row
  std::vector<double> values;  // row-major
  // "(n,)" or "(n, k)".
  std::string shape_text() const;
};

class FinalModelPredict {
 public:
  // The model of the experiment record's `fitted_model_path` (a relative
  // path against `base_dir`; either way it must lie inside `base_dir`).
  // Without a path nothing is loaded and every call fails. The loader's
  // error when the file is missing or is no model.
  static FinalModelPredict load(const records::Record& experiment,
                                const std::optional<std::string>& base_dir);
  // Any stored final model: a single model or a stacked ensemble.
  FinalModelPredict(std::shared_ptr<experiment::FinalModel> model, bool classification);
  ~FinalModelPredict();
  FinalModelPredict(FinalModelPredict&&) noexcept;
  FinalModelPredict& operator=(FinalModelPredict&&) noexcept;

  // Class probabilities (one column for two classes) or predictions of the
  // rows of `x`, which hold the columns the model was trained on, every axis
  // of length 1 squeezed away (one row of one value leaves no axis: a
  // ValueError); writes the shape line to standard output first.
  Predictions operator()(const framekit::Frame& x) const;
  // The form the partial-dependence explainer takes: one value per row
  // (ValueError when the model gives more).
  ReportPredict report_predict() const;

 private:
  struct Work;
  std::shared_ptr<experiment::FinalModel> model_;
  bool classification_ = false;
  std::shared_ptr<Work> work_;
};

}  // namespace vennelcore::report
