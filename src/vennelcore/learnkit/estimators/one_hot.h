#pragma once
// The integer-code one-hot encoder of the older toolkit interface. fit on a
// matrix of non-negative integer codes learns, for each selected column
// (`categorical_features`), its code range (`n_values_`: the largest code
// plus one with `n_values` "auto", else the given count) and, with "auto",
// the codes that occur (`active_features_`: ascending positions in the
// selected columns' concatenated code space). transform gives one 0/1 column
// per code (per active code with "auto"), then the columns that were not
// selected, unchanged. A code at or above its column's range is an error, or
// sets no column with `handle_unknown` "ignore"; with "auto" a code in range
// that never occurred sets no column either.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <cereal/cereal.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/variant.hpp>
#include <cereal/types/vector.hpp>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/learnkit/estimators/estimator.h"

namespace vennelcore::learnkit {

struct OneHotParams {
  // std::monostate: "auto"; one count for every column; one count per
  // selected column.
  using NValues = std::variant<std::monostate, std::int64_t, std::vector<std::int64_t>>;
  // std::monostate: "all"; a mask with one flag per input column; input
  // column positions.
  using Features = std::variant<std::monostate, std::vector<bool>, std::vector<std::int64_t>>;

  NValues n_values{};
  Features categorical_features{};
  framekit::DType dtype = framekit::DType::float64;
  bool sparse = true;
  std::string handle_unknown = "error";

  template <class A>
  void serialize(A& ar) {
    ar(n_values, categorical_features, dtype, sparse, handle_unknown);
  }
};

class OneHotEncoder : public Estimator {
 public:
  OneHotEncoder() = default;
  explicit OneHotEncoder(OneHotParams params) : params_(std::move(params)) {}

  // X: rows by columns of codes (a flat array is one column). ValueError for
  // a negative, fractional or non-finite value, for an array without rows,
  // for a selection outside the columns, for a count list of another length
  // than the selected columns, and for a code at or above a given count.
  OneHotEncoder& fit(const framekit::NdArray& X);
  // Rows by output columns, dense: of the encoder's dtype, or float64 when
  // unselected columns pass through. ValueError for a negative code, for a
  // column count other than the fit's, and (unless unknown codes are
  // ignored) for a code at or above its column's range.
  framekit::NdArray transform(const framekit::NdArray& X) const;
  framekit::NdArray fit_transform(const framekit::NdArray& X) {
    fit(X);
    return transform(X);
  }

  // The protocol: a dense matrix in; a sparse matrix out when `sparse`, a
  // dense one otherwise.
  std::string_view class_name() const override { return "OneHotEncoder"; }
  void fit(const Data& x, const std::vector<double>& y) override;
  Data transform(const Data& x) const override;
  // n_values ("auto", an integer or a list), categorical_features ("all", a
  // list of flags or of positions), dtype (its name), sparse,
  // handle_unknown.
  core::ValueMap get_params() const override;
  void set_params(const core::ValueMap& params) override;
  std::shared_ptr<Estimator> clone() const override { return std::make_shared<OneHotEncoder>(params_); }

  OneHotParams& params() { return params_; }
  const OneHotParams& params() const { return params_; }
  framekit::DType dtype() const { return params_.dtype; }
  bool n_values_auto() const { return std::holds_alternative<std::monostate>(params_.n_values); }
  bool fitted() const { return fitted_; }
  const std::vector<int64_t>& n_values_() const { return n_values_v_; }
  const std::vector<int64_t>& active_features_() const { return active_; }
  // Start of each selected column's codes in the concatenated space (one
  // more entry than selected columns).
  const std::vector<int64_t>& feature_indices_() const { return offsets_; }
  // Columns of the fitted input.
  int64_t n_features_in() const { return n_features_; }
  // The input positions the fit encoded, ascending (every column with "all").
  const std::vector<int64_t>& selected_() const { return selected_v_; }

  template <class A>
  void serialize(A& ar, std::uint32_t version) {
    if (version == 0) {
      // The first stored form: automatic ranges, every column, dense output,
      // unknown codes ignored.
      ar(params_.dtype, n_values_v_, active_, offsets_);
      params_.sparse = false;
      params_.handle_unknown = "ignore";
      fitted_ = !offsets_.empty();
      selected_v_.clear();
      for (size_t j = 0; j + 1 < offsets_.size(); ++j) selected_v_.push_back(static_cast<int64_t>(j));
      n_features_ = static_cast<int64_t>(selected_v_.size());
      return;
    }
    ar(params_, fitted_, n_features_, selected_v_, n_values_v_, active_, offsets_);
  }

 private:
  // The sparse block of the selected columns and the columns passed on.
  struct Encoded;
  Encoded encode(const framekit::NdArray& X) const;

  OneHotParams params_;
  bool fitted_ = false;
  int64_t n_features_ = 0;
  std::vector<int64_t> selected_v_;
  std::vector<int64_t> n_values_v_;
  std::vector<int64_t> active_;
  std::vector<int64_t> offsets_;
};

}  // namespace vennelcore::learnkit

CEREAL_CLASS_VERSION(vennelcore::learnkit::OneHotEncoder, 1);
