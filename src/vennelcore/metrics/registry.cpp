/*
 * Keeps a compile-time table of scorers and answers questions about it: which entry a key or
 * function belongs to, which scorers suit a class count, whether a score is perfect and how a NaN
 * score ranks. Lookups are linear scans that hand out pointers or references into the table
 * itself, so callers own nothing and there is no mutable state to guard. The class count is read
 * the same way throughout: up to 1 means regression, exactly 2 binomial, above 2 multiclass. The
 * perfect-score test goes from function to entry and then takes its tolerance from the
 * configuration. The lookups do not depend on the catalogue check having run, since that check
 * only reads the table.
 */
#include "vennelcore/metrics/registry.h"

#include <cmath>
#include <limits>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/metrics/auc.h"
#include "vennelcore/metrics/gini.h"
#include "vennelcore/metrics/logloss.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/regression.h"
#include "vennelcore/metrics/threshold_metrics.h"

namespace vennelcore::metrics {

namespace {

// The two hints an entry's limit_type may hold. The catalogue check compares against these same
// constants, so a new hint has to be added there as well as here, or start-up fails on the entry
// that uses it.
constexpr std::string_view kRelBest = "RelBest";
constexpr std::string_view kCapPercentage = "CapPercentage";

// Catalogue order decides every list and table built from it.
constexpr std::array<ScorerEntry, 19> kScorers{{
    {.key = "GINI",
     .score_f = &def_gini,
     .maximize = true,
     .for_regression = true,
     .for_binomial = true,
     .for_multiclass = true,
     .limit_type = std::nullopt,
     .description =
         "(weighted) Gini Coefficient - common measure of inequality of a distribution, same as 2 * AUC - 1 for classification problems, but applies to regression problems too. Worst: -1, Best: 1",
     .perfect_score = 1,
     .takes_labels = true},
    {.key = "R2",
     .score_f = &def_r2,
     .maximize = true,
     .for_regression = true,
     .for_binomial = false,
     .for_multiclass = false,
     .limit_type = std::nullopt,
     .description =
         "Square of (weighted) Pearson Correlation - measure of the linear correlation between actual and predicted values. Worst: 0, Best: 1",
     .perfect_score = 1,
     .takes_labels = false},
    {.key = "MSE",
     .score_f = &def_mse,
     .maximize = false,
     .for_regression = true,
     .for_binomial = false,
     .for_multiclass = false,
     .limit_type = kRelBest,
     .description =
         "(weighted) Mean Squared Error - weighted average of the squares of the deviations (actual - predicted). Worst: inf, Best: 0",
     .perfect_score = 0,
     .takes_labels = false},
    {.key = "RMSE",
     .score_f = &def_rmse,
     .maximize = false,
     .for_regression = true,
     .for_binomial = false,
     .for_multiclass = false,
     .limit_type = kRelBest,
     .description =
         "(weighted) Root Mean Squared Error - square root of MSE, has same units as the target column. Worst: inf, Best: 0",
     .perfect_score = 0,
     .takes_labels = false},
    {.key = "RMSLE",
     .score_f = &def_rmsle,
     .maximize = false,
     .for_regression = true,
     .for_binomial = false,
     .for_multiclass = false,
     .limit_type = kRelBest,
     .description =
         "(weighted) Root Mean Squared Logarithmic Error - modified version of RMSE in logarithmic space, reduced penalty for large actual and predicted values. Worst: inf, Best: 0",
     .perfect_score = 0,
     .takes_labels = false},
    {.key = "RMSPE",
     .score_f = &def_rmspe,
     .maximize = false,
     .for_regression = true,
     .for_binomial = false,
     .for_multiclass = false,
     .limit_type = kCapPercentage,
     .description =
         "(weighted) Root Mean Square Percentage Error - modified version of RMSE with percentage errors, useful for forecasting problems. Worst: inf, Best: 0",
     .perfect_score = 0,
     .takes_labels = false},
    {.key = "MAE",
     .score_f = &def_mae,
     .maximize = false,
     .for_regression = true,
     .for_binomial = false,
     .for_multiclass = false,
     .limit_type = kRelBest,
     .description = "(weighted) Mean Absolute Error - more robust to outliers than RMSE. Worst: inf, Best: 0",
     .perfect_score = 0,
     .takes_labels = false},
    {.key = "MER",
     .score_f = &def_mer,
     .maximize = false,
     .for_regression = true,
     .for_binomial = false,
     .for_multiclass = false,
     .limit_type = kRelBest,
     .description =
         "(weighted) Median Error Rate (Median Absolute Percentage Error) - in percent, commonly used for (house) price prediction models, can be problematic for zero or near-zero actual values. Worst: inf, Best: 0",
     .perfect_score = 0,
     .takes_labels = false},
    {.key = "MAPE",
     .score_f = &def_mape,
     .maximize = false,
     .for_regression = true,
     .for_binomial = false,
     .for_multiclass = false,
     .limit_type = kCapPercentage,
     .description =
         "(weighted) Mean Absolute Percentage Error - in percent, same as MER but with Mean instead of Median, can be problematic for zero or near-zero actual values. Worst: inf, Best: 0",
     .perfect_score = 0,
     .takes_labels = false},
    {.key = "SMAPE",
     .score_f = &def_smape,
     .maximize = false,
     .for_regression = true,
     .for_binomial = false,
     .for_multiclass = false,
     .limit_type = kCapPercentage,
     .description =
         "(weighted) Symmetric Mean Absolute Percentage Error - in percent, alternative to MER/MAPE when there are zero or near-zero actual values, limits the max. contribution of those to 200%. Worst: inf, Best: 0",
     .perfect_score = 0,
     .takes_labels = false},
    {.key = "MCC",
     .score_f = &def_mcc,
     .maximize = true,
     .for_regression = false,
     .for_binomial = true,
     .for_multiclass = true,
     .limit_type = std::nullopt,
     .description =
         "(weighted) Matthews Correlation Coefficient - correlation of predicted and actual values, most informative single score as it takes all 4 confusion matrix elements into account, also known as phi coefficient. Worst: 0, Best: 1",
     .perfect_score = 1,
     .takes_labels = true},
    {.key = "F05",
     .score_f = &def_f05,
     .maximize = true,
     .for_regression = false,
     .for_binomial = true,
     .for_multiclass = true,
     .limit_type = std::nullopt,
     .description =
         "(weighted) F0.5 Score (Weighted Harmonic Average of Precision and Recall) - special case of F1, weighs recall lower than precision. Worst: 0, Best: 1",
     .perfect_score = 1,
     .takes_labels = true},
    {.key = "F1",
     .score_f = &def_f1,
     .maximize = true,
     .for_regression = false,
     .for_binomial = true,
     .for_multiclass = true,
     .limit_type = std::nullopt,
     .description =
         "(weighted) F1 Score (Harmonic Average of Precision and Recall) - 2*precision*recall/(precision+recall). Worst: 0, Best: 1",
     .perfect_score = 1,
     .takes_labels = true},
    {.key = "F2",
     .score_f = &def_f2,
     .maximize = true,
     .for_regression = false,
     .for_binomial = true,
     .for_multiclass = true,
     .limit_type = std::nullopt,
     .description =
         "(weighted) F2 Score (Weighted Harmonic Average of Precision and Recall) - special case of F1, weights recall higher than precision. Worst: 0, Best: 1",
     .perfect_score = 1,
     .takes_labels = true},
    {.key = "ACCURACY",
     .score_f = &def_accuracy,
     .maximize = true,
     .for_regression = false,
     .for_binomial = true,
     .for_multiclass = true,
     .limit_type = std::nullopt,
     .description =
         "(weighted) Classification Accuracy - fraction of correctly classified observations using the optimal probability threshold. Worst: 0, Best: 1",
     .perfect_score = 1,
     .takes_labels = true},
    {.key = "LOGLOSS",
     .score_f = &def_logloss,
     .maximize = false,
     .for_regression = false,
     .for_binomial = true,
     .for_multiclass = true,
     .limit_type = std::nullopt,
     .description =
         "(weighted) Logarithmic Loss - logistic loss or cross-entropy loss, the negative log-likelihood of the true labels given the predictions. Worst: 34.54, Best: 0",
     .perfect_score = 0,
     .takes_labels = true},
    {.key = "AUC",
     .score_f = &def_auc,
     .maximize = true,
     .for_regression = false,
     .for_binomial = true,
     .for_multiclass = true,
     .limit_type = std::nullopt,
     .description =
         "(weighted) Area under the Receiver Operating Characteristic Curve (true positive rate on X-axis and false positive rate on Y-axis) - each point along the curve corresponds to a threshold and defines a confusion matrix. For multi-class problems, this score is computed by micro-averaging the ROC curves for each class - Use MACROAUC if you prefer the macro average. The area under the curve is a constant. Worst: 0.5, Best: 1",
     .perfect_score = 1,
     .takes_labels = true},
    {.key = "AUCPR",
     .score_f = &def_aucpr,
     .maximize = true,
     .for_regression = false,
     .for_binomial = true,
     .for_multiclass = true,
     .limit_type = std::nullopt,
     .description =
         "(weighted) Area under the Precision-Recall Curve - related to AUC but can be more useful for highly imbalanced problems. Can be difficult to compute correct value as interpolation between points is not permitted. Worst: 0, Best: 1",
     .perfect_score = 1,
     .takes_labels = true},
    {.key = "MACROAUC",
     .score_f = &def_macroauc,
     .maximize = true,
     .for_regression = false,
     .for_binomial = false,
     .for_multiclass = true,
     .limit_type = std::nullopt,
     .description =
         "(weighted) Macro Average of Areas under the Receiver Operating Characteristic Curves (one per class). The area under the curve is a constant. Worst: 0.5, Best: 1",
     .perfect_score = 1,
     .takes_labels = true},
}};

}  // namespace

// The span views an array with static storage, so it, the entries and their string views stay
// valid for the whole run and can be kept without copying.
std::span<const ScorerEntry> available_scorers() {
  return kScorers;
}

// Shared by has_scorer and scorer_entry, which differ only in how they treat a miss. The match is
// exact and case-sensitive: "AUC" is found, "auc" gives nullptr.
static const ScorerEntry* find_key(std::string_view key) {
  for (const ScorerEntry& e : kScorers)
    if (e.key == key) return &e;
  return nullptr;
}

bool has_scorer(std::string_view key) {
  return find_key(key) != nullptr;
}

const ScorerEntry& scorer_entry(std::string_view key) {
  // The reference points into the static table, not at a temporary, so it may outlive this call.
  if (const ScorerEntry* e = find_key(key)) return *e;
  throw KeyError(std::string(key));
}

// The first entry holding the function wins. Two entries sharing one function would both resolve
// to the earlier one here, and is_perfect_score would then use that entry's perfect value, so give
// each entry its own function.
const ScorerEntry* find_scorer(ScorerFn score_f) {
  for (const ScorerEntry& e : kScorers)
    if (e.score_f == score_f) return &e;
  return nullptr;
}

// The returned texts are keys of the table written out again as literals; renaming LOGLOSS, AUC or
// RMSE there means changing them here too, because the catalogue check does not compare them.
std::optional<std::string> get_default_scorer(double num_classes, std::optional<double> fraction) {
  if (num_classes > 2) return "LOGLOSS";
  if (num_classes == 2) {
    // Strong imbalance in either direction selects LOGLOSS, bounds included: a fraction of 0.95 or
    // 0.05 gives LOGLOSS, 0.5 gives AUC. An absent fraction gives AUC, and so does NaN, since both
    // comparisons are then false.
    if (fraction && (*fraction >= 0.9 || *fraction <= 0.1)) return "LOGLOSS";
    return "AUC";
  }
  // Zero and negative counts land here too and are treated as regression. What falls through is a
  // count such as 1.5, or NaN, for which all three tests are false.
  if (num_classes <= 1) return "RMSE";
  return std::nullopt;
}

std::optional<std::vector<std::string>> get_all_scorers(double num_classes) {
  // Points at the ScorerEntry flag to filter on, so one loop serves all three problem types. It
  // starts uninitialised; each branch below must either set it or return before the loop reads it.
  bool ScorerEntry::*flag;
  if (num_classes <= 1)
    flag = &ScorerEntry::for_regression;
  else if (num_classes == 2)
    flag = &ScorerEntry::for_binomial;
  else if (num_classes > 2)
    flag = &ScorerEntry::for_multiclass;
  else
    return std::nullopt;
  // With the present table this collects 10 keys for regression, 9 for binomial and 10 for
  // multiclass; the last two lists differ only by MACROAUC, and GINI is in all three.
  std::vector<std::string> keys;
  for (const ScorerEntry& e : kScorers)
    if (e.*flag) keys.emplace_back(e.key);
  return keys;
}

bool is_perfect_score(const logging::LoggerArg& logger, ScorerFn score_f, double score) {
  const ScorerEntry* e = find_scorer(score_f);
  // Thrown before anything is logged or the setting is read, so an unknown function leaves no
  // debug line behind.
  if (!e) throw IndexError("list index out of range");
  // The perfect value goes into the message as an integer, while the score beside it stays a
  // float.
  const Value perfect(static_cast<std::int64_t>(e->perfect_score));
  logging::loggerdebug(logger, core::pyformat(kPerfectLog, Value(score), perfect));
  const double atol = config::config().get_double("abs_tol_for_perfect_score");
  const double p = e->perfect_score;
  // Same form as NumPy's isclose: absolute tolerance plus a relative part scaled by the perfect
  // value. With a setting of 0.001 and a perfect value of 1 the limit is 0.00101, so 0.9995 passes
  // and 0.998 does not; with a perfect value of 0 the relative part vanishes and the setting alone
  // decides. The distance is two-sided, so a score slightly above 1 also passes. A NaN score
  // compares false and is never perfect.
  return std::fabs(score - p) <= atol + 1e-05 * std::fabs(p);
}

// An infinity loses to every finite score in the entry's direction, so no finite result, however
// bad, ranks below a broken one.
double worst_score(const ScorerEntry& entry) {
  return entry.maximize ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

double score_or_worst(const ScorerEntry& entry, double score) {
  // Only NaN is replaced: a NaN AUC becomes -inf and a NaN RMSE +inf, while scores that are
  // already infinite pass through unchanged.
  return std::isnan(score) ? worst_score(entry) : score;
}

// Stops at the first faulty entry, in catalogue order, so later faults show up only once that one
// is corrected.
void check_scorer_catalogue() {
  std::set<std::string_view> keys;
  for (const ScorerEntry& e : kScorers) {
    // insert() reports false for a key already seen, so of two entries with the same key the later
    // one is named. An entry must also have a function, a description and at least one problem
    // type, since without a type get_all_scorers would never offer it.
    const bool ok = keys.insert(e.key).second && e.score_f &&
                    (e.perfect_score == 0 || e.perfect_score == 1) &&
                    (!e.limit_type || *e.limit_type == kRelBest || *e.limit_type == kCapPercentage) &&
                    (e.for_regression || e.for_binomial || e.for_multiclass) && !e.description.empty();
    if (!ok) throw AssertionError("faulty scorer catalogue entry " + std::string(e.key));
  }
}

}  // namespace vennelcore::metrics
