/*
 * Builds confusion matrices and the figures read from them. One path codes the actual classes,
 * turns predictions into class positions, counts the pairs and, for unweighted input, derives
 * statistics for each class against the rest. Another turns every row of a threshold table into a
 * 2 x 2 matrix, and the last merges the matrices of several runs into their mean. The two kinds of
 * matrix are laid out differently: the counted ones have actual classes as rows, the threshold
 * ones have predicted classes as rows.
 */
#include "vennelcore/metrics/confusion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/labels.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

using framekit::NdArray;

namespace {

constexpr double kConfusionNaN = std::numeric_limits<double>::quiet_NaN();

// A rate without cases, such as the recall of a class that never occurs, becomes NaN instead of an
// infinity.
double ratio(double a, double b) {
  return b == 0 ? kConfusionNaN : a / b;
}

// One column of statistics for a class taken against all the others.
std::vector<double> class_stats(double tp, double fn, double fp, double tn) {
  // The values must stay in the order of `confusion_stat_names`, because names and values are
  // joined by position only. For tp 3, fn 1, fp 2, tn 4 the recall is 3/4, the precision 3/5, F1
  // 6/9 and MCC (12 - 2) / sqrt(600), about 0.41.
  const double pos = tp + fn, neg = fp + tn, total = pos + neg;
  const double mcc_den = std::sqrt((tp + fp) * (tp + fn) * (tn + fp) * (tn + fn));
  return {total,
          pos,
          neg,
          tp + fp,
          fn + tn,
          tp,
          tn,
          fp,
          fn,
          ratio(tp, pos),
          ratio(tn, neg),
          ratio(tp, tp + fp),
          ratio(tn, tn + fn),
          ratio(fp, neg),
          ratio(fn, pos),
          ratio(tp + tn, total),
          ratio(2 * tp, 2 * tp + fp + fn),
          ratio(tp * tn - fp * fn, mcc_den)};
}

// Two classes without `labels`: the values are the class codes 0 and 1
// whenever they are, so a fold that holds only one of them keeps the
// two-class layout; two other values are coded by their order, and a lone
// other value takes its place in the class list, code 0.
ClassEncoding two_class_encoding(const NdArray& actual) {
  if (actual.dtype() != framekit::DType::str) {
    ClassEncoding enc;
    enc.codes.resize(actual.size());
    bool codes = true;
    for (size_t i = 0; i < actual.size() && codes; ++i) {
      const double x = actual.get(i);
      // The first value other than 0 or 1, NaN included, ends the loop, and the codes filled so
      // far are discarded for the general encoder. A fold of nothing but 1 keeps code 1 here,
      // where coding by order would give it 0.
      codes = x == 0.0 || x == 1.0;
      enc.codes[i] = x == 1.0 ? 1 : 0;
    }
    if (codes) {
      enc.numeric_classes = {0.0, 1.0};
      return enc;
    }
  }
  return encode_classes(actual);
}

}  // namespace

std::vector<std::string> confusion_stat_names() {
  // The threshold row is not listed, since `get_confusion_matrix` puts it in front itself.
  return {"Population",
          "P: Condition positive",
          "N: Condition negative",
          "Test outcome positive",
          "Test outcome negative",
          "TP: True Positive",
          "TN: True Negative",
          "FP: False Positive",
          "FN: False Negative",
          "TPR: Sensitivity (recall)",
          "TNR: Specificity",
          "PPV: Precision",
          "NPV: Negative predictive value",
          "FPR: Fall-out",
          "FNR: Miss rate",
          "ACC: Accuracy",
          "F1 score",
          "MCC: Matthews correlation coefficient"};
}

