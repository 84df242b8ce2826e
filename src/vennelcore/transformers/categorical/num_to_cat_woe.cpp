/*
 * Bins numeric columns with one of two binners and encodes the codes with a
 * WeightOfEvidenceTransformer. fit_transform replaces the binner and the coder, fits the binner
 * first and the coder on its codes, then renames, prunes and casts the result. transform repeats
 * the binning, coding and output steps with the stored objects and throws until a fit has
 * completed. After the binners are replaced, just one of equal_ and monotonic_ is set, and later
 * binning follows whichever that is. The bin count is kept between fits and can shrink.
 */
#include "vennelcore/transformers/categorical/num_to_cat_woe.h"

#include <algorithm>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {
namespace {

using framekit::Column;
using framekit::Frame;

// Turns a binner's array back into a frame of float64 columns. Values are read row by row from the
// flat index: with 2 columns, row 2 and column 1 is element 5. An array that is not
// two-dimensional is read as one column, and an empty shape gives zero rows; names needs one entry
// per column.
framekit::Frame frame_of(const framekit::NdArray& a, const std::vector<std::string>& names) {
  const size_t rows = a.shape().empty() ? 0 : a.shape()[0];
  const size_t cols = a.ndim() == 2 ? a.cols() : 1;
  std::vector<Column> out;
  for (size_t j = 0; j < cols; ++j) {
    std::vector<double> v(rows);
    for (size_t i = 0; i < rows; ++i) v[i] = a.get(i * cols + j);
    out.push_back(Column::from_vector(v));
  }
  return Frame(std::move(out), names);
}

// Every column at the width `transformer_precision` names at this call.
framekit::Frame at_precision_now(framekit::Frame f) {
  // Read once per call, so all columns of a frame get the same width, and a changed setting
  // applies to the next transform without a new fit.
  const framekit::SType want = transformer_precision_now();
  for (size_t j = 0; j < f.ncols(); ++j) {
    if (f.column(j).stype() != want) f.set_column(static_cast<int64_t>(j), f.column(j).cast(want));
  }
  return f;
}

}  // namespace

NumToCatWoETransformer::NumToCatWoETransformer(std::vector<std::string> num_cols, int bins, int num_folds,
                                               std::optional<std::int64_t> random_state, std::string cv_type,
                                               std::string binner_type,
                                               std::vector<std::string> output_features_to_drop, bool copy)
    : copy_(copy),
      bins_(bins),
      num_folds_(num_folds),
      random_state_(random_state),
      cv_type_(std::move(cv_type)),
      binner_type_(std::move(binner_type)) {
  // Sorted so that the order in which columns were given does not matter: b, a is stored as a, b.
  // The binner and the coder both use this order.
  std::sort(num_cols.begin(), num_cols.end());
  input_feature_names_ = std::move(num_cols);
  f_desc_ = std::vector<std::string>{};
  output_features_to_drop_ = std::move(output_features_to_drop);
  // Any other type fails here rather than at the first fit, which lets later code treat everything
  // but "equal" as "monotonic". The test reads the member because the parameter was moved from.
  VZ_ASSERT(binner_type_ == "equal" || binner_type_ == "monotonic",
            pyformat(kBinnerTypeChoice, binner_type_));
  // The monotonic binner refuses fewer than 2 bins as it is built.
  if (binner_type_ == "monotonic") MonotonicityBinTransformer check(bins_, false);
}

// A null random_state becomes nullopt, so a seed of 0 stays distinct from no seed.
std::shared_ptr<Transformer> NumToCatWoETransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  const core::Value& rs = at("random_state");
  return std::make_shared<NumToCatWoETransformer>(
      list_of_strings(at("num_cols"), "num_cols"), static_cast<int>(at("bins").as_int()),
      static_cast<int>(at("num_folds").as_int()),
      rs.is_null() ? std::nullopt : std::optional<std::int64_t>(rs.as_int()), at("cv_type").as_string(),
      at("binner_type").as_string(),
      list_of_strings(at("output_features_to_drop"), "output_features_to_drop"), at("copy").truthy());
}

// Reads the same arguments as the base's make but constructs the derived type, so that class_info
// answers for that class.
std::shared_ptr<Transformer> NumToCatWoEMonotonicTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  const core::Value& rs = at("random_state");
  return std::make_shared<NumToCatWoEMonotonicTransformer>(
      list_of_strings(at("num_cols"), "num_cols"), static_cast<int>(at("bins").as_int()),
      static_cast<int>(at("num_folds").as_int()),
      rs.is_null() ? std::nullopt : std::optional<std::int64_t>(rs.as_int()), at("cv_type").as_string(),
      at("binner_type").as_string(),
      list_of_strings(at("output_features_to_drop"), "output_features_to_drop"), at("copy").truthy());
}

const TransformerClassInfo& NumToCatWoETransformer::class_info() const {
  return transformer_class(kClassName);
}
const TransformerClassInfo& NumToCatWoEMonotonicTransformer::class_info() const {
  return transformer_class(kClassName);
}

// Replaces the text before the first ":" with the class's tag and keeps the rest, later colons
// included. A name without ":" becomes the bare tag.
std::vector<std::string> NumToCatWoETransformer::convert_feature_names(
    const std::vector<std::string>& names) const {
  std::vector<std::string> out;
  for (const std::string& x : names) {
    const size_t p = x.find(':');
    out.push_back(std::string(tag()) + (p == std::string::npos ? "" : x.substr(p)));
  }
  return out;
}

