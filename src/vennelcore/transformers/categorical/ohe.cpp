/*
 * Groups sorted categories into consecutive bins and turns each row's bin into 0/1 columns.
 * Fitting builds the ordered list mapping_, derives the hash index index_ from it, then codes the
 * training rows with apply_map and fits the inner encoder on those codes. transform takes the same
 * route through row_texts, key_of and index_, so fitting and scoring build their keys alike.
 */
#include "vennelcore/transformers/categorical/ohe.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/categorical/category_keys.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

// index_mapping and apply_map both build their keys here, so a stored category and a row with the
// same texts in the same column order meet in the index.
std::string key_of(const std::vector<std::string>& texts) {
  std::vector<const std::string*> p;
  for (const std::string& t : texts) p.push_back(&t);
  return join_key(p);
}

}  // namespace

OHETransformer::OHETransformer(std::vector<std::string> cat_cols, double max_cat_bins, std::string sort_order,
                               bool multi_class, std::vector<std::string> output_features_to_drop, bool copy,
                               int64_t random_state)
    : max_cat_bins_(max_cat_bins),
      sort_order_(std::move(sort_order)),
      multi_class_(multi_class),
      copy_(copy),
      random_state_(random_state) {
  // Sorting makes the keys, the bins and the output names independent of the order in which the
  // caller listed the columns.
  std::sort(cat_cols.begin(), cat_cols.end());
  input_feature_names_ = std::move(cat_cols);
  // The other orders ("target", "woe") are refused here, so fitting only
  // ever orders categories by their text.
  VZ_ASSERT(sort_order_ == "lexical", std::string(kSortOrderLexical));
  output_features_to_drop_ = std::move(output_features_to_drop);
  f_desc_extra_ = core::Value(sort_order_);
}

std::shared_ptr<Transformer> OHETransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  return std::make_shared<OHETransformer>(
      list_of_strings(at("cat_cols"), "cat_cols"), at("max_cat_bins").as_double(),
      at("sort_order").as_string(), at("multi_class").truthy(),
      list_of_strings(at("output_features_to_drop"), "output_features_to_drop"), at("copy").truthy(),
      at("random_state").is_null() ? 42 : at("random_state").as_int());
}

const TransformerClassInfo& OHETransformer::class_info() const {
  return transformer_class(kClassName);
}

// Gives one inner vector per row, its texts in the order of input_feature_names_. The texts are
// made by column and then turned round, since a category is the tuple across the columns.
std::vector<std::vector<std::string>> OHETransformer::row_texts(const framekit::Frame& X) const {
  const framekit::Frame sel = X.select(*input_feature_names_);
  std::vector<std::vector<std::string>> cols;
  for (const framekit::Column& c : sel.columns()) cols.push_back(category_texts(c));
  std::vector<std::vector<std::string>> rows(X.nrows());
  for (size_t i = 0; i < rows.size(); ++i)
    for (const std::vector<std::string>& c : cols) rows[i].push_back(c[i]);
  return rows;
}

// Serialization stores mapping_ but not index_, so loading calls this as well as fit. A change to
// mapping_ without this call leaves lookups answering from the old bins.
void OHETransformer::index_mapping() {
  index_.clear();
  for (const auto& [texts, bin] : mapping_) index_.insert_or_assign(key_of(texts), bin);
}