std::pair<ConfusionMatrixData, std::optional<CurveTable>> get_confusion_matrix(
    const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight, const NdArray* labels,
    const std::vector<std::string>* cm_labels, double threshold, bool stats) {
  ConfusionMatrixData cm;
  // With no row or a single one the matrix stays empty, which is how `sum_argmax_cms` recognises a
  // result to skip.
  if (actual.size() <= 1) return {cm, std::nullopt};
  const WorkingColumn pc(predicted);
  const size_t cols = predicted.ndim() == 2 ? predicted.cols() : 1;
  if (cols == 2) throw ValueError("a two-class prediction has one column (the second class's probability)");
  const size_t k = cols == 1 ? 2 : cols;
  const size_t n = actual.size();
  check_same_length(predicted.rows(), n);
  const ClassEncoding enc = k == 2 && !labels ? two_class_encoding(actual) : encode_classes(actual, labels);
  // Without `labels` a two-class matrix is 2 x 2 whatever this fold holds.
  const size_t c = k == 2 && !labels ? std::max<size_t>(enc.num_classes(), 2) : enc.num_classes();
  std::vector<double> w;
  if (sample_weight) {
    w = sample_weight->to_doubles();
    check_same_length(w.size(), n);
  }
  std::vector<size_t> pred(n);
  for (size_t i = 0; i < n; ++i) {
    if (k == 2) {
      // A score equal to the threshold counts as the second class; a NaN score compares false and
      // falls to class 0.
      pred[i] = pc[i] >= threshold ? 1 : 0;
    } else {
      // Takes the column of the largest value, the first one on a tie. The first NaN wins over any
      // number: {0.2, NaN, 0.9} gives column 1.
      size_t best = 0;
      for (size_t j = 1; j < k; ++j) {
        const double b = pc[i * k + best], v = pc[i * k + j];
        if (std::isnan(b)) break;
        if (std::isnan(v) || v > b) best = j;
      }
      pred[i] = best;
    }
  }
  cm.matrix.assign(c, std::vector<double>(c, 0.0));
  for (size_t i = 0; i < n; ++i) {
    const size_t a = static_cast<size_t>(enc.codes[i]);
    // A predicted column past the known classes has no cell, so the bound check keeps the write
    // inside the matrix. Such a row is also absent from the totals below, which are summed from
    // the matrix.
    if (pred[i] < c) cm.matrix[a][pred[i]] += sample_weight ? w[i] : 1.0;
  }
  // Counts, or sums of whole-number (integer or Boolean) weights, are whole.
  cm.integral = sample_weight == nullptr || framekit::dtype_is_integer(sample_weight->dtype()) ||
                sample_weight->dtype() == framekit::DType::bool_;
  if (cm_labels) {
    if (cm_labels->size() != c)
      throw AssertionError(core::pyformat(kCmLabelCount, static_cast<std::int64_t>(c),
                                          static_cast<std::int64_t>(cm_labels->size())));
    cm.labels = *cm_labels;
  } else if (k == 2) {
    cm.labels = {"F", "T"};
    // The resize fits the two names to the class count: one class keeps only "F", and from the
    // third on the class position serves as the name.
    cm.labels.resize(c, "");
    for (size_t i = 2; i < c; ++i) cm.labels[i] = std::to_string(i);
  } else {
    for (size_t i = 0; i < c; ++i) cm.labels.push_back(std::to_string(i));
  }
  cm.row_counts.assign(c, 0.0);
  cm.col_counts.assign(c, 0.0);
  cm.miss_counts.assign(c, 0.0);
  for (size_t i = 0; i < c; ++i)
    for (size_t j = 0; j < c; ++j) {
      cm.row_counts[i] += cm.matrix[i][j];
      cm.col_counts[j] += cm.matrix[i][j];
    }
  // Misses are the part of a row off the diagonal: {5, 2} for class 0 gives 2.
  for (size_t i = 0; i < c; ++i) cm.miss_counts[i] = cm.row_counts[i] - cm.matrix[i][i];
  if (!stats || sample_weight) return {cm, std::nullopt};
  // The statistics are an extra: if building them throws, the error is logged and the finished
  // matrix is still returned.
  try {
    CurveTable t;
    std::vector<std::string> names = (cm_labels && k > 2) ? *cm_labels : enc.class_names();
    if (names.size() != c) {
      // A lone class of its own kind: the columns are the class codes.
      names.clear();
      for (size_t j = 0; j < c; ++j) names.push_back(std::to_string(j));
    }
    const std::vector<std::string> stat_names = confusion_stat_names();
    t.index.emplace_back(std::in_place_type<std::string>, kThresholdRow);
    for (const auto& s : stat_names) t.index.emplace_back(s);
    // With more than two classes the column of the largest value decides, not a threshold, so the
    // first row is marked as such and holds NaN. Two-class tables show the threshold used.
    t.argmax_row = k > 2;
    double total = 0;
    for (double x : cm.row_counts) total += x;
    for (size_t j = 0; j < c; ++j) {
      // The rest of the row are the misses of the class, the rest of its column the false alarms,
      // and what remains of the total is tn. For {{5, 2}, {1, 4}} class 0 has tp 5, fn 2, fp 1 and
      // tn 12 - 8 = 4.
      const double tp = cm.matrix[j][j], fn = cm.row_counts[j] - tp, fp = cm.col_counts[j] - tp;
      std::vector<double> v{k > 2 ? kConfusionNaN : threshold};
      const std::vector<double> s = class_stats(tp, fn, fp, total - tp - fn - fp);
      v.insert(v.end(), s.begin(), s.end());
      t.add_col(names[j], std::move(v));
    }
    return {cm, std::move(t)};
  } catch (const std::exception& e) {
    logging::loggererror(nullptr, core::pyformat(kCmStatsFailed, std::string(e.what())));
    return {cm, std::nullopt};
  }
}

