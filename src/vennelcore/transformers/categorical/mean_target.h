#pragma once
// In-sample target-mean encoders of categorical columns, built directly by
// their callers (no gene builds them). Each category column c gets one
// output per target column (one per class, labels ascending, with
// `multi_class`): a statistic of the target over the training rows sharing
// the row's value of c, the row's own target included. Rows with a missing
// value of c belong to no group at fit; unseen and missing values at
// transform get the statistic over all training rows.
//
// SimpleMeanTargetTransformer, "SimpleTargetEnc:<c>.<i>": the group's mean
// (or sum); a group of at most C rows gets the overall statistic (or 0.0
// without `replace_with_func`); optional uniform noise per group and column
// from a seeded generator that is stored with the encoder.
//
// QuorlMeanTargetTransformer, "QuorlTarget<c>.<i>": the group mean pulled
// towards the overall mean p: (m·n + p) / n without C, (m·n + p·C) / (n + C)
// with it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/keyed_tables.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

// What the two encoders share: the category columns, the fitted tables
// (keyed on the column, one value column per target column) and the lookup.
class MeanTargetBase : public FrameTransformer {
 public:
  const std::vector<std::string>& categorical_features() const { return categorical_features_; }
  const std::vector<double>& global_mean() const { return global_mean_; }
  const std::vector<std::pair<std::string, framekit::Frame>>& tables() const { return tables_; }
  const std::vector<std::string>& return_names() const { return return_names_; }

  // KeyError before a fit (naming the first category column).
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, multi_class_, categorical_features_, value_names_,
       global_mean_, tables_, column_names_, return_names_, fitted_);
  }

 protected:
  MeanTargetBase() = default;
  MeanTargetBase(std::vector<std::string> cat_cols, bool sorted, bool multi_class,
                 std::vector<std::string> output_features_to_drop, bool copy);

  // The target columns under `value_names_` beside the category columns of X,
  // and the overall statistic of each (`sum` instead of the mean).
  framekit::Frame working_frame(const framekit::Frame& X, const Target& y, bool sum);
  // The same over target columns already made (one per output index).
  framekit::Frame working_frame(const framekit::Frame& X, const std::vector<framekit::Column>& targets, bool sum);
  // The columns of a target array: outside `multi_class` one float64 column
  // per array column (a flat array is one); with it, the one column of class
  // labels. ValueError for any other shape.
  std::vector<framekit::Column> array_columns(const framekit::NdArray& y) const;
  // Stores the table and output names of one category column; a column met
  // again replaces its earlier entry in place.
  void store(const std::string& c, framekit::Frame table, std::vector<std::string> names);
  void finish_fit();
  // The fill of output i for unseen and missing values.
  virtual double fill_value(std::size_t i) const { return global_mean_[i]; }

  bool copy_ = true;
  bool multi_class_ = false;
  std::vector<std::string> categorical_features_;
  std::vector<std::string> value_names_;
  std::vector<double> global_mean_;
  std::vector<std::pair<std::string, framekit::Frame>> tables_;
  std::vector<std::vector<std::string>> column_names_;
  std::vector<std::string> return_names_;
  bool fitted_ = false;
  // The tables of tables_ as join indexes, in their order.
  KeyedTables keyed_;
};

// A generator stored with its whole state, so a reloaded encoder continues
// the sequence where the stored one stood.
struct StoredRandomState {
  core::RandomState rng{42};
  template <class A>
  void save(A& ar) const {
    const core::RandomStateState s = rng.get_state();
    ar(s.key, s.pos, s.has_gauss, s.cached_gaussian);
  }
  template <class A>
  void load(A& ar) {
    core::RandomStateState s;
    ar(s.key, s.pos, s.has_gauss, s.cached_gaussian);
    rng.set_state(s);
  }
};

struct SimpleMeanTargetParams {
  std::vector<std::string> cat_cols = {};
  std::optional<double> C = std::nullopt;
  std::string func = "mean";
  double noise_level = 0;
  bool replace_with_func = true;
  std::int64_t random_state = 42;
  bool multi_class = false;
  std::vector<std::string> output_features_to_drop = {};
  bool copy = true;
};

class SimpleMeanTargetTransformer : public MeanTargetBase {
 public:
  static constexpr std::string_view kClassName = "SimpleMeanTargetTransformer";
  static constexpr std::string_view kNewColName = "__UNIQUE-IDENTIFIER__";

  SimpleMeanTargetTransformer() = default;
  explicit SimpleMeanTargetTransformer(SimpleMeanTargetParams params);
  // `cat_cols`: one name or a list of names (AssertionError for anything else).
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // ValueError without a target; KeyError for a missing column.
  SimpleMeanTargetTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                                   const FitParams& fit_params = {}) override;
  // A target array: outside `multi_class` each column of a two-dimensional
  // array is a target of its own (K columns give K outputs per category
  // column) and a flat array is one target; with `multi_class` it holds the
  // class labels, flat or as one column (ValueError for more columns).
  SimpleMeanTargetTransformer& fit(const framekit::Frame& X, const framekit::NdArray& y,
                                   const FitParams& fit_params = {});

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<MeanTargetBase>(this), C_, func_, noise_level_, replace_with_func_, random_state_, rng_);
  }

 private:
  void fit_targets(const framekit::Frame& X, const std::vector<framekit::Column>& targets);

  double fill_value(std::size_t i) const override { return replace_with_func_ ? global_mean_[i] : 0.0; }

  std::optional<double> C_;
  std::string func_ = "mean";
  double noise_level_ = 0;
  bool replace_with_func_ = true;
  std::int64_t random_state_ = 42;
  StoredRandomState rng_;
};

struct QuorlMeanTargetParams {
  std::vector<std::string> cat_cols = {};
  std::optional<double> C = std::nullopt;
  bool multi_class = false;
  std::vector<std::string> output_features_to_drop = {};
  bool copy = true;
};

class QuorlMeanTargetTransformer : public MeanTargetBase {
 public:
  static constexpr std::string_view kClassName = "QuorlMeanTargetTransformer";
  static constexpr std::string_view kNewColName = "column-4-mean-target-1234";

  QuorlMeanTargetTransformer() = default;
  explicit QuorlMeanTargetTransformer(QuorlMeanTargetParams params);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // ValueError without a target; KeyError for a missing column.
  QuorlMeanTargetTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                                  const FitParams& fit_params = {}) override;
  // A target array, read as the simple encoder reads one: outside
  // `multi_class` each column of a two-dimensional array is a target of its
  // own (k columns give k outputs per category column).
  QuorlMeanTargetTransformer& fit(const framekit::Frame& X, const framekit::NdArray& y,
                                  const FitParams& fit_params = {});

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<MeanTargetBase>(this), C_);
  }

 private:
  void fit_targets(const framekit::Frame& X, const std::vector<framekit::Column>& targets);

  std::optional<double> C_;
};

}  // namespace vennelcore::transformers