NumToCatWoETransformer& NumToCatWoETransformer::fit(const Frame& /*X*/, const Target& /*y*/,
                                                    const FitParams& /*fit_params*/) {
  return *this;
}

// Applies the fitted binner to new rows and returns the codes under the sorted input names. The
// branch depends on which binner is set, so one of them must be; transform makes sure by testing
// fitted_ first.
Frame NumToCatWoETransformer::binned(const Frame& X) const {
  const std::vector<std::string>& cols = *input_feature_names_;
  if (equal_) {
    // Infinities are made missing here just as in fit_transform, so a value is treated alike at
    // fit and at transform. The monotonic branch passes its values on without this step.
    Frame b = equal_->transform(infinities_missing(X.select(cols)));
    // The binned frame mostly bears these names already.
    if (b.names() != cols) b.set_names(cols);
    return b;
  }
  return frame_of(monotonic_->transform(framekit::NdArray::from_frame(X.select(cols))), cols);
}

Frame NumToCatWoETransformer::fit_transform(const Frame& X, const Target& y, const FitParams& fit_params) {
  Frame result;
  tracetrans(
      class_name(), "fit_transform",
      [&] {
        const std::vector<std::string>& cols = *input_feature_names_;
        output_feature_names_ = std::vector<std::string>{};
        // A frame of fewer rows than `bins` lowers it for this fit, its
        // descriptions and every later fit.
        if (X.nrows() < static_cast<size_t>(bins_)) bins_ = static_cast<int>(X.nrows());
        // A new binner and coder. A binner that refuses the bin count leaves
        // the last fit's binner and coder, which transform goes on using; a
        // failure after them leaves the new ones unfitted.
        std::optional<EqualBinTransformerEx> equal;
        // Both binners are built in locals, so a constructor that throws leaves the members alone.
        // For example, a frame of one row lowers bins_ to 1, which the monotonic binner refuses.
        std::optional<MonotonicityBinTransformer> monotonic;
        if (binner_type_ == "equal")
          equal.emplace(bins_);
        else
          monotonic.emplace(bins_, false);
        // Moving both over also empties the one not in use, which is what binned relies on to pick
        // its branch.
        equal_ = std::move(equal);
        monotonic_ = std::move(monotonic);
        coder_ = WeightOfEvidenceTransformer(cols, num_folds_, random_state_, cv_type_);
        // Makes transform throw until this fit reaches its end, so a failure further down cannot
        // leave a half-fitted pair in use.
        fitted_ = false;
        Frame b;
        if (equal_) {
          b = equal_->fit_transform(infinities_missing(X.select(cols)));
          // The coder was built with cols and looks its input up by those names, so the codes must
          // carry them.
          b.set_names(cols);
        } else {
          // The monotonic binner takes the target as an input, so its absence is caught before *y
          // is read. The equal branch bins without a target and leaves y to the coder.
          VZ_ASSERT(y.has_value(), std::string(kWoeNoTarget));
          // The target is wrapped in a one-column frame because from_frame takes a frame.
          b = frame_of(monotonic_->fit_transform(framekit::NdArray::from_frame(X.select(cols)),
                                                 framekit::NdArray::from_frame(Frame({*y}))),
                       cols);
        }
        Frame out = coder_.fit_transform(b, y);
        // Records the full converted list, before any output is dropped.
        output_feature_names_ = convert_feature_names(out.names());
        // bins_ may have been lowered above, so the descriptions state the count used in this fit
        // and not the one asked for.
        const std::string suffix = pyformat(
            binner_type_ == "equal" ? kNumToCatWoEEqualSuffix : kNumToCatWoEMonotonicSuffix, int64_t{bins_});
        std::vector<std::string> desc;
        for (const std::string& d : coder_.feature_desc()) desc.push_back(d + suffix);
        f_desc_ = std::move(desc);
        // Set once the coder is fitted and the names and descriptions are stored.
        fitted_ = true;
        // Renaming has to precede the deletion, because the names to drop are matched against the
        // converted names.
        out.set_names(*output_feature_names_);
        out.delete_columns_if_present(dropped_names());
        result = at_precision_now(std::move(out));
      },
      {}, fit_params);
  return result;
}

Frame NumToCatWoETransformer::transform(const Frame& X, const Target& /*y*/,
                                        const FitParams& /*fit_params*/) {
  // The cast selects the const overload below, which does the work without changing a member. The
  // names are set afterwards, so a call that throws leaves them as they were.
  Frame out = static_cast<const NumToCatWoETransformer&>(*this).transform(X);
  // The names come from the coder at every call: after a fit that failed
  // before its binner was replaced they are those of the fit before.
  output_feature_names_ = convert_feature_names(coder_.output_feature_names());
  return out;
}

// Gives the same frame as the overload above but does not record the output names, so it can be
// called on a const object.
Frame NumToCatWoETransformer::transform(const Frame& X) const {
  if (!fitted_) throw AttributeError(std::string(kNumToCatWoENotFitted));
  // Binning and coding use the stored fit, and the steps after them keep the order of
  // fit_transform: rename, drop, cast.
  Frame out = coder_.transform(binned(X));
  out.set_names(convert_feature_names(out.names()));
  out.delete_columns_if_present(dropped_names());
  return at_precision_now(std::move(out));
}

}  // namespace vennelcore::transformers
