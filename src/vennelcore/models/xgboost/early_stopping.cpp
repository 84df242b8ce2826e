/*
 * Reads the library's evaluation text into scores, collects them by set and metric over the
 * rounds, and decides when training has stopped improving. In each round the parsed scores go to
 * EvalHistory::add first, and EarlyStopping::update then judges the newest score of the last
 * metric. update therefore needs a history with at least one score, because it takes the back of
 * each list without a check.
 */
#include "vennelcore/models/xgboost/early_stopping.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/messages.h"

namespace vennelcore::models {

std::vector<EvalScore> parse_eval_line(std::string_view line) {
  std::vector<EvalScore> out;
  size_t pos = 0;
  bool first = true;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\n')) ++pos;
    size_t end = pos;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\n') ++end;
    if (end == pos) break;
    const std::string_view token = line.substr(pos, end - pos);
    pos = end;
    if (first) {  // the round, "[3]"
      first = false;
      continue;
    }
    // The last colon and the first dash are the cuts: "validation_0-ndcg@5-:0.7" gives set
    // "validation_0", metric "ndcg@5-" and value 0.7. A set name containing a dash would be cut
    // too early.
    const size_t colon = token.rfind(':');
    const std::string_view name = token.substr(0, colon);
    const size_t dash = name.find('-');
    if (colon == std::string_view::npos || dash == std::string_view::npos) {
      throw XGBoostError(fmt::format(fmt::runtime(messages::kBadEvalLine), line));
    }
    // strtod needs a terminated string, which a view into the line is not. It also reads "nan" as
    // NaN.
    const std::string value(token.substr(colon + 1));
    out.push_back({.data = std::string(name.substr(0, dash)),
                   .metric = std::string(name.substr(dash + 1)),
                   .value = std::strtod(value.c_str(), nullptr)});
  }
  return out;
}

std::string format_eval_line(std::int64_t round, const std::vector<EvalScore>& scores) {
  std::string out = fmt::format("[{}]", round);
  for (const auto& s : scores) out += fmt::format("\t{}-{}:{:.5f}", s.data, s.metric, s.value);
  return out;
}

bool is_auc_metric(std::string_view metric) {
  return metric == "auc" || metric == "aucpr" || metric.starts_with("auc@") || metric.starts_with("aucpr@");
}

bool is_maximised_metric(std::string_view metric) {
  // Has to come before the prefix loop, where "mape" would match "map".
  if (metric == "mape") return false;
  for (std::string_view prefix : {"auc", "aucpr", "map", "ndcg", "auc@", "aucpr@", "map@", "ndcg@"}) {
    if (metric.starts_with(prefix)) return true;
  }
  return false;
}

void EvalHistory::add(const std::vector<EvalScore>& scores) {
  for (const auto& s : scores) {
    // A linear search over vectors keeps sets and metrics in the order they first appeared, which
    // last_metric relies on; a sorted map would change which metric controls stopping.
    auto set = std::find_if(sets_.begin(), sets_.end(), [&](const auto& e) { return e.first == s.data; });
    if (set == sets_.end()) {
      sets_.push_back({s.data, {}});
      // push_back may move the elements, so the iterator is taken anew.
      set = sets_.end() - 1;
    }
    auto& metrics = set->second;
    auto m = std::find_if(metrics.begin(), metrics.end(), [&](const auto& e) { return e.first == s.metric; });
    if (m == metrics.end()) {
      metrics.push_back({s.metric, {}});
      m = metrics.end() - 1;
    }
    m->second.push_back(s.value);
  }
  ++rounds_;
}

core::Value EvalHistory::to_value() const {
  core::Value out = core::Value::dict();
  for (const auto& [set, metrics] : sets_) {
    core::Value per = core::Value::dict();
    for (const auto& [name, values] : metrics) {
      core::Value list = core::Value::list();
      for (double v : values) list.append(core::Value(v));
      per.set(core::Value(name), list);
    }
    out.set(core::Value(set), per);
  }
  return out;
}

// Example with rounds_ 2, min_delta_ 0.01 and a minimised metric: 0.50 becomes the best; 0.495 is
// not below 0.49, so the count is 1; 0.48 is, so it becomes the best and the count returns to 0;
// 0.48 and 0.475 are not below 0.47, so the count reaches 2 and the result is true.
bool EarlyStopping::update(const EvalHistory& history, std::int64_t epoch) {
  const auto& [metric, scores] = history.last_metric();
  const double score = scores.back();
  if (!maximize_) maximize_ = is_maximised_metric(metric);
  if (!best_iteration_) {
    current_rounds_ = 0;
    best_score_ = score;
    best_iteration_ = epoch;
  } else {
    // A NaN score never improves, as in the library's own rule.
    const bool improved = *maximize_ ? score - min_delta_ > best_score_ : best_score_ - min_delta_ > score;
    if (improved) {
      best_score_ = score;
      best_iteration_ = epoch;
      current_rounds_ = 0;
    } else {
      ++current_rounds_;
    }
  }
  // With rounds_ at 0 this holds on the first call, so callers should ask only when the stopping
  // count is positive.
  return current_rounds_ >= rounds_;
}

}  // namespace vennelcore::models