OHETransformer& OHETransformer::fit(const framekit::Frame& X, const Target& y,
                                    const FitParams& /*fit_params*/) {
  // The target is asked for though the text order never reads it.
  if (!y) throw TypeError(pyformat(kEncoderNeedsTarget, std::string(kClassName)));
  std::vector<std::vector<std::string>> table = row_texts(X);
  // Vectors compare element by element, so equal tuples become neighbours, which std::unique needs
  // to remove them.
  std::sort(table.begin(), table.end());
  table.erase(std::unique(table.begin(), table.end()), table.end());
  if (table.empty()) {
    // The lookup table is replaced before the bin range is worked out, so a
    // refit on no rows leaves an empty table: every category is then unseen.
    mapping_.clear();
    index_.clear();
    throw ValueError(std::string(kOheNoRows));
  }
  const auto N = static_cast<int64_t>(table.size());
  // A limit of 1 or less is a share of the distinct categories, truncated: 0.5 of 9 gives 4 bins.
  // A larger limit is a count with its fraction cut off.
  int64_t k = max_cat_bins_ <= 1 ? static_cast<int64_t>(static_cast<double>(N) * max_cat_bins_)
                                 : static_cast<int64_t>(max_cat_bins_);
  // The floor of 2 also keeps the division below from dividing by zero, as when 0.05 of 10
  // categories truncates to 0.
  k = std::max<int64_t>(k, 2);
  // NumPy's array_split: the first N mod k groups hold one more.
  const int64_t q = N / k, r = N % k;
  mapping_.clear();
  int64_t row = 0;
  // With N = 7 and k = 3, q is 2 and r is 1, so the bins take 3, 2 and 2 categories. With fewer
  // categories than bins, q is 0, the first N bins take one each and the row test ends the loop.
  for (int64_t bin = 0; bin < k && row < N; ++bin) {
    const int64_t size = q + (bin < r ? 1 : 0);
    for (int64_t j = 0; j < size; ++j)
      mapping_.emplace_back(std::move(table[static_cast<size_t>(row++)]), bin);
  }
  index_mapping();
  // The last entry has the highest bin, so this code is the first one free. Training rows all have
  // a bin, so the encoder never learns it and, told to ignore unknown codes, sets no column for
  // it.
  out_of_range_value_ = mapping_.back().second + 1;
  // Must come before apply_map, which refuses to run while this is false.
  fitted_ = true;
  const std::vector<int64_t> codes = apply_map(X);
  ohe_ = learnkit::OneHotEncoder(encoder_params());
  ohe_.fit(framekit::NdArray::from_vector(codes, codes.size(), 1));
  max_learned_bins_ = static_cast<int64_t>(ohe_.active_features_().size());
  return *this;
}

std::vector<int64_t> OHETransformer::apply_map(const framekit::Frame& X) const {
  // The input columns are read first: a missing column fails before the
  // lookup table is asked for.
  const std::vector<std::vector<std::string>> rows = row_texts(X);
  if (!fitted_)
    throw AttributeError(fmt::format(fmt::runtime(kNoAttribute), std::string(kClassName), "mapping"));
  std::vector<int64_t> codes(rows.size(), out_of_range_value_);
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto it = index_.find(key_of(rows[i]));
    if (it != index_.end()) codes[i] = it->second;
  }
  return codes;
}

framekit::Frame OHETransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                          const FitParams& /*fit_params*/) {
  const std::vector<int64_t> codes = apply_map(X);
  const framekit::NdArray onehot = ohe_.transform(framekit::NdArray::from_vector(codes, codes.size(), 1));
  std::string stem = "OHE";
  for (const std::string& c : *input_feature_names_) {
    stem += utils::orig_feat_prefix;
    stem += c;
  }
  std::vector<std::string> names;
  std::vector<framekit::Column> cols;
  const framekit::SType ft = dtype_global();
  // Each column's values are read from the (rows x width) array in place,
  // not from a copy of the column.
  std::vector<double> values(onehot.rows());
  for (size_t j = 0; j < onehot.cols(); ++j) {
    names.push_back(stem + utils::extra_prefix + std::to_string(j));
    for (size_t i = 0; i < values.size(); ++i) values[i] = onehot.get(i, j);
    cols.push_back(framekit::Column::from_vector(values).cast(ft));
  }
  // The full list is kept, pruned names included, because the export names the encoder's columns
  // from it before it drops any. The copy has to precede the move of names below.
  output_feature_names_ = names;
  framekit::Frame out(std::move(cols), std::move(names));
  out.delete_columns_if_present(dropped_names());
  return out;
}

std::vector<std::string> OHETransformer::feature_desc(const FitParams& /*fit_params*/) {
  if (!fitted_)
    throw AttributeError(
        fmt::format(fmt::runtime(kNoAttribute), std::string(kClassName), "max_learned_bins"));
  core::Value::List names;
  for (const std::string& c : *input_feature_names_) names.emplace_back(c);
  const std::string listed = py_repr(core::Value::list(names));
  const std::string order = fmt::format(fmt::runtime(kSortingOrder), sort_order_);
  std::vector<std::string> desc;
  // Descriptions number the bins from 1, while the column names made in transform number them from
  // 0.
  for (int64_t j = 0; j < max_learned_bins_; ++j)
    desc.push_back(fmt::format(fmt::runtime(kOheDesc), listed, max_learned_bins_, order, j + 1));
  f_desc_ = std::move(desc);
  return Transformer::feature_desc();
}

}  // namespace vennelcore::transformers
