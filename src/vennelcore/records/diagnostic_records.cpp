/*
 * Builds residual plots and model scores, and fills in diagnostic records that already exist. The
 * two `make_` functions return new records, while `fill_residual_histogram` and
 * `append_model_score` change the record passed to them. Input checks come before the first move
 * or write, so a rejected call leaves its target record as it was.
 */
#include "vennelcore/records/diagnostic_records.h"

#include <utility>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"

namespace vennelcore::records {

RecordPtr make_residual_plot(Value predictions, Value residuals, Value counts) {
  for (const Value* list : {&predictions, &residuals, &counts}) {
    if (!list->is_sequence()) throw ValueError("residual plot values must be lists");
  }
  // Comparing both other lists with `predictions` is enough to prove all three equal; three empty
  // lists pass and give an empty plot.
  if (predictions.size() != residuals.size() || predictions.size() != counts.size()) {
    throw ValueError(fmt::format("residual plot lists differ in length: {}, {}, {}", predictions.size(),
                                 residuals.size(), counts.size()));
  }
  // Fields are given by name here, with no positional values.
  return Record::make("QiroPlot", {},
                      {{"x_variable_name", Value("Predicted")},
                       {"x_values", std::move(predictions)},
                       {"y_variable_name", Value("Residual")},
                       {"y_values", std::move(residuals)},
                       {"counts", std::move(counts)}});
}

RecordPtr make_model_score(std::string model_key, std::string scorer, double score, double score_mean,
                           double score_sd) {
  return Record::make("ModelScore", {Value(std::move(model_key)), Value(std::move(scorer)), Value(score),
                                     Value(score_mean), Value(score_sd)});
}

void fill_residual_histogram(Record& histogram, Value ticks, Value counts, double mean, double std) {
  if (histogram.kind_name() != "ResidualHistogram") {
    throw TypeError(fmt::format("expected a ResidualHistogram, got a {}", histogram.kind_name()));
  }
  histogram.set("mean", Value(mean));
  histogram.set("std", Value(std));
  histogram.set("ticks", std::move(ticks));
  histogram.set("counts", std::move(counts));
}

void append_model_score(Record& diagnostic, const RecordPtr& score) {
  // The list branch below never sets the field again, so it relies on this copy sharing its list
  // with the record.
  Value scores = diagnostic.get("scores");
  if (scores.is_list()) {
    scores.append(Value(score));
    return;
  }
  // A sequence that is not a list is copied into a new one, keeping earlier scores in order; any
  // other value, such as null, starts an empty list. The result must then be set on the record,
  // which does not hold it yet.
  Value::List items = scores.is_sequence() ? scores.as_sequence() : Value::List{};
  items.emplace_back(score);
  diagnostic.set("scores", Value::list(std::move(items)));
}

}  // namespace vennelcore::records
