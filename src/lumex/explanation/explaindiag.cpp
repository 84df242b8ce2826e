#include "lumex/explanation/explaindiag.h"

namespace lumex::explanation {

void ExplainerDiagnostics::add_scorer_calls_slot() {
  if (scorer_history_offset_ < SCORER_HISTORY_LIMIT - 1) {
    if (scorer_history_offset_ == 0 && scorer_history_.front() == 0) return;
    ++scorer_history_offset_;
    scorer_history_.push_back(0);
  } else {
    scorer_history_.erase(scorer_history_.begin());
    scorer_history_.push_back(0);
  }
}

void ExplainerDiagnostics::add_scorer_calls(std::int64_t count) {
  total_scorer_ += count;
  scorer_history_[static_cast<std::size_t>(scorer_history_offset_)] += count;
}

}  // namespace lumex::explanation
