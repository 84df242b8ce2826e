/*
 * Builds a keyed statistics table per category, joins it onto rows and fills the gaps, in that
 * order: category_table, lookup_rows, filled. target_columns separately prepares the numeric
 * targets such tables can average.
 */
#include "vennelcore/transformers/categorical/category_lookup.h"

#include <utility>

#include "framekit/ops/expr.h"
#include "framekit/ops/join.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

framekit::Frame category_table(const framekit::Frame& frame, const std::string& key,
                               const std::vector<framekit::Agg>& aggs) {
  framekit::Frame table = framekit::groupby(frame, {key}, aggs, {.dropna = true});
  // The join in lookup_rows matches on this key.
  table.set_key({key});
  return table;
}

framekit::Frame lookup_rows(const framekit::Frame& X, const std::string& key, const framekit::Frame& table,
                            const KeyedTables& kept, std::size_t slot) {
  framekit::Frame left = X.select({key});
  const framekit::SType fit_type = table.column(key).stype();
  // With an integer table key, the text "abc" is coerced to missing instead of raising an error,
  // and so matches no group.
  if (left.column(0).stype() != fit_type)
    left.set_column(key, left.column(0).cast(fit_type, framekit::CastMode::coerce));
  return framekit::join(left, *kept.get(slot, table));
}

framekit::Column filled(const framekit::Frame& joined, const std::string& name, double fill) {
  // Casting first lets an integer statistic, such as a count, take a fractional or NaN fill.
  framekit::Frame one({joined.column(name).cast(framekit::SType::float64)}, {name});
  one.replace(framekit::Scalar(), framekit::Scalar(fill));
  return one.column(0);
}

std::vector<framekit::Column> target_columns(const Target& y, bool multi_class, std::string_view who) {
  if (!y) throw ValueError(pyformat(kEncoderNeedsTarget, std::string(who)));
  if (!multi_class) return {y->cast(framekit::SType::float64)};
  const framekit::Frame labels({*y}, {"y"});
  const framekit::Frame classes = framekit::unique(labels);
  std::vector<framekit::Column> out;
  for (std::size_t i = 0; i < classes.nrows(); ++i) {
    // Labels a, b, a give the indicators 1, 0, 1 for a and 0, 1, 0 for b.
    const framekit::Column is_class =
        framekit::evaluate(labels, framekit::col("y") == framekit::Expr(classes.column(0).get(i)));
    out.push_back(is_class.cast(framekit::SType::float64));
  }
  return out;
}

}  // namespace vennelcore::transformers
