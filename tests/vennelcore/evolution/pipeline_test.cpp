// The feature pipeline an individual builds from its genome, through the
// default union and through an installed one, and its gene table.
#include <gtest/gtest.h>

#include "vennelcore/evolution/union/build.h"

#include "evolution_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/individual/drop_lists.h"

namespace vennelcore::evolution::testing {
namespace {

// A drop list entry in the gene's own list, which the table must not copy.
void append_drop(Individual& ind) {
  append_to_gene_drop_list(ind.genome[0], "0_x");
}

// These tests see the plain in-process union; the test program itself
// installs the feature union executor, which is put back afterwards.
class PipelineTest : public EvolutionTest {
 protected:
  void SetUp() override {
    EvolutionTest::SetUp();
    set_union_factory(nullptr);
  }
  void TearDown() override {
    set_union_factory([](UnionBuild b) -> std::shared_ptr<transformers::FeatureUnion> {
      return make_feature_union(std::move(b));
    });
    EvolutionTest::TearDown();
  }
};

TEST_F(PipelineTest, PipesAreBuiltFromTheActiveGenesUnderTheirIds) {
  const genes::GenePool pool = library_pool();
  IndividualPtr ind = make_individual(pool);
  ind->target = "y";
  for (const char* c : {"x1", "x2", "x3"}) ind->genome.add(filter_gene(c));
  ind->genome[1].toggle_active(false);
  ind->output_features_to_drop_more->push_back("0_gone");
  const auto pipe = ind->get_pipe_for_orig_y(77);
  auto seq = std::dynamic_pointer_cast<transformers::SequentialFeatureUnion>(pipe->pipe());
  ASSERT_TRUE(seq);
  std::vector<std::string> ids;
  for (const auto& e : seq->transformer_list()) ids.push_back(e.gene_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(pipe->seed(), 77);
  EXPECT_EQ(pipe->input_feature_names(), (std::vector<std::string>{"c1", "c2", "x1", "x2", "x3"}));
  EXPECT_EQ(pipe->output_features_to_drop_more(), (std::vector<std::string>{"0_gone"}));
  EXPECT_EQ(ind->get_pipe_for_enc_y()->seed(), 1234);

  // An installed union receives the entries, flags, seed and the drop list itself.
  UnionBuild seen;
  set_union_factory([&seen](UnionBuild b) {
    seen = b;
    std::vector<transformers::UnionEntry> entries;
    for (const auto& e : b.entries) entries.push_back({.gene_id = e.name, .transformer = e.transformer});
    return std::make_shared<transformers::SequentialFeatureUnion>(std::move(entries), "y");
  });
  ind->get_pipe_for_enc_y(5);
  ASSERT_EQ(seen.entries.size(), 2u);
  EXPECT_EQ(seen.entries[1].name, "2");
  EXPECT_EQ(seen.entries[1].key, ind->genome[2].key());
  EXPECT_EQ(seen.text_type_list, (std::vector<bool>{false, false}));
  EXPECT_EQ(seen.seed, 5);
  EXPECT_EQ(seen.output_features_to_drop_more, ind->output_features_to_drop_more);
}

TEST_F(PipelineTest, GeneTableTakesGainsFromTheImportanceOrFallsBack) {
  const genes::GenePool pool = library_pool();
  IndividualPtr ind = make_individual(pool);
  ind->genome.add(filter_gene("x1"));
  ind->genome.add(filter_gene("x2"));
  append_drop(*ind);
  GenesTable fallback = ind->get_genes_tbl();
  EXPECT_TRUE(fallback.fallback);
  ASSERT_EQ(fallback.rows.size(), 2u);
  EXPECT_EQ(fallback.rows[1].geneid, 1);
  EXPECT_EQ(fallback.rows[1].gain, 1.0);
  EXPECT_TRUE(fallback.rows[0].params.at(Value("output_features_to_drop")).as_list().empty());
  auto imp = importance_of({{1, "a", 0.5}, {1, "b", 1.5}, {1, "c", 2.0}, {-1, "d", 3.0}});
  imp->longs.push_back({.LInteraction = "1_e",
                        .LLevel = 1,
                        .LGain = 0.1,
                        .LUnnormalizedGain = std::nan(""),
                        .geneid = 1,
                        .FeatInteraction = {"e"}});
  ind->set_importance(imp);
  const GenesTable t = ind->get_genes_tbl();
  EXPECT_FALSE(t.fallback);
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].name, ind->genome[1].key());
  EXPECT_DOUBLE_EQ(t.rows[0].gain, 4.0);
  EXPECT_FALSE(t.rows[0].geneid.has_value());
  EXPECT_EQ(t.rows[0].label, 0);
}

}  // namespace
}  // namespace vennelcore::evolution::testing
