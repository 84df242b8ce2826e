#pragma once
// A feature search of one iteration that keeps no individuals, for the
// driver tests that only need the phases around the search.

#include <memory>
#include <optional>

#include "vennelcore/experiment/driver/hooks.h"

namespace vennelcore::experiment::testing {

class OneIterationSearch : public EvolutionSearch {
 public:
  std::optional<IterationRecord> next() override {
    if (done_) return std::nullopt;
    done_ = true;
    IterationRecord r;
    r.best_score = 0.6;
    r.best_score_sd = 0.01;
    r.state = std::make_shared<int>(0);
    return r;
  }

 private:
  bool done_ = false;
};

}  // namespace vennelcore::experiment::testing