RocData make_roc(const CurveTable& roc, double auc, double aucpr,
                 std::optional<ConfusionMatrixData> argmax_cm) {
  RocData out;
  out.argmax_cm = std::move(argmax_cm);
  // The counts are read row by row: a table with rows but without them is
  // refused even when it is too short for a record of its own.
  if (!roc.empty())
    for (const char* name : {"tp", "fp", "tn", "fn"}) static_cast<void>(roc.col(name));
  // A table this short is replaced by two fixed matrices for one positive and one negative case:
  // at threshold 1 both are predicted "F", at 0 both "T". The areas passed in are not stored on
  // this path.
  if (roc.rows() <= 2) {
    out.thresholds = {1, 0};
    out.thresholds_integral = true;
    auto fixed = [](std::vector<std::vector<double>> m, std::vector<double> rc, std::vector<double> cc,
                    std::vector<double> mc) {
      ConfusionMatrixData d{{"T", "F"},    std::move(m), std::move(rc), std::move(cc),
                            std::move(mc), true,         true};
      return d;
    };
    out.threshold_cms.push_back(fixed({{0, 0}, {1, 1}}, {0, 2}, {1, 1}, {0, 1}));
    out.threshold_cms.push_back(fixed({{1, 1}, {0, 0}}, {2, 0}, {1, 1}, {1, 0}));
    return out;
  }
  roc.check_columns();
  const auto &tp = roc.col("tp"), &fp = roc.col("fp"), &tn = roc.col("tn"), &fn = roc.col("fn");
  for (size_t i = 0; i < roc.rows(); ++i) {
    ConfusionMatrixData d;
    d.labels = {"T", "F"};
    // Rows are the predicted side and "T" comes first. With tp 3, fp 1, fn 2, tn 4 the rows sum to
    // 4 and 6, the columns to 5 and 5, and the misses are 1 and 2.
    d.matrix = {{tp[i], fp[i]}, {fn[i], tn[i]}};
    d.row_counts = {tp[i] + fp[i], fn[i] + tn[i]};
    d.col_counts = {tp[i] + fn[i], tn[i] + fp[i]};
    d.miss_counts = {fp[i], fn[i]};
    out.threshold_cms.push_back(std::move(d));
  }
  out.auc = auc;
  out.aucpr = aucpr;
  out.thresholds = roc.col("p");
  return out;
}

ConfusionMatrixData sum_argmax_cms(const std::vector<ConfusionMatrixData>& argmax_cms) {
  std::vector<const ConfusionMatrixData*> kept;
  for (const auto& cm : argmax_cms) {
    if (cm.matrix.empty()) continue;
    // The first matrix that is not empty sets the class count; those of another size are left out
    // without an error.
    if (!kept.empty() && cm.matrix.size() != kept.front()->matrix.size()) continue;
    kept.push_back(&cm);
  }
  if (kept.empty()) return {};
  if (kept.size() == 1) return *kept.front();
  const ConfusionMatrixData& first = *kept.front();
  const double n = static_cast<double>(kept.size());
  // Takes a pointer to a member, so one routine averages all three count lists. Each matrix weighs
  // the same, whatever its number of cases: miss counts 2 and 5 give 3.5.
  auto mean_list = [&](auto field) {
    std::vector<double> out((first.*field).size(), 0.0);
    for (const auto* cm : kept) {
      if ((cm->*field).size() != out.size()) throw ValueError("confusion matrices of different shapes");
      for (size_t i = 0; i < out.size(); ++i) out[i] += (cm->*field)[i];
    }
    for (double& x : out) x /= n;
    return out;
  };
  ConfusionMatrixData out;
  out.labels = first.labels;
  out.matrix.assign(first.matrix.size(), {});
  for (size_t r = 0; r < first.matrix.size(); ++r) {
    std::vector<double> row(first.matrix[r].size(), 0.0);
    for (const auto* cm : kept) {
      if (cm->matrix[r].size() != row.size()) throw ValueError("confusion matrices of different shapes");
      for (size_t j = 0; j < row.size(); ++j) row[j] += cm->matrix[r][j];
    }
    for (double& x : row) x /= n;
    out.matrix[r] = std::move(row);
  }
  out.row_counts = mean_list(&ConfusionMatrixData::row_counts);
  out.col_counts = mean_list(&ConfusionMatrixData::col_counts);
  out.miss_counts = mean_list(&ConfusionMatrixData::miss_counts);
  return out;
}

}  // namespace vennelcore::metrics
