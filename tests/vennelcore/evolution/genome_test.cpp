// The genome: admission under the knob, booster and duplicate tests, ids,
// walks, equality, and flipping, perturbing and pruning genes.
#include "vennelcore/evolution/individual/genome.h"

#include <gtest/gtest.h>

#include "evolution_test_util.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::evolution::testing {
namespace {

class GenomeTest : public EvolutionTest {};

TEST_F(GenomeTest, NewGenomeIsEmptyAndEqualToAnother) {
  Genome g;
  EXPECT_EQ(g.size(), 0u);
  EXPECT_EQ(g.len_active(), 0u);
  EXPECT_TRUE(g.get_stats().as_dict().empty());
  EXPECT_TRUE(g == Genome());
  EXPECT_EQ(g.repr(), "Genome({})");
}

TEST_F(GenomeTest, AdmissionNumbersGenesAndRecordsSources) {
  Genome g;
  EXPECT_TRUE(g.add(filter_gene("x1"), "DEF"));
  EXPECT_TRUE(g.add(frequent_gene("c1")));
  EXPECT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].index(), 0);
  EXPECT_EQ(g[1].index(), 1);
  EXPECT_EQ(g.genes_sources().at(0), "DEF");
  EXPECT_EQ(g.genes_sources().at(1), "");
  EXPECT_THROW(g[5], KeyError);
  // A gene that already carries an id is refused, and nothing changes.
  GenePtr numbered = filter_gene("x2");
  numbered->set_index(9);
  EXPECT_EQ(message_of<Exception>([&] { g.add(numbered); }), "Cannot modify existing index of a gene");
  EXPECT_EQ(g.gene_counter(), 2);
}

TEST_F(GenomeTest, DuplicateTestComparesKeysWithoutSeedsAndDropLists) {
  Genome g;
  ASSERT_TRUE(g.add(frequent_gene("c1", false, 1)));
  // Only the random state differs: a repeat.
  GenePtr same = frequent_gene("c1", false, 99);
  EXPECT_FALSE(g.add(same));
  EXPECT_EQ(same->index(), -1);
  EXPECT_EQ(g.gene_counter(), 1);
  // Another parameter differs: admitted, under the id the refused one would have had.
  GenePtr other = frequent_gene("c1", true, 1);
  EXPECT_TRUE(g.add(other));
  EXPECT_EQ(other->index(), 1);
  // Without the test both copies go in, under consecutive ids.
  EXPECT_TRUE(g.add(frequent_gene("c1", false, 1), "", false));
  EXPECT_EQ(g.size(), 3u);
}

TEST_F(GenomeTest, UniqueKindsRepeatOnEqualColumnsWhateverTheirParameters) {
  Genome g;
  ASSERT_TRUE(g.add(text_gene("t1", 100)));
  GenePtr other = text_gene("t1", 5000);
  ASSERT_NE(other->key_no_random_state_or_output_features_to_drop(),
            g[0].key_no_random_state_or_output_features_to_drop());
  EXPECT_FALSE(g.add(other));
  EXPECT_TRUE(g.add(text_gene("t2", 5000)));
}

TEST_F(GenomeTest, KnobTestRunsOnlyWithAnInterpretability) {
  const auto& flags = filter_gene("x1")->gene_class().transformer_info().flags;
  struct Case {
    std::optional<int> interpretability;
    std::optional<std::string> booster;
    bool admitted;
    bool absent_booster_allowed = true;
  };
  const int top = flags.interpretability;
  const int bottom = flags.interpretability_min;
  for (const Case& c :
       {Case{std::nullopt, std::string("not-a-booster"), true}, Case{top, std::nullopt, true},
        Case{top + 1, std::nullopt, false}, Case{bottom, std::string("gbtree"), bottom >= 0},
        Case{top, std::string("not-a-booster"), false}, Case{top, std::nullopt, false, false},
        Case{std::nullopt, std::nullopt, true, false}, Case{top, std::string("gbtree"), true, false}}) {
    Genome g;
    EXPECT_EQ(g.add(filter_gene("x1"), "",
                    {.interpretability = c.interpretability,
                     .booster = c.booster,
                     .absent_booster_allowed = c.absent_booster_allowed}),
              c.admitted)
        << c.interpretability.value_or(-1) << c.booster.value_or("none") << c.absent_booster_allowed;
  }
}

