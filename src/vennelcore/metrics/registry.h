#pragma once
// The scorer catalogue `available_scorers`: one ordered table of 19 entries,
// the only place other modules find a scorer. Entries are looked up by key
// or, for the perfect-score test, by function identity.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/scorer.h"

namespace vennelcore::metrics {

struct ScorerEntry {
  std::string_view key;
  ScorerFn score_f;
  bool maximize;
  bool for_regression;
  bool for_binomial;
  bool for_multiclass;
  std::optional<std::string_view> limit_type;  // "RelBest", "CapPercentage" or none
  std::string_view description;
  int perfect_score;  // 0 or 1
  bool takes_labels;
};

// The entries in catalogue order.
std::span<const ScorerEntry> available_scorers();
// Entry by key; KeyError for an unknown key.
const ScorerEntry& scorer_entry(std::string_view key);
bool has_scorer(std::string_view key);
// Entry whose function is `score_f`; nullptr when none.
const ScorerEntry* find_scorer(ScorerFn score_f);

// "LOGLOSS", "AUC" or "RMSE"; none for a class count between 1 and 2 or NaN
// (which callers must not look up).
std::optional<std::string> get_default_scorer(double num_classes,
                                              std::optional<double> target_class_fraction);
// Keys offered for the class count, in catalogue order; none as above.
std::optional<std::vector<std::string>> get_all_scorers(double num_classes);

// Whether `score` has reached the perfect value of the entry whose function
// is `score_f` (tolerance: the setting `abs_tol_for_perfect_score`, plus
// 1e-05 of the perfect value). IndexError for a function of no entry.
bool is_perfect_score(const logging::LoggerArg& logger, ScorerFn score_f, double score);

// A NaN score ranks as the worst value of the entry's direction: -inf when
// higher is better, +inf when lower is. A broken model must never look
// perfect, and storing NaN as 0 would make it so for error scorers.
double worst_score(const ScorerEntry& entry);
double score_or_worst(const ScorerEntry& entry, double score);

// Checks the catalogue (unique keys, perfect values 0 or 1, known hints);
// called once by start-up. AssertionError naming the faulty entry.
void check_scorer_catalogue();

}  // namespace vennelcore::metrics
