#pragma once
// HStatistic: Friedman's H-statistic of pairwise feature interaction, from
// partial dependence (experimental: its behaviour may change). For every pair
// of the given features and every class, the squared statistic
//
//   H²(a, b) = Σ (PD_ab(u, v) − PD_a(u) − PD_b(v))² / Σ PD_ab(u, v)²
//
// over the cells of the pair's grid, with centred partial dependences; no
// square root is taken, and a zero denominator gives 0. With two or more
// classes, their mean, sample standard deviation and standard error follow.
// The result lives in memory only.
#include <memory>
#include <string>
#include <string_view>

#include "framekit/frame/frame.h"
#include "lumex/core/ordered_map.h"
#include "lumex/explanation/cachedexplain.h"
#include "lumex/explanation/explainer.h"

namespace lumex::explanation {

// Pair (a tuple of two features) -> class label or summary name -> value
// (a float, or the integer 0 for a zero denominator).
using HExplanations = core::OrderedMap<Value, core::OrderedMap<Value, Value>>;

class HStatistic : public DatasetExplainer, public CachingExplainer<HExplanations> {
 public:
  static constexpr std::string_view EXPLAINER_TYPE = "h-statistics";

  // Sets the library logger's level to DEBUG, on every construction.
  explicit HStatistic(std::string name, std::shared_ptr<InterpretableModel> interpretable_model = nullptr);

  // `features`: a list of at least two; `bins`: none, or one list per feature.
  HStatistic& explain(const Value& features, const framekit::Frame* X,
                      const PredictMethod& predict_method = nullptr, const Value& bins = Value::none(),
                      const Value& features_meta = Value::none());

  // The cached result, or nullptr; never fails.
  std::shared_ptr<HExplanations> explanations() const { return explanations_cache_; }

  const Value& bins() const { return bins_; }
  const core::OrderedMap<Value, Value>* bins_dict() const { return bins_dict_ ? &*bins_dict_ : nullptr; }
  const Value& features_meta() const { return fs_meta_; }

  std::string to_string() const;

 private:
  HExplanations explain_pairs(const Value& features, const framekit::Frame* X,
                              const PredictMethod& predict_method);

  Value bins_;
  std::optional<core::OrderedMap<Value, Value>> bins_dict_;
  Value fs_meta_;
};

}  // namespace lumex::explanation
