/*
 * Implements the column dropping, pruning threshold, missing-value replacement and prediction
 * naming used around batch munging. The functions are independent of one another and keep no
 * state; only the threshold reads the configuration.
 */
#include "vennelcore/evolution/union/munging_utils.h"

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/union/messages.h"

namespace vennelcore::evolution {

framekit::Frame& dt_cols_soft_drop(framekit::Frame& X, const std::vector<std::string>& cols_to_drop) {
  // Presence is tested again for each name, so a name listed twice is harmless: the second time
  // the column is gone.
  for (const std::string& c : cols_to_drop)
    if (X.has_column(c)) X.delete_column(c);
  return X;
}

double get_varimp_threshold(double interpretability) {
  const double v = config::config().get_double("varimp_threshold_at_interpretability_10");
  struct Band {
    double upto;
    double divisor;  // 0: the floor 1e-30
  };
  static constexpr Band kBands[] = {
      {.upto = 1, .divisor = 0},  {.upto = 2, .divisor = 5000}, {.upto = 3, .divisor = 500},
      {.upto = 4, .divisor = 50}, {.upto = 5, .divisor = 30},   {.upto = 6, .divisor = 20},
      {.upto = 7, .divisor = 10}, {.upto = 8, .divisor = 7},    {.upto = 9, .divisor = 5},
      {.upto = 10, .divisor = 1},
  };
  // The first band whose bound is not exceeded wins, so the table must stay ascending. A level of
  // 2.5 falls in the band up to 3 and gives v / 500. Above 10, or for NaN, no band matches and the
  // floor is returned.
  for (const Band& b : kBands)
    if (interpretability <= b.upto) return b.divisor == 0 ? 1e-30 : v / b.divisor;
  return 1e-30;
}

framekit::Frame replace_missing(const framekit::Frame& X,
                                const std::map<std::string, framekit::Scalar>& replacement_per_col) {
  std::vector<framekit::Frame> cols;
  cols.reserve(X.ncols());
  // One single-column frame per column, in X's order, so an index found in X is also the index in
  // cols.
  for (const std::string& n : X.names()) cols.push_back(X.select_one(n));
  for (const auto& [name, value] : replacement_per_col) {
    const auto i = X.find_column(name);
    if (!i) throw KeyError(name);
    cols[*i].replace(framekit::Scalar(), value);
  }
  // With no columns there is nothing to bind, so an empty frame is returned.
  return cols.empty() ? framekit::Frame() : framekit::cbind(cols);
}

std::vector<std::string> preds_columns(const std::string& target,
                                       const std::optional<std::vector<std::string>>& labels,
                                       bool output_margin,
                                       const std::optional<std::vector<std::string>>& transformed_columns,
                                       bool pred_contribs) {
  const std::string prefix = output_margin ? "margin_" : pred_contribs ? "contrib_" : "";
  std::vector<std::string> out;
  if (!pred_contribs) {
    if (!labels) return {prefix + target};
    // For target "y" and labels "no" and "yes", margins give only "margin_y.yes", while plain
    // predictions give "y.no" and "y.yes".
    if (labels->size() == 2 && output_margin) return {fmt::format("{}{}.{}", prefix, target, (*labels)[1])};
    for (const std::string& l : *labels) out.push_back(fmt::format("{}{}.{}", prefix, target, l));
    return out;
  }
  VZ_ASSERT(transformed_columns.has_value(), std::string(union_messages::kNeedColumnNames));
  std::vector<std::string> feats = *transformed_columns;
  // The bias goes last, so n features make n + 1 names per class.
  feats.emplace_back("bias");
  if (!labels || labels->size() == 2) {
    for (const std::string& f : feats) out.push_back(prefix + f);
    return out;
  }
  // Classes vary slowest: 3 labels and 2 features give 9 names, the first label's three leading.
  for (const std::string& l : *labels)
    for (const std::string& f : feats) out.push_back(fmt::format("{}{}.{}", prefix, f, l));
  return out;
}

}  // namespace vennelcore::evolution
