/*
 * Checks that an individual's genes become a working feature union: with the factory installed,
 * the individual's pipeline comes out as a MyFeatureUnion, which then fits a filter gene and a
 * frequency gene on a four-row frame.
 */
#include "vennelcore/evolution/union/build.h"

#include <gtest/gtest.h>

#include "framekit/frame/frame.h"
#include "vennelcore/evolution/evolution_test_util.h"

namespace vennelcore::evolution {
namespace {

namespace union_build_test {

using namespace testing;  // NOLINT: the shared test helpers

using framekit::Column;
using framekit::Frame;

class UnionBuildTest : public EvolutionTest {};

TEST_F(UnionBuildTest, AnIndividualsPipelineRunsItsGenesInTheUnion) {
  set("use_dummy_pool_final_munging", Value(true));
  install_feature_union();
  const genes::GenePool pool = library_pool();
  IndividualPtr ind = make_individual(pool);
  ASSERT_TRUE(ind->genome.add(filter_gene("x1")));
  ASSERT_TRUE(ind->genome.add(frequent_gene("c1")));
  auto wrapper = ind->get_pipe_for_enc_y();
  // Emptied ahead of the ASSERTs below, since a failing ASSERT returns from the test at once and
  // would leave the factory set for later tests.
  set_union_factory({});
  auto u = std::dynamic_pointer_cast<MyFeatureUnion>(wrapper->pipe());
  ASSERT_TRUE(u);
  ASSERT_EQ(u->transformer_list().size(), 2u);
  EXPECT_EQ(u->output_features_to_drop_more(), ind->output_features_to_drop_more);
  const Frame X{{"x1", Column::from_vector(std::vector<double>{1, 2, 3, 4})},
                {"c1", Column::from_strings({"a", "b", "a", "a"})}};
  const Frame out = u->fit_transform(X, Column::from_vector(std::vector<double>{0, 1, 0, 1}), {});
  ASSERT_GE(out.ncols(), 2u);
  // The prefix is read from the list rather than written out: an action of "0" would give "0_x1".
  EXPECT_EQ(out.names()[0], u->transformer_list()[0].action + "_x1");
  EXPECT_EQ(out.nrows(), 4u);
}

}  // namespace union_build_test

}  // namespace
}  // namespace vennelcore::evolution
