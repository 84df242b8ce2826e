#pragma once
// The evaluation history of a fit and the early-stopping rule, as the
// library's own training loop keeps them: scores per evaluation set and
// metric in the order the library reports them; stopping watches the last
// metric of the last set, maximising for the AUC, MAP and NDCG families.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::models {

struct EvalScore {
  std::string data;    // "validation_0"
  std::string metric;  // "logloss"
  double value = 0;
};

// "[3]\tvalidation_0-logloss:0.5\tvalidation_0-auc:0.9" -> its scores.
std::vector<EvalScore> parse_eval_line(std::string_view line);
// "[3]\tvalidation_0-logloss:0.50000..." (five decimals), as printed per round.
std::string format_eval_line(std::int64_t round, const std::vector<EvalScore>& scores);
// "auc", "aucpr" and their "@" forms.
bool is_auc_metric(std::string_view metric);
// Metrics that improve upward ("auc", "aucpr", "map", "ndcg" and "@" forms; not "mape").
bool is_maximised_metric(std::string_view metric);

class EvalHistory {
 public:
  void add(const std::vector<EvalScore>& scores);
  // Rounds recorded.
  std::int64_t rounds() const { return rounds_; }
  bool empty() const { return sets_.empty(); }
  // The last set's name and its last metric's name and scores.
  const std::string& last_set() const { return sets_.back().first; }
  const std::pair<std::string, std::vector<double>>& last_metric() const {
    return sets_.back().second.back();
  }
  // {"validation_0": {"logloss": [..], ...}, ...}
  core::Value to_value() const;

 private:
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::vector<double>>>>> sets_;
  std::int64_t rounds_ = 0;
};

class EarlyStopping {
 public:
  explicit EarlyStopping(std::int64_t rounds, double min_delta = 0.0)
      : rounds_(rounds), min_delta_(min_delta) {}
  // After round `epoch` was added to `history`: true when training should stop.
  bool update(const EvalHistory& history, std::int64_t epoch);
  std::optional<std::int64_t> best_iteration() const { return best_iteration_; }
  double best_score() const { return best_score_; }

 private:
  std::int64_t rounds_;
  double min_delta_;
  std::optional<bool> maximize_;
  std::int64_t current_rounds_ = 0;
  std::optional<std::int64_t> best_iteration_;
  double best_score_ = 0;
};

}  // namespace vennelcore::models
