#include "vennelcore/transformers/categorical/frequent.h"

#include <utility>

#include "framekit/ops/expr.h"
#include "framekit/ops/groupby.h"
#include "framekit/ops/join.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

// `counts` with 0 on every missing row and on every row flagged in `unseen`.
template <class T>
framekit::Column zero_filled(const framekit::Column& counts, const std::vector<bool>& unseen) {
  std::vector<T> out(counts.nrows());
  const std::span<const T> in = counts.span<T>();
  for (size_t i = 0; i < out.size(); ++i) out[i] = unseen[i] || framekit::is_na(in[i]) ? T(0) : in[i];
  return framekit::Column::from_vector(out);
}

}  // namespace

FrequentTransformer::FrequentTransformer(std::vector<std::string> cat_cols, bool norm,
                                         std::vector<std::string> output_features_to_drop, bool copy)
    : copy_(copy), norm_(norm) {
  input_feature_names_ = cat_cols;
  output_features_to_drop_ = std::move(output_features_to_drop);
  core::Value::List names;
  for (const std::string& c : cat_cols) names.emplace_back(c);
  const std::string listed = py_repr(core::Value::list(names));
  f_desc_ = std::vector<std::string>{std::string(kFreqDescHead) +
                                     pyformat(norm_ ? kFreqDescShare : kFreqDescCount, listed)};
}

std::shared_ptr<Transformer> FrequentTransformer::make(const core::ValueMap& bound) {
  return std::make_shared<FrequentTransformer>(
      list_of_strings(bound.at(core::Value("cat_cols")), "cat_cols"), bound.at(core::Value("norm")).truthy(),
      list_of_strings(bound.at(core::Value("output_features_to_drop")), "output_features_to_drop"),
      bound.at(core::Value("copy")).truthy());
}

const TransformerClassInfo& FrequentTransformer::class_info() const {
  return transformer_class(kClassName);
}

std::string FrequentTransformer::get_name() const {
  std::string name = "Freq";
  for (const std::string& c : *input_feature_names_) {
    name += utils::orig_feat_prefix;
    name += c;
  }
  return name;
}

FrequentTransformer& FrequentTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                              const FitParams& /*fit_params*/) {
  categories_frequencies_.clear();
  const size_t nrows = X.nrows();
  const std::vector<std::string>& keys = *input_feature_names_;
  framekit::Frame table = framekit::groupby_count(X.select(keys), keys, std::string(kCntName));
  const framekit::Column counts = table.column(kCntName);
  if (norm_) {
    const framekit::SType ft = dtype_global();
    table.set_column(kCntName,
                     framekit::evaluate(table, framekit::cast(framekit::col(std::string(kCntName)), ft) /
                                                   framekit::Expr(static_cast<double>(nrows)))
                         .cast(ft));
  } else {
    table.set_column(kCntName, counts.cast(framekit::SType::int64));
  }
  table.set_key(keys);
  categories_frequencies_.emplace_back(get_name(), std::move(table));
  return *this;
}

framekit::Frame FrequentTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                               const FitParams& /*fit_params*/) {
  const std::string name = get_name();
  output_feature_names_ = std::vector<std::string>{name};
  const framekit::Frame* table = nullptr;
  for (const auto& [key, t] : categories_frequencies_) {
    if (key == name) table = &t;
  }
  if (!table) throw KeyError(py_repr(core::Value(name)));
  const std::vector<std::string>& keys = *input_feature_names_;

  // The key columns in the training types. A value the training type cannot
  // hold was never seen in training: it gets 0, not the count of the
  // missing group it would fall into.
  framekit::Frame left = X.select(keys);
  std::vector<bool> unseen(X.nrows(), false);
  for (size_t j = 0; j < keys.size(); ++j) {
    const framekit::Column& col = left.column(static_cast<int64_t>(j));
    const framekit::SType want = table->column(static_cast<int64_t>(j)).stype();
    if (col.stype() == want) continue;
    framekit::Column cast = col.cast(want, framekit::CastMode::coerce);
    for (size_t i = 0; i < unseen.size(); ++i) unseen[i] = unseen[i] || (cast.is_na(i) && !col.is_na(i));
    // A fractional value cast to an integer key would land on its truncation.
    if (framekit::is_integer(want) && framekit::is_float(col.stype())) {
      for (size_t i = 0; i < unseen.size(); ++i) {
        if (!col.is_na(i) && !cast.is_na(i)) {
          unseen[i] = unseen[i] || col.get(i).as_double() != static_cast<double>(cast.get(i).as_int());
        }
      }
    }
    left.set_column(keys[j], std::move(cast));
  }
  const framekit::Column counts = framekit::join_columns(left, *keyed_.get(0, *table)).back();
  framekit::Column values;
  switch (counts.stype()) {
    case framekit::SType::int64:
      values = zero_filled<int64_t>(counts, unseen);
      break;
    case framekit::SType::float32:
      values = zero_filled<float>(counts, unseen);
      break;
    default:
      values = zero_filled<double>(counts.cast(framekit::SType::float64), unseen);
      break;
  }
  framekit::Frame out({std::move(values)}, {name});
  out.delete_columns_if_present(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers
