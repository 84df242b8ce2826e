#pragma once
// A feature search of one iteration, for the driver tests that only need
// the phases around the search: it keeps no individuals, or hands on the
// given population with its first one as the best.

#include <memory>
#include <optional>
#include <utility>

#include "vennelcore/experiment/driver/hooks.h"

namespace vennelcore::experiment::testing {

class OneIterationSearch : public EvolutionSearch {
 public:
  OneIterationSearch() = default;
  OneIterationSearch(evolution::Population population, double best_score)
      : population_(std::move(population)), best_score_(best_score) {}

  std::optional<IterationRecord> next() override {
    if (done_) return std::nullopt;
    done_ = true;
    IterationRecord r;
    r.best_score = best_score_;
    r.best_score_sd = 0.01;
    r.state = std::make_shared<int>(0);
    if (!population_.empty()) {
      r.population = population_;
      r.best_id = 0;
    }
    return r;
  }

 private:
  evolution::Population population_;
  double best_score_ = 0.6;
  bool done_ = false;
};

}  // namespace vennelcore::experiment::testing
