#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/tuning/population.h"

namespace vennelcore::experiment {
namespace {

TEST(TuningPopulationSizes, FollowTheKnobsAndTheCallersPopulation) {
  struct Row {
    std::optional<std::int64_t> num_models;
    int accuracy;
    bool testing;
    std::size_t held;
    bool with_orig;
    std::int64_t random, defaults, total;
  };
  const Row rows[] = {
      {.num_models = 8, .accuracy = 7, .testing = false, .held = 0, .with_orig = false, .random = 8, .defaults = 16, .total = 24},
      {.num_models = 8, .accuracy = 5, .testing = false, .held = 0, .with_orig = false, .random = 8, .defaults = 8, .total = 16},
      {.num_models = 8, .accuracy = 3, .testing = false, .held = 0, .with_orig = false, .random = 8, .defaults = 1, .total = 9},
      {.num_models = 0, .accuracy = 7, .testing = false, .held = 0, .with_orig = false, .random = 1, .defaults = 1, .total = 2},
      {.num_models = 8, .accuracy = 7, .testing = false, .held = 3, .with_orig = true, .random = 5, .defaults = 16, .total = 22},
      {.num_models = 8, .accuracy = 7, .testing = false, .held = 9, .with_orig = false, .random = 0, .defaults = 16, .total = 16},
      {.num_models = std::nullopt, .accuracy = 7, .testing = true, .held = 0, .with_orig = true, .random = 2, .defaults = 0, .total = 3},
      {.num_models = std::nullopt, .accuracy = 7, .testing = true, .held = 1, .with_orig = false, .random = 1, .defaults = 0, .total = 1},
  };
  for (const auto& r : rows) {
    TuningPopulationArgs a{.parameter_tuning_num_models = r.num_models, .accuracy = r.accuracy, .testing = r.testing};
    a.population.resize(r.held);
    if (r.with_orig) a.best_individual_orig = std::make_shared<evolution::Individual>();
    const auto s = tuning_population_sizes(a);
    SCOPED_TRACE(::testing::Message() << "accuracy " << r.accuracy << " held " << r.held);
    EXPECT_EQ(s.size_touse_random, r.random);
    EXPECT_EQ(s.size_touse_defaults, r.defaults);
    EXPECT_EQ(s.size_touse, r.total);
    EXPECT_EQ(tuning_population_length(a), r.total);
    EXPECT_EQ(s.insert_default_individual, !r.testing);
  }
}

TEST(TuningPopulationSizes, NamesAMissingModelCount) {
  TuningPopulationArgs a{.accuracy = 7};
  try {
    (void)tuning_population_length(a);
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("parameter_tuning_num_models"), std::string::npos);
  }
}

}  // namespace
}  // namespace vennelcore::experiment
