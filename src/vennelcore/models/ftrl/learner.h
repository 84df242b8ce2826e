#pragma once
// framekit's Ftrl learner as the library model of the FTRL family: its
// settings read from the model's parameter map, its targets built from the
// model's target values, its outputs as the model base expects them (class
// positions for a class request, probabilities for a probability request),
// and its bytes. framekit's errors surface as the engine's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/learn/ftrl.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/base/model_seams.h"

namespace vennelcore::models {

// The seven learner settings, in their order.
inline constexpr const char* kFtrlArgKeys[] = {"alpha", "beta",    "lambda1",     "lambda2",
                                               "nbins", "nepochs", "interactions"};

// The map of the seven settings taken from `params` (None where absent).
Value ftrl_args_of(const Value& params);
// The learner's arguments; TypeError naming a setting of the wrong kind.
// "interactions" True stands for every pair of `columns` (TypeError without
// them), False or None for none.
framekit::FtrlArgs to_ftrl_args(const Value& ftrlargs, const std::vector<std::string>* columns = nullptr);
// A learner built from them (ValueError naming a setting out of range).
framekit::Ftrl make_ftrl(const Value& ftrlargs, const std::vector<std::string>* columns = nullptr);
// The largest bin count whose weights fit in memory for `num_classes`
// one-vs-rest models (24 bytes a bin and class, 70% of the memory).
std::int64_t ftrl_max_nbins(std::int64_t num_classes);

// Runs `fn`, turning framekit's errors into the engine's of the same kind.
template <class F>
auto with_engine_errors(F&& fn) -> decltype(fn());

class FtrlLibraryModel final : public LibraryModel {
 public:
  explicit FtrlLibraryModel(framekit::Ftrl learner) : learner_(std::move(learner)) {}
  static std::shared_ptr<FtrlLibraryModel> from_bytes(const std::string& bytes);

  framekit::Ftrl& learner() { return learner_; }
  const framekit::Ftrl& learner() const { return learner_; }

  // The learner's outputs as a (rows, outputs) float64 array.
  framekit::NdArray outputs(const framekit::Frame& X) const;
  // Regression values; the class position for a classifier (0/1 by the
  // 0.5 threshold, the most probable one-vs-rest column otherwise).
  framekit::NdArray predict(const framekit::Frame& X, const ValueMap& kwargs) override;
  bool has_predict_proba() const override;
  // One probability per row for a binomial model, one column per label otherwise.
  framekit::NdArray predict_proba(const framekit::Frame& X, const ValueMap& kwargs) override;
  std::string to_bytes() const override { return learner_.to_bytes(); }
  std::string name() const override { return "Ftrl"; }

 private:
  framekit::Ftrl learner_;
};

}  // namespace vennelcore::models

#include "vennelcore/models/ftrl/learner_errors.h"
