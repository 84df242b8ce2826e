// The gene and feature limits from a memory estimate and the user's limits.
#include "vennelcore/evolution/search/gene_limits.h"

#include <gtest/gtest.h>

#include "evolution_test_util.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::evolution::testing {
namespace {

// The estimate hook outlives a test body, and the one installed below holds a reference to a table
// row that is gone once the loop ends. TearDown therefore takes it out before the base class
// clears its own state.
class GeneLimitsTest : public EvolutionTest {
 protected:
  void TearDown() override {
    set_xgboost_memory_estimate(nullptr);
    EvolutionTest::TearDown();
  }
};

TEST_F(GeneLimitsTest, LimitsTable) {
  // This must run before the first hook is installed, since without an estimate there is nothing
  // to derive limits from.
  EXPECT_THROW(set_ngene({}), NotImplementedError);
  struct Case {
    double est_max, est_min;
    std::int64_t ngenes_max, ngenes_min, nfeatures_max, nfeatures_min;  // settings, -1 unset
    GeneLimits want;
  };
  // With 5 features per gene, 500 features give 500 / 5 = 100 genes, while 4 give 0, raised to 1.
  // Minimums of 200 and 900 are cut to the maximums 100 and 500. A setting of 0 is a real limit,
  // unlike -1.
  for (const Case& c :
       {Case{500, 3, -1, -1, -1, -1, {1, 100, 3, 500}}, Case{4, 0, -1, -1, -1, -1, {1, 1, 1, 4}},
        Case{500, 3, -1, -1, 10, -1, {1, 100, 3, 10}}, Case{500, 3, -1, 200, -1, 900, {100, 100, 500, 500}},
        Case{500, 3, 0, -1, -1, -1, {0, 0, 3, 500}}}) {
    set_xgboost_memory_estimate([&c](const SetNgeneArgs&) {
      return XgbMemoryEstimate{
          .actual_total_mem = 1e9, .nfeatures_max = c.est_max, .nfeatures_min = c.est_min};
    });
    set("features_per_gene", Value(5));
    set("ngenes_max", Value(c.ngenes_max));
    set("ngenes_min", Value(c.ngenes_min));
    set("nfeatures_max", Value(c.nfeatures_max));
    set("nfeatures_min", Value(c.nfeatures_min));
    const GeneLimits l = set_ngene({});
    EXPECT_EQ(l.ngenes_min, c.want.ngenes_min) << c.est_max << " " << c.ngenes_max;
    EXPECT_EQ(l.ngenes_max, c.want.ngenes_max) << c.est_max << " " << c.ngenes_max;
    EXPECT_EQ(l.nfeatures_min, c.want.nfeatures_min) << c.est_max;
    EXPECT_EQ(l.nfeatures_max, c.want.nfeatures_max) << c.est_max;
  }
}

}  // namespace
}  // namespace vennelcore::evolution::testing
