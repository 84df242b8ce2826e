#pragma once
// Explainer diagnostic data for profiling and debugging: how often an
// explainer called the predict method of the model under interpretation, as
// a total since the explainer was made and as one count per explanation run
// (at most SCORER_HISTORY_LIMIT runs, the oldest dropped first).
#include <cstdint>
#include <vector>

namespace lumex::explanation {

class ExplainerDiagnostics {
 public:
  static constexpr std::int64_t SCORER_HISTORY_LIMIT = 50;

  std::int64_t total_scorer_calls() const { return total_scorer_; }
  // The history itself, oldest run first.
  std::vector<std::int64_t>& scorer_calls_history() { return scorer_history_; }
  const std::vector<std::int64_t>& scorer_calls_history() const { return scorer_history_; }
  std::int64_t scorer_history_offset() const { return scorer_history_offset_; }

  // Opens the slot of a new run; the first slot serves the first run while
  // nothing has been counted in it.
  void add_scorer_calls_slot();
  void add_scorer_calls(std::int64_t count = 1);

 private:
  std::int64_t total_scorer_ = 0;
  std::vector<std::int64_t> scorer_history_{0};
  std::int64_t scorer_history_offset_ = 0;
};

}  // namespace lumex::explanation
