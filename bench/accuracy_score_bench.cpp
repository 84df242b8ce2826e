// Scores an experiment's test predictions against the test file's target with
// one of the engine's scorers, as bench/accuracy.sh does for every dataset.
//
//   accuracy_score_bench TEST.csv TARGET PREDS.csv SCORER
//
// The predictions file has one column per class for a classification (named
// "<target>.<label>", in the labels' order) and one column for a regression.
// A binary scorer is given the last class's column; a multi-class scorer the
// whole matrix with the labels. Prints the score alone on one line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "framekit/csv/csv_reader.h"
#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/metrics/registry.h"

namespace {

using framekit::Frame;
using framekit::NdArray;

bool is_text(const framekit::Column& c) { return c.ltype() == framekit::LType::str; }

// A column as a flat array: text stays text, anything else becomes float64.
NdArray column_array(const Frame& frame, size_t j) {
  const framekit::Column& c = frame.column(j);
  if (is_text(c)) {
    NdArray::StrVec values;
    values.reserve(c.nrows());
    for (size_t i = 0; i < c.nrows(); ++i) {
      if (c.is_na(i))
        values.emplace_back(std::nullopt);
      else
        values.emplace_back(std::string(c.str(i)));
    }
    return NdArray::from_strings(std::move(values));
  }
  return NdArray::from_frame(frame.select({frame.names()[j]})).ravel();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s TEST.csv TARGET PREDS.csv SCORER\n", argv[0]);
    return 2;
  }
  try {
    const std::string target = argv[2];
    const Frame test = framekit::read_csv(argv[1]);
    const Frame preds = framekit::read_csv(argv[3]);
    const auto& entry = vennelcore::metrics::scorer_entry(argv[4]);
    const auto at = test.find_column(target);
    if (!at) throw std::runtime_error("the test file has no column " + target);
    if (preds.nrows() != test.nrows()) throw std::runtime_error("predictions and test rows differ");
    NdArray actual = column_array(test, *at);

    double score;
    if (preds.ncols() == 1) {
      score = entry.score_f(actual, column_array(preds, 0), nullptr, nullptr);
    } else {
      // Labels from the column names; numeric labels when the target is.
      const std::string prefix = target + ".";
      std::vector<std::string> names;
      for (const auto& n : preds.names())
        names.push_back(n.rfind(prefix, 0) == 0 ? n.substr(prefix.size()) : n);
      NdArray labels;
      if (is_text(test.column(*at))) {
        NdArray::StrVec v(names.begin(), names.end());
        labels = NdArray::from_strings(std::move(v));
      } else {
        std::vector<double> v;
        for (const auto& n : names) v.push_back(std::stod(n));
        labels = NdArray::from_vector(v);
      }
      NdArray predicted = NdArray::from_frame(preds);
      if (preds.ncols() == 2 && entry.for_binomial && entry.key != "LOGLOSS") predicted = predicted.column(1);
      score = entry.score_f(actual, predicted, nullptr, entry.takes_labels ? &labels : nullptr);
    }
    std::printf("%.6g\n", score);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "accuracy_score_bench: %s\n", e.what());
    return 1;
  }
}
