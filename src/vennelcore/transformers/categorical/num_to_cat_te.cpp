/*
 * Cuts numeric columns into bins and target-encodes the combination of bin numbers, where wanted
 * together with raw categorical columns. fit_transform builds a new binner and encoder, fits the
 * binner, passes its codes through categories to the encoder, and has finish rename and prune the
 * result. transform sends new rows down the same path through the stored pair, so it needs an
 * earlier fit_transform. The bin count is kept between fits and can shrink. NumCatTETransformer
 * reuses all this with sorted column lists, its own tag and a refusal of targets at transform.
 */
#include "vennelcore/transformers/categorical/num_to_cat_te.h"

#include <algorithm>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

NumToCatTETransformer::NumToCatTETransformer(TargetEncodeParams params, int bins, core::Value f_desc_extra)
    : NumToCatTETransformer(std::move(params), {}, bins, std::move(f_desc_extra), "NumToCatTE") {}

NumToCatTETransformer::NumToCatTETransformer(TargetEncodeParams params, std::vector<std::string> raw_cols,
                                             int bins, core::Value f_desc_extra, std::string tag)
    : params_(std::move(params)),
      bins_(bins),
      binner_(bins),
      tag_(std::move(tag)),
      raw_cols_(std::move(raw_cols)) {
  // Holds the numeric names alone, without raw_cols_; the NumCatTETransformer constructor replaces
  // it with the union of both lists.
  input_feature_names_ = params_.cat_cols;
  f_desc_ = std::vector<std::string>{};
  output_features_to_drop_ = params_.output_features_to_drop;
  // Without the values as first given, the tuple is built from the numbers in params_, with null
  // for an unset min_rows. It must read params_, because params was moved from in the initializer
  // list.
  if (f_desc_extra.is_null()) {
    f_desc_extra = core::Value::tuple({core::Value(params_.inflection_point), core::Value(params_.steepness),
                                       params_.min_rows ? core::Value(*params_.min_rows) : core::Value()});
  }
  f_desc_extra_ = std::move(f_desc_extra);
}

// The numeric names go into cat_cols because, once binned, they are the categories the encoder
// groups by. max_k and algorithm are not read from bound and keep their defaults.
TargetEncodeParams NumToCatTETransformer::params_from(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  TargetEncodeParams p;
  p.cat_cols = list_of_strings(at("num_cols"), "num_cols");
  p.num_folds = static_cast<int>(at("num_folds").as_int());
  // Null becomes nullopt rather than a number, so a seed of 0 stays distinct from no seed.
  p.random_state =
      at("random_state").is_null() ? std::nullopt : std::optional<int64_t>(at("random_state").as_int());
  p.cv_type = at("cv_type").as_string();
  p.inflection_point = at("inflection_point").as_double();
  p.steepness = at("steepness").as_double();
  if (!at("min_rows").is_null()) p.min_rows = at("min_rows").as_double();
  p.multi_class = at("multi_class").truthy();
  p.output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop");
  p.copy = at("copy").truthy();
  return p;
}

// Keeps the three values in the form they were given, while params_from turns the numbers into
// doubles: an integer steepness of 20 stays an integer here. The order must match the tuple the
// constructor builds, as both end up in f_desc_extra_.
core::Value NumToCatTETransformer::extra_from(const core::ValueMap& bound) {
  return core::Value::tuple({bound.at(core::Value("inflection_point")), bound.at(core::Value("steepness")),
                             bound.at(core::Value("min_rows"))});
}

std::shared_ptr<Transformer> NumToCatTETransformer::make(const core::ValueMap& bound) {
  return std::make_shared<NumToCatTETransformer>(
      params_from(bound), static_cast<int>(bound.at(core::Value("bins")).as_int()), extra_from(bound));
}

// Both lists are sorted before the base is built, so the order in which columns were given does
// not matter. The first lambda moves params out, while the second returns a copy of cat_cols; the
// body can therefore still read cat_cols but must take the numeric names from the base.
NumCatTETransformer::NumCatTETransformer(TargetEncodeParams params, std::vector<std::string> cat_cols,
                                         int bins, core::Value f_desc_extra)
    : NumToCatTETransformer(
          [&] {
            std::sort(params.cat_cols.begin(), params.cat_cols.end());
            return std::move(params);
          }(),
          [&] {
            std::sort(cat_cols.begin(), cat_cols.end());
            return cat_cols;
          }(),
          bins, std::move(f_desc_extra), "NumCatTE") {
  std::vector<std::string> all = this->params().cat_cols;
  all.insert(all.end(), cat_cols.begin(), cat_cols.end());
  // unique removes equal neighbours, so the sort has to come first. Numeric a, b and categorical
  // a, c give a, b, c.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  input_feature_names_ = std::move(all);
}

std::shared_ptr<Transformer> NumCatTETransformer::make(const core::ValueMap& bound) {
  return std::make_shared<NumCatTETransformer>(
      params_from(bound), list_of_strings(bound.at(core::Value("cat_cols")), "cat_cols"),
      static_cast<int>(bound.at(core::Value("bins")).as_int()), extra_from(bound));
}

const TransformerClassInfo& NumCatTETransformer::class_info() const {
  return transformer_class(kClassName);
}

framekit::Frame NumCatTETransformer::transform(const framekit::Frame& X, const Target& y,
                                               const FitParams& fit_params) {
  // Checked before the base method runs, so a given target fails even when there has been no fit.
  VZ_ASSERT(!y.has_value(), "");
  return NumToCatTETransformer::transform(X, y, fit_params);
}

