// Mutation of an individual: the action table, reproducible seeded steps,
// the step's own draws, importance-driven pruning, random, best and
// fast-grown genes, and the drop-list helpers.
#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "evolution_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/evolution/individual/drop_lists.h"

namespace vennelcore::evolution::testing {
namespace {

// Gives every test its own copy of the library pool and the builders for small individuals. The
// tests that check draws work by replay: a second RandomState with the individual's seed repeats
// the expected draws by hand, and equal end states show that the step made the same ones.
class MutationTest : public EvolutionTest {
 protected:
  void SetUp() override {
    EvolutionTest::SetUp();
    pool_ = std::make_unique<genes::GenePool>(library_pool());
  }
  // Gene i takes column i, so ids 0 to 2 are filter genes on x1 to x3 and ids 3 and 4 are
  // frequency genes on c1 and c2. There are five columns, so n must not exceed 5. The default seed
  // of 7 matters only where a test replays draws.
  IndividualPtr with_genes(std::int64_t n, std::int64_t seed = 7) {
    IndividualPtr ind = make_individual(*pool_, seed);
    const char* cols[] = {"x1", "x2", "x3", "c1", "c2"};
    for (std::int64_t i = 0; i < n; ++i)
      ind->genome.add(i < 3 ? filter_gene(cols[i]) : frequent_gene(cols[i]), "RND", false);
    return ind;
  }
  // Only the frequency kind in the library and no categorical column: every
  // growth attempt draws its kind and then finds no column.
  IndividualPtr unable_to_add(IndividualPtr ind) {
    // Replaces the individual's own pointers instead of changing the pool and columns behind them,
    // so other individuals built from the same pool keep the full library.
    ind->library = std::make_shared<genes::GenePool>(
        ind->library->filter([](const genes::GeneClass& c) { return c.name == "FrequentGene"; }));
    ind->columns = std::make_shared<genes::ColumnMap>(genes::ColumnMap{{"numeric", {"x1", "x2", "x3"}}});
    return ind;
  }
  // The five kind draws of a slow growth over that library.
  static void slow_growth_attempts(core::RandomState& r) {
    const std::vector<double> one = {1.0};
    // With a single kind the result is known beforehand and is thrown away; the calls serve to
    // move the generator on just as the growth does.
    for (int t = 0; t < 5; ++t) r.choice_one(1, true, std::span<const double>(one));
  }
  std::unique_ptr<genes::GenePool> pool_;
};

// Pins which actions are offered and with what probability. Without an importance table prune
// stays listed but gets 0, and add_best gets 0 too. An action that lacks its pool, its permission
// or its probability is not listed at all.
TEST_F(MutationTest, ActionTable) {
  struct Case {
    bool scored;
    bool pool;
    bool allow_perturb;
    double add, prune, addbest, perturb;
    std::vector<std::string> actions;
    std::vector<double> f_p;
  };
  // In the fifth row the settings 0.6 and 0.4 give 0.375, 0.25 and 0.375, which is 0.6, 0.4 and
  // 0.6 over their sum 1.6, so add and add_best come out equal. In the sixth row add and prune are
  // both 0: the two share evenly, and add_best is left out although a pool exists.
  const std::vector<Case> cases = {
      {false, false, false, 0.5, 0.5, 0.5, 0.25, {"add", "prune"}, {1.0, 0.0}},
      {false, true, false, 0.5, 0.5, 0.5, 0.25, {"add", "prune", "add_best"}, {1.0, 0.0, 0.0}},
      {false, false, true, 0.5, 0.5, 0.5, 0.5, {"add", "prune", "perturb_xgb"}, {2.0 / 3, 0.0, 1.0 / 3}},
      {true, false, false, 0.5, 0.5, 0.5, 0.25, {"add", "prune"}, {2.0 / 3, 1.0 / 3}},
      {true, true, false, 0.6, 0.4, 0.5, 0.25, {"add", "prune", "add_best"}, {0.375, 0.25, 0.375}},
      {true, true, false, 0.0, 0.0, 0.5, 0.25, {"add", "prune"}, {0.5, 0.5}},
      {true, false, true, 0.5, 0.5, 0.5, 0.0, {"add", "prune"}, {2.0 / 3, 1.0 / 3}},
  };
  // Each row writes all four settings, so no row inherits a value from the one before it.
  for (const Case& c : cases) {
    set("prob_add_genes", Value(c.add));
    set("prob_prune_genes", Value(c.prune));
    set("prob_addbest_genes", Value(c.addbest));
    set("prob_perturb_xgb", Value(c.perturb));
    IndividualPtr ind = with_genes(2);
    if (c.scored) ind->set_importance(importance_of({{0, "x1", 1.0}}));
    // The pool is made from the individual's own genes. That is enough here, because only its
    // presence affects the table and no gene is drawn from it.
    if (c.pool)
      ind->best_genes_pool = std::make_shared<BestGenesPool>(std::vector<GenesTable>{ind->get_genes_tbl()});
    const auto choice = ind->mutation_choice(c.allow_perturb);
    EXPECT_EQ(choice.actions, c.actions);
    // Has to stop the test on a mismatch, since the loop below indexes choice.f_p by the expected
    // length.
    ASSERT_EQ(choice.f_p.size(), c.f_p.size());
    for (std::size_t i = 0; i < c.f_p.size(); ++i) EXPECT_NEAR(choice.f_p[i], c.f_p[i], 1e-9) << i;
  }
}

// Two runs from the same base and seed must agree in live genes, dead genes, their ids and order,
// and the final generator state, over four steps in a row.
TEST_F(MutationTest, SeededStepsReplay) {
  const IndividualPtr base = make_individual(*pool_, 11, true);
  ASSERT_GT(base->genome.size(), 0u);
  auto run = [&](std::int64_t seed) {
    // The process-wide generator is reset as well, so a step that draws from it sees the same
    // numbers in both runs and cannot make them differ.
    core::ProcessRng::instance().seed(1234);
    IndividualPtr child = base->deepcopy_seedupdate(seed);
    for (int i = 0; i < 4; ++i) child->mutate(i);
    return child;
  };
  const IndividualPtr a = run(99);
  const IndividualPtr b = run(99);
  EXPECT_TRUE(a->genome == b->genome);
  EXPECT_EQ(a->genome.genes().keys(), b->genome.genes().keys());
  EXPECT_EQ(a->genome.dead_genes().keys(), b->genome.dead_genes().keys());
  EXPECT_EQ(a->rnd().get_state(), b->rnd().get_state());
  // The steps must have left a trace on the child and not on the base. The gene counter is
  // compared too, because a gene that was added and removed again could leave equal genomes
  // behind.
  EXPECT_FALSE(base->genome == a->genome && base->genome.gene_counter() == a->genome.gene_counter());
}

TEST_F(MutationTest, StepDrawsOnlyTheActionAndThePruneCountWhenNothingCanBeAdded) {
  IndividualPtr ind = unable_to_add(with_genes(3, 21));
  // Sets a score but no importance table, and the replay below still expects 1.0 and 0.0: it is
  // the table, not the score, that gives prune a share.
  ind->set_score(0.5);
  ind->from_brain = true;
  core::RandomState replay(21);
  const std::vector<double> p = {1.0, 0.0};
  replay.choice(2, 1, true, std::span<const double>(p));  // the action: "add"
  slow_growth_attempts(replay);
  const std::int64_t cnt = replay.randint(1, 4);  // the add failed: a random prune count
  ind->mutate();
  // The strictest check of the step: one draw too many, too few or of another kind would leave the
  // two generators in different states.
  EXPECT_EQ(ind->rnd().get_state(), replay.get_state());
  // Three genes are active and one has to stay, so at most two die however large the drawn count
  // is.
  EXPECT_EQ(static_cast<std::int64_t>(ind->genome.dead_genes().size()), std::min<std::int64_t>(cnt, 2));
  // A changed genome makes the old score void. The brain mark moves in the same way: the
  // individual no longer comes from there but is derived from one that did.
  EXPECT_FALSE(ind->score().has_value());
  EXPECT_FALSE(ind->from_brain);
  EXPECT_TRUE(ind->derived_from_brain);
}

TEST_F(MutationTest, StepDebugLinesFollowTheActionAndTheTail) {
  set("debug_print", Value(true));
  set("debug_evolve", Value(true));
  IndividualPtr ind = unable_to_add(with_genes(3, 21));
  core::RandomState replay(21);
  const std::vector<double> p = {1.0, 0.0};
  replay.choice(2, 1, true, std::span<const double>(p));
  slow_growth_attempts(replay);
  const std::int64_t cnt = replay.randint(1, 4);
  ::testing::internal::CaptureStdout();
  // Output is captured around the step alone, so lines printed while the individual was built
  // cannot satisfy the checks.
  ind->mutate();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The action line, the failed addition, one line per gene asked of the
  // pruning, in this order; the step changed the genome, so no failure line.
  std::vector<std::string> expected = {"MUTATE: [1.0, 0.0] ['add']", "'Failed to add gene'"};
  for (std::int64_t i = 0; i < cnt; ++i)
    expected.push_back(fmt::format("MUTATE: pruned_each {} of {}", i, cnt - 1));
  std::size_t at = 0;
  for (const std::string& line : expected) {
    // Each search starts where the previous line was found, which makes this a check of order. It
    // relies on the expected lines being different, as a repeated one would match the same place
    // again.
    at = out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(out.find("MUTATE: selected action of mutation failed"), std::string::npos);
}

TEST_F(MutationTest, FastGrowthIsTestedOnlyForAScoredIndividualWithBudget) {
  IndividualPtr ind = unable_to_add(with_genes(3, 5));
  ind->set_importance(importance_of({{0, "x1", 0.5}, {1, "x2", 0.3}, {2, "x3", 0.2}}));
  core::RandomState replay(5);
  // The probabilities are read from the individual itself, so the replay does not repeat the
  // action table. This call must draw nothing, or the states compared at the end would differ.
  const auto choice = ind->mutation_choice(false);
  const std::int64_t a = replay.choice(2, 1, true, std::span<const double>(choice.f_p)).front();
  // Both actions are covered, whichever the seed picks. An add tests for fast growth, tries five
  // kinds and fails, then falls back to pruning; a prune goes straight to its count. Either way
  // one count is drawn last.
  if (a == 0) {
    replay.random_sample();  // "add": the fast-growth test (the view holds no interaction: no draw)
    slow_growth_attempts(replay);
  }
  replay.randint(1, 4);
  ind->mutate();
  EXPECT_EQ(ind->rnd().get_state(), replay.get_state());
}

// Checks how many genes are pruned and in which order, through the gene limit, the requested
// number, the gain threshold and the rule that one gene has to stay.
TEST_F(MutationTest, PruneTable) {
  set("varimp_threshold_at_interpretability_10", Value(0.01));  // 1/30 of it at interpretability 5
  struct Case {
    const char* what;
    std::int64_t genes;
    std::vector<std::tuple<std::int64_t, std::string, double>> imp;  // none when empty
    std::optional<std::int64_t> ngenes_max;
    std::int64_t num_to_prune;
    std::int64_t count;
    std::vector<std::int64_t> dead;  // in removal order; empty: none or random
  };
  // In the third row five genes against a limit of 3 make two too many, and one is requested: the
  // larger number, 2, is taken, not the sum. The lowest gains are x2 with 0.1 and x3 with 0.2, so
  // ids 1 and 2 go. In the fifth row the threshold is about 0.00033, so 0.00001 and then 0.0001
  // fall under it. In the second row the table names one gene, and that one is kept in spite of
  // limit and request.
  const std::vector<Case> cases = {
      {"one active gene", 1, {}, 0, 3, 0, {}},
      {"importance names one gene", 3, {{1, "x2", 0.9}}, 1, 3, 0, {}},
      {"gene limit and lowest gains",
       5,
       {{0, "x1", 0.5}, {1, "x2", 0.1}, {2, "x3", 0.2}, {3, "c1", 0.3}, {4, "c2", 0.4}},
       3,
       1,
       2,
       {1, 2}},
      {"equal sums go by id", 3, {{0, "x1", 0.2}, {1, "x2", 0.2}, {2, "x3", 0.6}}, std::nullopt, 1, 1, {0}},
      {"under the threshold",
       4,
       {{0, "x1", 0.5}, {1, "x2", 0.0001}, {2, "x3", 0.00001}, {3, "c1", 0.4}},
       std::nullopt,
       0,
       2,
       {2, 1}},
      {"capped to keep one", 3, {{0, "x1", 0.5}, {1, "x2", 0.3}, {2, "x3", 0.2}}, std::nullopt, 9, 2, {2, 1}},
  };
  for (const Case& c : cases) {
    IndividualPtr ind = with_genes(c.genes);
    if (!c.imp.empty()) ind->set_importance(importance_of(c.imp));
    ind->ngenes_max = c.ngenes_max;
    const auto r = ind->prune(c.num_to_prune);
    EXPECT_EQ(r.count, std::max<std::int64_t>(0, c.count)) << c.what;
    EXPECT_EQ(r.did_prune, c.count > 0) << c.what;
    EXPECT_EQ(static_cast<std::int64_t>(ind->genome.dead_genes().size()), std::max<std::int64_t>(0, c.count))
        << c.what;
    if (!c.dead.empty()) {
      // Dead genes are kept in the order they were removed, lowest gain first, so comparing the
      // keys checks the order as well as the choice.
      EXPECT_EQ(ind->genome.dead_genes().keys(), c.dead) << c.what;
    }
  }
  IndividualPtr none = with_genes(2);
  // With both genes switched off the individual breaks the rule of at least one active gene, and
  // prune reports it even when asked to remove none.
  none->genome[0].toggle_active(false);
  none->genome[1].toggle_active(false);
  EXPECT_EQ(message_of<AssertionError>([&] { none->prune(0); }), "No active genes after pruning");
}

TEST_F(MutationTest, PruneDropsLowGainFeaturesAndKeepsTheTopOneUnderTheFeatureLimit) {
  IndividualPtr ind = with_genes(2);
  // Four features compete for two places. The gains 0.9 and 0.5 stay, while 0.4 and 0.00001 go.
  // Each gene loses one feature and keeps its best, so no gene has to be removed.
  auto imp = importance_of({{0, "x1", 0.9}, {0, "x1b", 0.00001}, {1, "x2", 0.5}, {1, "x2b", 0.4}});
  ind->set_importance(imp);
  auto fd = std::make_shared<transformers::DescMap>();
  // Description keys are the gene id, an underscore and the feature name; that is how they match
  // the importance rows, as "0_x1b" does gene 0 with x1b.
  for (const char* f : {"0_x1", "0_x1b", "1_x2", "1_x2b"}) fd->set(f, "d");
  ind->set_feature_desc(fd);
  ind->nfeatures_max = 2;
  const auto r = ind->prune(0);
  // did_prune speaks of whole genes only; dropping single features leaves it false.
  EXPECT_FALSE(r.did_prune);
  const auto drops = [&](std::int64_t id) { return genes::list2str(gene_drop_list(ind->genome[id])); };
  EXPECT_EQ(core::py_repr(drops(0)), "['0_x1b']");
  EXPECT_EQ(core::py_repr(drops(1)), "['1_x2b']");
  EXPECT_EQ(ind->feature_desc()->size(), 2u);
  EXPECT_TRUE(ind->feature_desc()->find("0_x1"));
  EXPECT_TRUE(ind->feature_desc()->find("1_x2"));
  // What pruning removed is kept among the dead descriptions.
  ASSERT_TRUE(ind->feature_desc_dead());
  EXPECT_TRUE(ind->feature_desc_dead()->find("1_x2b"));
  // Without an importance table the feature limit has nothing to rank by:
  // the call fails and the descriptions stay as they were.
  IndividualPtr bare = with_genes(2);
  bare->set_feature_desc(fd);
  bare->nfeatures_max = 1;
  EXPECT_EQ(message_of<ValueError>([&] { bare->prune(0); }), "the individual has no importance table");
  // Compares pointers, so the individual must still hold the very same map and not an equal copy.
  EXPECT_EQ(bare->feature_desc(), fd);
}

// A feature without a gain ranks below every gain when the feature limit
// cuts the lowest, wherever it stands in the table.
TEST_F(MutationTest, PruneCutsAFeatureWithoutGainFirstUnderTheFeatureLimit) {
  IndividualPtr ind = with_genes(2);
  // The missing gain stands between two real ones on purpose. Each ordering comparison with NaN is
  // false, so a plain sort could leave it in the middle and cut x2b with 0.5 instead.
  ind->set_importance(importance_of({{0, "x1", 0.9}, {1, "x2", std::nan("")}, {1, "x2b", 0.5}}));
  auto fd = std::make_shared<transformers::DescMap>();
  for (const char* f : {"0_x1", "1_x2", "1_x2b"}) fd->set(f, "d");
  ind->set_feature_desc(fd);
  ind->nfeatures_max = 2;
  ind->prune(0);
  EXPECT_EQ(core::py_repr(genes::list2str(gene_drop_list(ind->genome[1]))), "['1_x2']");
  EXPECT_FALSE(ind->feature_desc()->find("1_x2"));
  EXPECT_TRUE(ind->feature_desc()->find("1_x2b"));
}

TEST_F(MutationTest, DropListHelpers) {
  IndividualPtr ind = with_genes(2);
  // The rows are given with gene 1 first, so ids and gain order disagree and the top feature is
  // 1_x2.
  ind->set_importance(importance_of({{1, "x2", 0.9}, {0, "x1", 0.5}}));
  transformers::DescMap fd;
  fd.set("0_x1", "a");
  fd.set("1_x2", "b");
  fd.set("5_gone", "c");
  // Two of three descriptions go for different reasons: 0_x1 is on the list of drops, and 5_gone
  // belongs to gene 5, which is not among the given ids.
  const transformers::DescMap clean = clean_feature_desc({0, 1}, {"0_x1"}, *ind, fd);
  EXPECT_EQ(clean.size(), 1u);
  EXPECT_TRUE(clean.find("1_x2"));
  ind->set_feature_desc(std::make_shared<transformers::DescMap>(fd));
  append_to_gene_drop_list(ind->genome[1], "1_x2");
  std::vector<std::string> drop = {"0_x1", "1_x2"};
  // With 0 as first argument the best feature is rescued: 1_x2, at 0.9, leaves both the vector of
  // drops and the list of its gene, so the two stay in agreement.
  remove_top_feature_from_output_features_to_drop(0, *ind, drop);
  EXPECT_EQ(drop, (std::vector<std::string>{"0_x1"}));
  EXPECT_TRUE(gene_drop_list(ind->genome[1]).as_list().empty());
  ind->set_feature_desc(std::make_shared<transformers::DescMap>());
  EXPECT_EQ(
      message_of<AssertionError>([&] { remove_top_feature_from_output_features_to_drop(0, *ind, drop); }),
      "No features left in remove_top_feature_from_output_features_to_drop()");
  // The same empty descriptions that raise the error with 0 are accepted with 1.
  EXPECT_NO_THROW(remove_top_feature_from_output_features_to_drop(1, *ind, drop));
  append_to_gene_drop_list(ind->genome[0], "0_x1");
  // A drop list of none is replaced by an empty list, not refused.
  ind->genome.add(std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                                ValueMap{{Value("num_cols"), texts({"x3"})},
                                                         {Value("output_features_to_drop"), Value()}}),
                  "RND", false);
  wipe_output_features_to_drop(*ind);
  EXPECT_TRUE(gene_drop_list(ind->genome[0]).as_list().empty());
  EXPECT_TRUE(gene_drop_list(ind->genome[2]).as_list().empty());
  // The text before the underscore has to be a number, as it is read as the gene id.
  EXPECT_THROW(gene_id_of_feature("abc_x"), ValueError);
}

TEST_F(MutationTest, BestGenesPoolKeepsGenesOfOneSurvivorAndDrawsByGain) {
  auto row = [](const std::string& name, double gain) {
    GenesTableRow r;
    r.name = name;
    r.cls = &genes::gene_class("FilterGene");
    r.params =
        ValueMap{{Value("num_cols"), texts({"x1"})}, {Value("output_features_to_drop"), Value::list()}};
    r.gain = gain;
    return r;
  };
  GenesTable t1, t2, empty;
  // The gene "shared" stands in two tables and is left out despite its gain of 100. Of what
  // remains in t1 only the highest gain survives, here the tie of b and c at 7, so a with 5 is
  // dropped; t2 adds d.
  t1.rows = {row("a", 5), row("b", 7), row("c", 7), row("shared", 100)};
  t2.rows = {row("shared", 1), row("d", 2)};
  const BestGenesPool pool({t1, empty, t2});
  ASSERT_TRUE(pool.best_genes_pool);
  std::vector<std::string> names;
  for (const auto& r : *pool.best_genes_pool) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(pool.best_genes_pool->back().label, 2);
  EXPECT_FALSE(BestGenesPool(std::vector<GenesTable>{empty}).best_genes_pool);
  core::RandomState rnd(3), replay(3);
  GenesTable holds_all;
  holds_all.rows = {row("b", 0), row("c", 0), row("d", 0)};
  // An individual that already holds every pooled gene gets none, and its generator is left
  // untouched.
  EXPECT_FALSE(pool.get_gene(holds_all, rnd));
  EXPECT_EQ(rnd.get_state(), replay.get_state());
  GenesTable holds_b;
  holds_b.rows = {row("b", 0)};
  const auto got = pool.get_gene(holds_b, rnd);
  ASSERT_TRUE(got);
  const std::vector<std::int64_t> labels = {1, 2};
  // With b held already, c and d remain with gains 7 and 2, hence 7/9 and 2/9. Their labels 1 and
  // 2 are positions in the pool, not table numbers: c comes from the first table.
  const std::vector<double> p = {7.0 / 9, 2.0 / 9};
  const std::int64_t want =
      replay.choice(std::span<const std::int64_t>(labels), 1, false, std::span<const double>(p)).front();
  EXPECT_EQ(got->label, want);
  EXPECT_EQ(rnd.get_state(), replay.get_state());
}

TEST_F(MutationTest, AddBestGraftsAGeneTheIndividualLacks) {
  IndividualPtr donor = with_genes(3);
  IndividualPtr ind = with_genes(1);
  // The donor holds genes on x1, x2 and x3 and the individual only the one on x1, so either of the
  // other two may be grafted.
  ind->best_genes_pool = std::make_shared<BestGenesPool>(std::vector<GenesTable>{donor->get_genes_tbl()});
  EXPECT_TRUE(ind->add_best());
  EXPECT_EQ(ind->genome.size(), 2u);
  EXPECT_EQ(ind->genome.genes_sources().at(1), "BST");
  // The grafted gene's lists are its own, not the pool row's.
  append_to_gene_drop_list(ind->genome[1], "1_x");
  for (const auto& r : *ind->best_genes_pool->best_genes_pool)
    EXPECT_TRUE(r.params.at(Value("output_features_to_drop")).as_list().empty());
  IndividualPtr full = with_genes(3);
  full->best_genes_pool = ind->best_genes_pool;
  const auto state = full->rnd().get_state();
  // Holding all of the pooled genes, this individual gains nothing and must not use up a draw.
  EXPECT_FALSE(full->add_best());
  EXPECT_EQ(full->rnd().get_state(), state);
}

TEST_F(MutationTest, RandomGenesAndGrowthAddToTheGenome) {
  IndividualPtr ind = with_genes(1, 17);
  EXPECT_TRUE(ind->add_gene_rnd("numeric", 3));
  EXPECT_GT(ind->genome.size(), 1u);
  for (const auto& [id, src] : ind->genome.genes_sources()) EXPECT_EQ(src, "RND");
  const auto before = ind->genome.size();
  // Growth may find nothing to add, so the checks allow zero new genes but no loss.
  EXPECT_GE(ind->add_genes(false, 0), 0);
  EXPECT_GE(ind->genome.size(), before);
  // A fast-grow table without rows: the count comes back, nothing drawn.
  const auto state = ind->rnd().get_state();
  EXPECT_EQ(ind->add_genes_fast_grow({}, 3, 0), 3);
  EXPECT_EQ(ind->rnd().get_state(), state);
  // Filling up to the lower limit.
  IndividualPtr small = with_genes(1, 3);
  small->ngenes_min = 3;
  small->add_genes_many(false, 0);
  // Asks only for one active gene, not three, because single additions may fail while filling up.
  EXPECT_GE(small->genome.len_active(), 1u);
}

// Filling up to the lower limit answers for its last addition alone: over a
// library of one kind that finds its columns and one that never does, some
// seed's batch adds a gene first and nothing last.
TEST_F(MutationTest, FillingUpToTheLowerLimitAnswersForItsLastAddition) {
  set("debug_print", Value(true));
  set("debug_evolve", Value(true));
  const std::string failed = "Failed to add gene";
  bool seen_last_failed = false, seen_last_added = false;
  // Stops as soon as both mixed outcomes have been seen; 400 seeds are the upper bound.
  for (std::int64_t seed = 0; seed < 400 && !(seen_last_failed && seen_last_added); ++seed) {
    IndividualPtr ind = with_genes(1, seed);
    ind->library = std::make_shared<genes::GenePool>(ind->library->filter(
        [](const genes::GeneClass& c) { return c.name == "FrequentGene" || c.name == "FilterGene"; }));
    ind->columns = std::make_shared<genes::ColumnMap>(genes::ColumnMap{{"numeric", {"x1", "x2", "x3"}}});
    // One gene against a lower limit of 3 makes a batch of two, reported as 0 of 2 and 1 of 2.
    ind->ngenes_min = 3;
    ::testing::internal::CaptureStdout();
    const bool answer = ind->add_genes_many(false, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const auto first = out.find("lower limit on genes 0 of 2");
    const auto last = out.find("lower limit on genes 1 of 2");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(last, std::string::npos) << out;
    // The report line follows its addition, so a failure before the first report belongs to the
    // first addition, and one between the two reports belongs to the last.
    const bool first_added = out.substr(0, first).find(failed) == std::string::npos;
    const bool last_added = out.substr(first, last - first).find(failed) == std::string::npos;
    EXPECT_EQ(answer, last_added) << seed;
    EXPECT_EQ(out.find("<<<"), std::string::npos) << out;  // the gene keys stand as they are
    if (first_added && !last_added) seen_last_failed = true;
    if (!first_added && last_added) seen_last_added = true;
  }
  // Without both orders the equality above would prove little, since an answer for the whole batch
  // agrees whenever both additions end alike.
  EXPECT_TRUE(seen_last_failed);
  EXPECT_TRUE(seen_last_added);
}

TEST_F(MutationTest, GrowthAnnealsItsProbabilities) {
  set("explore_grow_anneal", Value(true));
  set("grow_anneal_factor", Value(0.5));
  set("grow_prob_lowest", Value(0.1));
  IndividualPtr ind = with_genes(0, 8);
  ind->grow_prob = 0.5;
  std::vector<FastGrowRow> rows = {{.FeatLevel = 2, .FeatInteraction = {"c1", "x1"}, .LGain = 0.5}};
  const std::int64_t added = ind->add_genes_fast_grow(rows, 0, 0);
  // Either outcome of the draw is accepted. A success multiplies 0.5 by the factor 0.5, and 0.25
  // is still above the floor of 0.1; a failure shows in the higher counter.
  if (added > 0) {
    EXPECT_EQ(ind->grow_counter, 3);
    EXPECT_DOUBLE_EQ(ind->grow_prob, 0.25);
  } else {
    EXPECT_EQ(ind->grow_counter, 4);
  }
  // Groups the second list by the first, with kinds in order of first appearance: a and c fall
  // under numeric, b under categorical.
  EXPECT_EQ(Individual::agg_lists({"numeric", "categorical", "numeric"}, {"a", "b", "c"}),
            (std::vector<std::pair<std::string, std::vector<std::string>>>{{"numeric", {"a", "c"}},
                                                                           {"categorical", {"b"}}}));
}

TEST_F(MutationTest, ImportanceViews) {
  IndividualPtr ind = with_genes(2);
  EXPECT_FALSE(ind->get_importance_for_add_genes());
  EXPECT_FALSE(ind->get_importance_for_add_genes_ogain_orig(nullptr));
  auto imp = importance_of({{0, "x1", 0.5}});
  // Adds the only row of level 2. The fast-growth view keeps just this interaction and leaves out
  // the single feature x1.
  imp->longs.push_back({.LInteraction = "1_x1_x2",
                        .LLevel = 2,
                        .LGain = 0.4,
                        .LUnnormalizedGain = 0.4,
                        .geneid = 1,
                        .FeatInteraction = {"x1", "x2"}});
  imp->origs = {{.OFeat = "x1", .OGain = 0.3}, {.OFeat = "x2", .OGain = 0.0}, {.OFeat = "x3", .OGain = 0.2}};
  ind->set_importance(imp);
  const auto fg = ind->get_importance_for_fast_grow(ind->get_importance_for_add_genes(), true);
  ASSERT_TRUE(fg);
  ASSERT_EQ(fg->size(), 1u);
  EXPECT_EQ((*fg)[0].FeatLevel, 2);
  EXPECT_FALSE(ind->get_importance_for_fast_grow(ind->get_importance_for_add_genes(), false));
  const auto orig = ind->get_importance_for_add_genes_ogain_orig(ind->get_importance_for_add_genes());
  const auto shares = ind->get_importance_for_add_genes_ogain(orig, {"x1", "x2", "x3"});
  ASSERT_TRUE(shares);
  ASSERT_EQ(shares->size(), 2u);
  // The gains 0.3 and 0.2 sum to 0.5, giving 0.6 and 0.4. x2 has no gain and gets no entry, which
  // is why only two shares come back for three columns.
  EXPECT_NEAR((*shares)[0].second, 0.6, 1e-12);
  EXPECT_NEAR((*shares)[1].second, 0.4, 1e-12);
  // One column has zero gain and the other is unknown, so there is no total to divide by and no
  // view is returned.
  EXPECT_FALSE(ind->get_importance_for_add_genes_ogain(orig, {"x2", "zz"}));
  set("explore_more_unused_genes", Value(true));
  const GenePoolWeights w = ind->get_genepool_p_psum(0);
  ASSERT_EQ(w.p.size(), w.gene_pool->size());
  for (std::size_t i = 0; i < w.p.size(); ++i) {
    const auto* c = w.gene_pool->restricted_geneclasses()[i];
    // Both genes of the individual are filter genes, so with the option on that kind weighs 0 and
    // each kind it does not use weighs 1.
    EXPECT_DOUBLE_EQ(w.p[i], c->transformer_name == "FilterTransformer" ? 0.0 : 1.0);
  }
}

}  // namespace
}  // namespace vennelcore::evolution::testing