TEST_F(GenomeTest, InactiveGenesCountInSizeButNotInTheActiveWalk) {
  Genome g;
  g.add(filter_gene("x1"));
  g.add(filter_gene("x2"));
  g.add(filter_gene("x3"));
  g[1].toggle_active(false);
  EXPECT_EQ(g.size(), 3u);
  EXPECT_EQ(g.len_active(), 2u);
  std::vector<std::int64_t> seen;
  for (const GenePtr& gene : g.iter_active()) {
    seen.push_back(gene->index());
    if (gene->index() == 0) g[2].toggle_active(false);  // switched off before the walk reaches it
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(g.get_stats().as_dict().size(), 1u);
  EXPECT_EQ(g.get_stats().get(Value(0)).get(Value("gene_name")).as_string(), "FilterGene");
}

TEST_F(GenomeTest, EqualityFollowsIdsAndKeysNotFlags) {
  Genome a, b, c;
  a.add(filter_gene("x1"));
  b.add(filter_gene("x1"), "DEF");
  b[0].toggle_active(false);
  EXPECT_TRUE(a == b);
  c.add(filter_gene("x2"), "", false);
  c.genes().erase(0);
  c.add(filter_gene("x1"));  // same gene under id 1
  EXPECT_FALSE(a == c);
}

TEST_F(GenomeTest, FlipNeverLeavesTheGenomeWithoutAnActiveGene) {
  Genome g;
  g.add(filter_gene("x1"));
  core::RandomState rnd(3), replay(3);
  EXPECT_TRUE(g.mutate("flip", rnd));
  EXPECT_TRUE(g[0].active());
  // One draw over the sorted ids, whatever the action.
  replay.choice_one(std::int64_t{1});
  EXPECT_EQ(rnd.get_state(), replay.get_state());
  EXPECT_EQ(message_of<IllegalArgumentError>([&] { g.mutate("add", rnd); }), "Unknown action: add");
  replay.choice_one(std::int64_t{1});
  EXPECT_EQ(rnd.get_state(), replay.get_state());
  // All inactive: the drawn gene comes back on.
  g[0].toggle_active(false);
  g.mutate("flip", rnd);
  EXPECT_TRUE(g[0].active());
  Genome empty;
  EXPECT_THROW(empty.mutate("flip", rnd), ValueError);
}

TEST_F(GenomeTest, DrawnGeneDoesNotDependOnAdmissionOrder) {
  Genome a, b;
  for (const char* c : {"x1", "x2", "x3"}) a.add(filter_gene(c));
  // The same ids in another map order.
  b.add(filter_gene("x1"));
  b.add(filter_gene("x2"));
  b.add(filter_gene("x3"));
  GenePtr g0 = b.genes().at(0);
  b.genes().erase(0);
  b.genes().set(0, g0);
  core::RandomState r1(11), r2(11);
  a.mutate("flip", r1);
  b.mutate("flip", r2);
  for (std::int64_t id = 0; id < 3; ++id) EXPECT_EQ(a[id].active(), b[id].active()) << id;
}

TEST_F(GenomeTest, PerturbOfAnInactiveGeneOnlyCounts) {
  Genome g;
  g.add(frequent_gene("c1"));
  g[0].toggle_active(false);
  const std::string key = g[0].key();
  core::RandomState rnd(1);
  g.mutate("perturb", rnd);
  EXPECT_EQ(g[0].count_perturb(), 1);
  EXPECT_EQ(g[0].key(), key);
}

TEST_F(GenomeTest, PruneMovesTheGeneItselfOrPerturbsWhileItMay) {
  Genome g;
  g.add(filter_gene("x1"));
  GenePtr text = text_gene("t1");
  g.add(text);
  core::RandomState rnd(5);
  EXPECT_FALSE(g.prune({7, 8}, rnd));
  const GenePtr first = g.genes().at(0);
  EXPECT_TRUE(g.prune({0}, rnd));
  EXPECT_EQ(g.dead_genes().at(0), first);
  EXPECT_FALSE(g.genes().contains(0));
  // TextGene may be perturbed four times in place of being pruned.
  const int maxp = text->gene_class().maxperturb;
  ASSERT_GT(maxp, 0);
  for (int i = 0; i < maxp; ++i) EXPECT_FALSE(g.prune({1}, rnd));
  EXPECT_EQ(text->count_perturb(), maxp);
  EXPECT_TRUE(g.prune({1}, rnd));
  // Pruned genes can come back under a new id.
  EXPECT_TRUE(g.add(filter_gene("x1")));
  EXPECT_EQ(g.genes().keys(), (std::vector<std::int64_t>{2}));
}

TEST_F(GenomeTest, PruneByCountTakesTheFirstPresentGenesInListOrder) {
  Genome g;
  for (const char* c : {"x1", "x2", "x3", "x4"}) g.add(filter_gene(c), "", false);
  EXPECT_FALSE(g.prune_bycount(0, {0, 1}));
  EXPECT_FALSE(g.prune_bycount(2, {9, 10}));
  EXPECT_TRUE(g.prune_bycount(2, {9, 3, 1, 0, 2}));
  EXPECT_EQ(g.genes().keys(), (std::vector<std::int64_t>{0, 2}));
  EXPECT_EQ(g.dead_genes().keys(), (std::vector<std::int64_t>{3, 1}));
}

TEST_F(GenomeTest, GeneMapKeepsInsertionOrderWhetherIdsAscendOrNot) {
  // Ascending ids (bisected), then one below the last (linear from then on):
  // lookups, replacements and erasures agree with the insertion-order model.
  GeneMap m;
  auto gene = [](const std::string& col) { return filter_gene(col); };
  const GenePtr a = gene("a"), b = gene("b"), c = gene("c"), d = gene("d"), e = gene("e");
  m.set(0, a);
  m.set(2, b);
  m.set(5, c);
  EXPECT_EQ(m.find(2), b);
  EXPECT_EQ(m.find(1), nullptr);
  EXPECT_EQ(m.find(6), nullptr);
  m.set(2, d);  // replaced in place
  EXPECT_TRUE(m.erase(0));
  EXPECT_FALSE(m.erase(0));
  EXPECT_EQ(m.keys(), (std::vector<std::int64_t>{2, 5}));
  m.set(1, e);  // below the last id: appended at the end
  EXPECT_EQ(m.keys(), (std::vector<std::int64_t>{2, 5, 1}));
  EXPECT_EQ(m.at(1), e);
  EXPECT_EQ(m.at(2), d);
  EXPECT_THROW(m.at(3), KeyError);
  m.set(5, a);
  EXPECT_EQ(m.find(5), a);
  EXPECT_TRUE(m.erase(2));
  EXPECT_EQ(m.keys(), (std::vector<std::int64_t>{5, 1}));
  m.clear();
  m.set(3, b);
  m.set(4, c);
  EXPECT_EQ(m.find(4), c);
  EXPECT_EQ(m.keys(), (std::vector<std::int64_t>{3, 4}));
}

}  // namespace
}  // namespace vennelcore::evolution::testing
