#pragma once
// Rare-category replacement: per input column, a value seen in fewer than
// `freq` training rows becomes one replacement value, a value seen at least
// `freq` times stays, and a value training never saw becomes missing.
//
// The replacement of a text column is `replace_value`. A numeric, boolean
// or time column gets the least value of its storage type: the lowest
// finite value of a real type, the one above the missing-value code of an
// integer or time type, false for a boolean (a training value equal to it
// shares its code with the rare ones). Missing values
// are not counted and stay missing, unless `pool_missing` is on: then a
// column's missing values, when fewer than `freq` rows of training held
// one, become its replacement like any other rare value.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/keyed_tables.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::transformers {

class UnfreqCategoryReplaceTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "UnfreqCategoryReplaceTransformer";
  UnfreqCategoryReplaceTransformer() = default;
  // Plain column names, sorted.
  explicit UnfreqCategoryReplaceTransformer(std::vector<std::string> cat_cols, double freq = 100,
                                            framekit::Scalar replace_value = framekit::Scalar("OTHER"),
                                            std::vector<std::string> output_features_to_drop = {},
                                            bool copy = true);
  // Column groups: sorted as lists, then flattened in that order.
  explicit UnfreqCategoryReplaceTransformer(std::vector<std::vector<std::string>> cat_groups, double freq,
                                            framekit::Scalar replace_value,
                                            std::vector<std::string> output_features_to_drop = {},
                                            bool copy = true);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // One counting pass per column. KeyError for an input column X lacks.
  UnfreqCategoryReplaceTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                                        const FitParams& fit_params = {}) override;
  // The input columns alone, in input order, each in its training type.
  // KeyError before any fit or for a missing column.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  framekit::Frame transform(const framekit::Frame& X) const;
  // The input columns' names (input_feature_names() without a copy).
  const std::vector<std::string>& columns() const { return *input_feature_names_; }
  // transform's columns, in input order, for the inputs `input` gives by
  // name (it throws for a name it lacks): what transform builds its frame
  // from, for a caller that holds its input columns without a frame.
  std::vector<framekit::Column> transform_columns(
      const std::function<const framekit::Column&(const std::string&)>& input) const;
  // The replacement of the fitted column at position `c` (of
  // input_feature_names()) for `in`, that column's input: the column
  // transform gives for it, built without a frame around it.
  framekit::Column replace_column(size_t c, const framekit::Column& in) const;

  // One Map per input column, in input order, from every counted value to
  // what it becomes; a value the table lacks becomes missing. Each output is
  // a new column of the input's name in the column's training type.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;
  // The replaced columns cannot tell a value never seen in fitting from a
  // missing input: both arrive missing. This marker keeps them apart. It is
  // one float64 column, 0 where each input value was counted in fitting or
  // is missing, missing where some value was never seen (or was replaced by
  // a missing value), so that the rows transform sees turn missing here as
  // well. Added to a looked-up column, it makes exactly those rows missing.
  // One Map per input column, summed; an empty frame for no input columns.
  vexo::VexoFrame write_unseen_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const;

  // Counts missing values as a value of their own from the next fit on.
  void set_pool_missing(bool on) { pool_missing_ = on; }
  bool pool_missing() const { return pool_missing_; }
  // Per input column, what a missing value becomes: a one-row frame of
  // the replacement, or no rows where it stays missing.
  const std::vector<framekit::Frame>& missing_to() const { return missing_to_; }

  double freq() const { return freq_; }
  const framekit::Scalar& replace_value() const { return replace_value_; }
  // Per input column: the distinct training values (the key, ascending)
  // and what each becomes.
  const std::vector<std::pair<std::string, framekit::Frame>>& joins() const { return joins_; }

  template <class A>
  void serialize(A& ar, std::uint32_t version) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, freq_, replace_kind_, replace_text_,
       replace_number_, joins_);
    if (version >= 2) ar(pool_missing_, missing_to_);
    replace_value_ = replace_kind_ == 1   ? framekit::Scalar(replace_text_)
                     : replace_kind_ == 2 ? framekit::Scalar(replace_number_)
                                          : framekit::Scalar();
  }

 private:
  void set_replace_value(framekit::Scalar v);

  bool copy_ = true;
  double freq_ = 100;
  framekit::Scalar replace_value_;
  // The replacement in storable form: 0 none, 1 text, 2 number.
  int replace_kind_ = 0;
  std::string replace_text_;
  double replace_number_ = 0;
  std::vector<std::pair<std::string, framekit::Frame>> joins_;
  bool pool_missing_ = false;
  std::vector<framekit::Frame> missing_to_;
  // The tables of joins_ as join indexes, in their order.
  KeyedTables keyed_;
};

// `col` in storage type `want` for a lookup against keys of that type, and
// per row whether the value cannot be a key of that type (a text that is no
// number, a fractional value for an integer key, a value out of range): such
// a row must find no key. Missing values stay missing and are not flagged.
std::pair<framekit::Column, std::vector<bool>> cast_for_lookup(const framekit::Column& col,
                                                               framekit::SType want);
// The same with the flags set in `unseen` (one per row of `col`; rows that
// can be keys are left as they are), without a list of flags of its own.
framekit::Column cast_for_lookup(const framekit::Column& col, framekit::SType want,
                                 std::vector<bool>& unseen);

// Whether no name is listed twice.
bool no_repeated_names(const std::vector<std::string>& names);

// The columns `cols` named `names`, but those named in `dropped`, each at
// storage type `want`, as one frame: an encoder's output made column by
// column when its columns come in their kept order.
framekit::Frame kept_at(std::vector<framekit::Column> cols, std::vector<std::string> names,
                        const std::vector<std::string>& dropped, framekit::SType want);

// The column of `cols` that bears `name` in `names` (the first such), or
// the KeyError a frame of those columns gives for a name it lacks: a
// frame's lookup by name for columns held without a frame.
const framekit::Column& named_column(const std::vector<std::string>& names,
                                     const std::vector<framekit::Column>& cols, const std::string& name);

}  // namespace vennelcore::transformers