const TransformerClassInfo& NumToCatTETransformer::class_info() const {
  return transformer_class(kClassName);
}

// Keeps each name from the first orig_feat_prefix on and puts tag_ in front; with ":" as the
// prefix, "CVTE:a:b.0" becomes "NumToCatTE:a:b.0". A name without the prefix becomes the bare tag.
std::vector<std::string> NumToCatTETransformer::convert_feature_names(
    const std::vector<std::string>& names) const {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    const size_t at = n.find(utils::orig_feat_prefix);
    out.push_back(tag_ + (at == std::string::npos ? std::string() : n.substr(at)));
  }
  return out;
}

// Builds the encoder's input: bin codes first, then the raw columns in raw_cols_ order. Both
// fit_transform and transform go through here, so the encoder meets the same layout each time.
// binner_ must already be fitted.
framekit::Frame NumToCatTETransformer::categories(const framekit::Frame& X) const {
  framekit::Frame binned = binner_.transform(X.select(params_.cat_cols));
  // A column given as numeric and as categorical takes part binned.
  std::vector<std::string> raw;
  for (const std::string& c : raw_cols_) {
    if (!binned.has_column(c)) raw.push_back(c);
  }
  if (raw.empty()) return binned;
  // With no binned columns, or with a name repeated in raw, the joining is left to cbind_inplace;
  // the direct build below relies on distinct names.
  if (binned.ncols() == 0 || !no_repeated_names(raw)) {
    binned.cbind_inplace({X.select(raw)});
    return binned;
  }
  // Names met once, none of them binned: the frame cbind would give, made
  // at once (a scored row's encoders each bind their raw columns).
  std::vector<framekit::Column> cols = binned.columns();
  std::vector<std::string> names = binned.names();
  cols.reserve(cols.size() + raw.size());
  names.reserve(names.size() + raw.size());
  for (std::string& c : raw) {
    // The column is fetched before its name is moved away; in the other order the lookup would use
    // a moved-from string.
    cols.push_back(X.column(c));
    names.push_back(std::move(c));
  }
  return framekit::Frame(std::move(cols), std::move(names));
}

NumToCatTETransformer& NumToCatTETransformer::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                                                  const FitParams& /*fit_params*/) {
  return *this;
}

// Last step of both fit_transform and transform. Renaming comes before deletion, so the names to
// drop are matched against the converted names and not the encoder's own.
framekit::Frame NumToCatTETransformer::finish(const framekit::Frame& encoded) {
  output_names_.update(output_feature_names_, encoded.names(),
                       [this](const std::vector<std::string>& names) { return convert_feature_names(names); });
  framekit::Frame out = encoded;
  out.set_names(*output_feature_names_);
  out.delete_columns_if_present(dropped_names());
  return at_dtype_global(std::move(out));
}

framekit::Frame NumToCatTETransformer::fit_transform(const framekit::Frame& X, const Target& y,
                                                     const FitParams& fit_params) {
  framekit::Frame result;
  tracetrans(
      class_name(), "fit_transform",
      [&] {
        output_feature_names_ = std::vector<std::string>{};
        // Fewer rows than bins lower the bins for good: later fits keep the lower count.
        bins_ = static_cast<int>(std::min<int64_t>(bins_, static_cast<int64_t>(X.nrows())));
        // With 10 bins, a frame of 6 rows sets bins_ to 6, and a later fit on 1000 rows still uses
        // 6. The descriptions below print this count.
        const int bins = bins_;
        binner_ = EqualBinTransformerEx(bins);
        // Works on a copy, so that params_.cat_cols goes on naming the numeric columns alone,
        // which is what the binner is given. The raw names follow them, as in the frame from
        // categories.
        TargetEncodeParams p = params_;
        p.cat_cols.insert(p.cat_cols.end(), raw_cols_.begin(), raw_cols_.end());
        // The encoder must return all its columns, since the drop list is applied by finish after
        // renaming.
        p.output_features_to_drop = {};
        // max_k and algorithm go back to their defaults, whatever params_ holds.
        p.max_k = TargetEncodeParams{}.max_k;
        p.algorithm = TargetEncodeParams{}.algorithm;
        // The encoder gets the smoothing values as this transformer was given
        // them, so its descriptions print them the same way.
        te_coder_ = std::make_shared<CVTargetEncodeDT>(std::move(p), f_desc_extra_);
        // Must come before categories, which transforms through this binner.
        binner_.fit(X.select(params_.cat_cols));
        const framekit::Frame binned = categories(X);
        const framekit::Frame encoded = te_coder_->fit_transform(binned, y);
        std::vector<std::string> descs;
        for (const std::string& d : te_coder_->feature_desc()) {
          descs.push_back(d + pyformat(kBucketedDesc, int64_t{bins}));
        }
        f_desc_ = std::move(descs);
        result = finish(encoded);
      },
      traced_fields(), fit_params);
  return result;
}

framekit::Frame NumToCatTETransformer::transform(const framekit::Frame& X, const Target& y,
                                                 const FitParams& /*fit_params*/) {
  if (!te_coder_) throw KeyError("0");
  // Nothing is refitted here: new rows go through the stored binner and encoder, and y is handed
  // on to the encoder.
  return finish(te_coder_->transform(categories(X), y));
}

}  // namespace vennelcore::transformers
