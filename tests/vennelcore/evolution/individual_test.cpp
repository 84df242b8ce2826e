// The individual: construction, its gene library and model parameters, the
// results and their setters, copies with their own generators, and the
// stored form with equal fields and kept sharing.
#include "vennelcore/evolution/individual/individual.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "evolution_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/individual/io.h"
#include "vennelcore/evolution/individual/ncol_effectives.h"
#include "vennelcore/metrics/records.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"

namespace vennelcore::evolution::testing {
namespace {

class IndividualTest : public EvolutionTest {};

// Reduces a pool to the names of its classes in pool order, so that two separately built pools can
// be compared by content.
std::vector<std::string> class_names(const genes::GenePool& p) {
  std::vector<std::string> out;
  for (genes::GeneClassRef c : p.restricted_geneclasses()) out.push_back(c->name);
  return out;
}

TEST_F(IndividualTest, ColumnCountsTable) {
  struct Case {
    genes::ColumnMap cols;
    std::int64_t total, nonnum, num;
  };
  // The total counts every listing, while the non-numeric count takes each name once across all
  // non-numeric types. A column listed as both categorical and text thus gives a total of 2 but a
  // non-numeric count of 1, and one listed as numeric and categorical counts once on each side.
  for (const Case& c : {Case{{}, 0, 0, 0}, Case{{{"numeric", {"a", "b"}}}, 2, 0, 2},
                        Case{{{"numeric", {"a"}}, {"categorical", {"a"}}}, 2, 1, 1},
                        Case{{{"categorical", {"a", "a"}}}, 2, 1, 0},
                        Case{{{"categorical", {"a"}}, {"text", {"a"}}}, 2, 1, 0}}) {
    const NcolEffectives e = get_ncol_effectives(c.cols);
    EXPECT_EQ(e.ncol_effective, c.total);
    EXPECT_EQ(e.ncol_nonnum_effective, c.nonnum);
    EXPECT_EQ(e.ncol_num_effective, c.num);
    // Each column type goes to exactly one of the two copies, so their sizes add up to the number
    // of types in the input.
    EXPECT_EQ(e.columns_copy_numeric.size() + e.columns_copy_non_numeric.size(), c.cols.size());
  }
}

TEST_F(IndividualTest, ConstructionNeedsASeedAndSetsEveryField) {
  const genes::GenePool pool = library_pool();
  // The seed is left out and everything else needed is there, so the message can come only from
  // the seed check.
  EXPECT_EQ(message_of<AssertionError>([&] {
              Individual::make({.columns = std::make_shared<genes::ColumnMap>(small_columns()),
                                .genepool = &pool,
                                .train_shape = genes::TrainShape{10, 2}});
            }),
            "need to be deterministic - please pass a seed");
  // Here the seed is given, as 0, and the training shape is missing. That ends in an assertion
  // without a text, which also shows that 0 was not taken for an absent seed.
  EXPECT_EQ(
      message_of<AssertionError>([&] {
        Individual::make(
            {.columns = std::make_shared<genes::ColumnMap>(small_columns()), .genepool = &pool, .seed = 0});
      }),
      "");
  // 4294967296 is 2 to the power 32, one more than the largest seed the generator takes.
  EXPECT_THROW(make_individual(pool, 4294967296LL), ValueError);
  const IndividualPtr ind = make_individual(pool, 0);
  EXPECT_EQ(ind->random_state, 0);
  EXPECT_EQ(ind->genome.size(), 0u);
  EXPECT_EQ(ind->data_types.size(), 7u);
  EXPECT_EQ(ind->fulllist, (std::vector<std::string>{"add", "prune"}));
  EXPECT_TRUE(ind->allowed_types.contains("numcat"));
  EXPECT_FALSE(ind->score().has_value());
  EXPECT_TRUE(ind->scores().empty());
  EXPECT_EQ(ind->grow_counter, 4);
  EXPECT_EQ(ind->ngenes_min, 1);
  EXPECT_FALSE(ind->best_genes_pool);
  EXPECT_FALSE(ind->indiv_id.has_value());
  EXPECT_EQ(class_names(*ind->library), class_names(*ind->library_orig));
  // Two individuals from equal arguments draw the same stream.
  const IndividualPtr twin = make_individual(pool, 0);
  // Each call draws from its own generator, so equal values mean that both were seeded alike and
  // had made the same number of draws during construction.
  EXPECT_EQ(ind->rnd().randint(0, 1000), twin->rnd().randint(0, 1000));
}

// The categorical list names two distinct columns, x1 and c1, in three entries. At a limit of 2
// nothing changes. At a limit of 1 the flag is turned off and x1, which is also numeric, leaves
// the categorical list in both of its places. The call with the higher limit has to come first,
// because the second one edits the shared map.
TEST_F(IndividualTest, NumericAsCategoricalFollowsTheLimitAndEditsTheCallersMap) {
  const genes::GenePool pool = library_pool();
  auto cols = std::make_shared<genes::ColumnMap>(
      genes::ColumnMap{{"numeric", {"x1", "x2"}}, {"categorical", {"x1", "c1", "x1"}}});
  set("max_orig_nonnumeric_cols_selected", Value(2));
  // Each build passes the same map pointer, not a copy, so an edit made by one construction is
  // seen by the next and by the test.
  auto build = [&](bool num_as_cat) {
    return Individual::make({.columns = cols,
                             .genepool = &pool,
                             .activate = false,
                             .seed = 1,
                             .interpretability = 5,
                             .num_as_cat = num_as_cat,
                             .train_shape = genes::TrainShape{10, 3}});
  };
  EXPECT_TRUE(build(true)->num_as_cat);  // equal to the limit keeps the argument
  EXPECT_EQ((*cols)[1].second.size(), 3u);
  set("max_orig_nonnumeric_cols_selected", Value(1));
  const IndividualPtr ind = build(true);
  EXPECT_FALSE(ind->num_as_cat);
  EXPECT_EQ((*cols)[1].second, (std::vector<std::string>{"c1"}));
  EXPECT_EQ(ind->columns, cols);  // the caller's map itself
}

TEST_F(IndividualTest, ActivationAddsDefaultOrRandomGenesAndCleansDuplicates) {
  const genes::GenePool pool = library_pool();
  auto defaults =
      std::make_shared<genes::GenePool>(genes::GenePool::make({.nclasses = 1,
                                                               .with_defaults = true,
                                                               .interpretability = 5,
                                                               .col_dict = small_columns(),
                                                               .train_shape = genes::TrainShape{100, 5}}));
  // Only the defaults pool and its factor vary. With a pool, the factor says how many passes over
  // the default genes are made; without one, random genes are drawn instead.
  auto build = [&](PoolPtr dp, std::int64_t factor) {
    return Individual::make({.columns = std::make_shared<genes::ColumnMap>(small_columns()),
                             .genepool = &pool,
                             .defaults_pool = std::move(dp),
                             .default_factor = factor,
                             .seed = 3,
                             .accuracy = 5,
                             .time_tolerance = 5,
                             .interpretability = 5,
                             .train_shape = genes::TrainShape{100, 5}});
  };
  // Two passes over five columns offer ten genes. The second five differ from the first only in
  // their seeds, so the duplicate clean-up brings the genome back to five.
  const IndividualPtr def = build(defaults, 2);
  // One default gene per column survives the second pass (equal but for the seed).
  EXPECT_EQ(def->genome.size(), 5u);
  for (const auto& [id, g] : def->genome) EXPECT_EQ(def->genome.genes_sources().at(id), "DEF");
  // A factor of 0 makes no pass at all, and an available defaults pool is not replaced by random
  // genes: the genome stays empty.
  const IndividualPtr none = build(defaults, 0);
  EXPECT_EQ(none->genome.size(), 0u);
  const IndividualPtr rnd = build(nullptr, 1);
  EXPECT_GE(rnd->genome.size(), 1u);
  std::set<std::string> keys;
  // The insertion reports false for a key already in the set, so this fails on the first pair of
  // genes that differ in nothing but seed or drop list.
  for (const auto& [id, g] : rnd->genome)
    EXPECT_TRUE(keys.insert(g->key_no_random_state_or_output_features_to_drop()).second);
  // Reproducible from the seed.
  const IndividualPtr again = build(nullptr, 1);
  EXPECT_TRUE(rnd->genome == again->genome);
  // Equal genomes alone would not show an extra draw at the end; equal generator states do, and
  // later mutations depend on them.
  EXPECT_EQ(rnd->rnd().get_state(), again->rnd().get_state());
}

// The last argument of add switches off the duplicate test at admission, without which the repeats
// could not get in. Ids run from 0 to 4. Genes 2 and 3 go: the first because its kind may occur
// once whatever its column, the second because it equals gene 1 but for the seed.
TEST_F(IndividualTest, DupCleanKeepsTheEarliestOfEqualGenes) {
  const genes::GenePool pool = library_pool();
  const IndividualPtr ind = make_individual(pool);
  ind->genome.add(text_gene("t1", 10), "", false);
  ind->genome.add(frequent_gene("c1", false, 1), "", false);
  ind->genome.add(text_gene("t2", 20), "", false);            // unique kind: goes
  ind->genome.add(frequent_gene("c1", false, 2), "", false);  // equal but for the seed: goes
  ind->genome.add(frequent_gene("c1", true, 2), "", false);
  // Gene 1 is switched off before the clean-up and still wins over the active gene 3: the earlier
  // id decides, not the active flag.
  ind->genome[1].toggle_active(false);
  ind->dup_clean();
  EXPECT_EQ(ind->genome.genes().keys(), (std::vector<std::int64_t>{0, 1, 4}));
  // The source records are not trimmed along with the genes, so all five ids remain there while
  // only three genes do.
  EXPECT_EQ(ind->genome.genes_sources().size(), 5u);
  // Deactivation after mutation switches off later active repeats only.
  ind->genome.add(frequent_gene("c1", true, 9), "", false);
  set("debug_print", Value(true));
  ::testing::internal::CaptureStdout();
  // Unlike dup_clean, this switches repeats off and leaves them in the genome, which is why the
  // size is still 4 afterwards. Gene 5 equals gene 4 but for its seed, and the later of the two
  // gives way.
  ind->prune_duplicate_genes();
  const std::string out = ::testing::internal::GetCapturedStdout();
  set("debug_print", Value(false));
  // The debug line names the key as it is.
  EXPECT_NE(out.find("Deactivating duplicate gene after mutation: " +
                     ind->genome[5].key_no_random_state_or_output_features_to_drop() + "\","),
            std::string::npos)
      << out;
  EXPECT_TRUE(ind->genome[4].active());
  EXPECT_FALSE(ind->genome[5].active());
  EXPECT_EQ(ind->genome.size(), 4u);
}

// The lookup takes the first map that holds anything: the argument, then the special parameters,
// then the full ones. The maps are assigned directly through their references here, past the
// setters, so no override is applied and no library is rebuilt.
TEST_F(IndividualTest, BoosterQueryPrefersTheSpecialParameters) {
  const genes::GenePool pool = library_pool();
  const IndividualPtr ind = make_individual(pool);
  EXPECT_FALSE(ind->get_booster().has_value());
  ind->xgb_parms() = Value::dict({{Value("booster"), Value("gbtree")}});
  EXPECT_EQ(ind->get_booster(), "gbtree");
  ind->special_parms() = Value::dict({{Value("max_depth"), Value(3)}});
  // A filled special map without a booster hides the one in the full parameters: the answer is
  // none, not gbtree.
  EXPECT_FALSE(ind->get_booster().has_value());
  ind->special_parms() = Value::dict({{Value("booster"), Value("lightgbm")}});
  EXPECT_EQ(ind->get_booster(), "lightgbm");
  EXPECT_EQ(ind->get_booster(Value::dict({{Value("booster"), Value("dart")}})), "dart");
}

// The full map is kept whole, while the special one is a reduced copy: run-time keys such as
// n_estimators and gpu_id are removed, then the configured overrides are laid on top. So max_depth
// goes from 6 to 9 and eta is added though the input had none.
TEST_F(IndividualTest, SpecialParametersDropRunTimeKeysAndTakeTheOverrides) {
  const genes::GenePool pool = library_pool();
  set("params_xgboost", Value("{'max_depth': 9, 'eta': 0.5}"));
  const Value full = Value::dict({{Value("booster"), Value("gbtree")},
                                  {Value("n_estimators"), Value(100)},
                                  {Value("max_depth"), Value(6)},
                                  {Value("gpu_id"), Value(0)}});
  const IndividualPtr ind = make_individual(pool, 7, false, full);
  EXPECT_EQ(ind->xgb_parms().size(), 4u);
  // The caller's map still has its four keys, so the removal worked on a copy.
  EXPECT_EQ(full.size(), 4u);
  const Value& sp = ind->special_parms();
  EXPECT_FALSE(sp.contains(Value("n_estimators")));
  EXPECT_FALSE(sp.contains(Value("gpu_id")));
  EXPECT_EQ(sp.get(Value("max_depth")).as_int(), 9);
  EXPECT_TRUE(sp.contains(Value("eta")));
  // dart takes no overrides (a gene keeps the genome from emptying).
  ind->genome.add(filter_gene("x1"));
  // Moving from gbtree to dart rebuilds the library and filters the genome, which fails when no
  // gene is left; hence the gene added just before. The overrides are still configured, yet
  // max_depth stays 6.
  ind->set_special_parms_from_full_params(
      Value::dict({{Value("booster"), Value("dart")}, {Value("max_depth"), Value(6)}}));
  EXPECT_EQ(ind->special_parms().get(Value("max_depth")).as_int(), 6);
  // A map that is not one is refused before anything is stored; a map
  // without a booster, or none, is stored and then cannot take its overrides.
  const Value before = ind->xgb_parms().deep_copy();
  EXPECT_THROW(ind->set_xgb_parms(Value(3)), TypeError);
  EXPECT_TRUE(core::py_equal(ind->xgb_parms(), before));
  EXPECT_THROW(ind->set_special_parms(Value::dict({{Value("max_depth"), Value(1)}})), KeyError);
  EXPECT_TRUE(core::py_equal(ind->special_parms(), Value::dict({{Value("max_depth"), Value(1)}})));
  // The only key is a run-time one and is stripped, so what gets stored is an empty map. The
  // booster lookup for the overrides then fails, after the store.
  EXPECT_THROW(ind->set_special_parms_from_full_params(Value::dict({{Value("n_gpus"), Value(1)}})), KeyError);
  EXPECT_TRUE(core::py_equal(ind->special_parms(), Value::dict()));
  EXPECT_THROW(ind->set_special_parms(Value()), TypeError);
  EXPECT_TRUE(ind->special_parms().is_null());
  // With no special parameters there is nothing to lay over a fit's map:
  // refused before the map is touched (no clean-up either).
  Value untouched = Value::dict({{Value("booster"), Value("gbtree")}, {Value("n_gpus"), Value(0)}});
  const Value as_given = untouched.deep_copy();
  EXPECT_THROW(ind->overwrite_params(untouched), TypeError);
  EXPECT_TRUE(core::py_equal(untouched, as_given));
  // Gives the individual special parameters again, because the last setter call left them null and
  // overwrite_params refuses that.
  ind->set_special_parms_from_full_params(
      Value::dict({{Value("booster"), Value("dart")}, {Value("max_depth"), Value(6)}}));
  // overwrite_params lays the special values over the caller's map.
  Value fit = Value::dict(
      {{Value("booster"), Value("dart")}, {Value("max_depth"), Value(2)}, {Value("n_gpus"), Value(0)}});
  ind->overwrite_params(fit);
  EXPECT_EQ(fit.get(Value("max_depth")).as_int(), 6);
}

// The booster is looked at after the overrides are laid on, so a gbtree input ends as dart, and
// both the library and the defaults are built for dart. Taking the booster from the input would
// leave them at odds with the parameters.
TEST_F(IndividualTest, AnOverrideThatRenamesTheBoosterTakesTheLibraryAlong) {
  const genes::GenePool pool = library_pool();
  set("params_xgboost", Value("{'booster': 'dart'}"));
  const IndividualPtr ind =
      make_individual(pool, 7, false, Value::dict({{Value("booster"), Value("gbtree")}}));
  EXPECT_EQ(ind->get_booster(), "dart");
  EXPECT_EQ(ind->library->booster(), "dart");
  EXPECT_EQ(ind->defaults->booster(), "dart");
  // Later, the setter lets the library follow too.
  set("params_xgboost", Value("{}"));
  // The override is emptied first, or it would turn gbtree back into dart. The gene is needed
  // because a booster change through the setter fails on an empty genome, whereas construction has
  // just passed with one.
  ind->genome.add(filter_gene("x1"));
  ind->set_special_parms(Value::dict({{Value("booster"), Value("gbtree")}}));
  EXPECT_EQ(ind->library->booster(), "gbtree");
}

// A change of booster drops the genes its library does not allow; when none
// is left the change fails, and nothing is undone: the new parameters stay
// stored, the library follows them and the genome is empty.
TEST_F(IndividualTest, ABoosterChangeDropsTheGenesItsLibraryRefuses) {
  const genes::ColumnMap columns = {{"numeric", {"x1", "x2"}}, {"ohe_categorical", {"c1"}}};
  const genes::GenePool pool = genes::GenePool::make(
      {.nclasses = 1, .interpretability = 5, .col_dict = columns, .train_shape = genes::TrainShape{100, 3}});
  // Each call builds a fresh individual on gblinear, whose library accepts the one-hot gene;
  // gbtree refuses it. Activation is off so that the genome holds just the genes the test adds.
  const auto make = [&] {
    return Individual::make({.columns = std::make_shared<genes::ColumnMap>(columns),
                             .num_classes = 1,
                             .genepool = &pool,
                             .activate = false,
                             .seed = 7,
                             .accuracy = 5,
                             .time_tolerance = 5,
                             .interpretability = 5,
                             .train_shape = genes::TrainShape{100, 3},
                             .param = Value::dict({{Value("booster"), Value("gblinear")}})});
  };
  const genes::GeneClass& ohe = genes::gene_class("OHESingleGene");
  // Makes a new gene for each use, because admission gives a gene its id and a gene that already
  // has one is refused by another genome.
  const auto ohe_gene = [&] {
    ValueMap p = ohe.get_default_params();
    p.set(Value("cat_cols"), texts({"c1"}));
    p.set(Value("output_features_to_drop"), Value::list());
    p.set(Value("random_state"), Value(1));
    return std::make_shared<genes::Gene>(ohe, p);
  };
  set("debug_print", Value(true));
  {
    const IndividualPtr ind = make();
    ASSERT_TRUE(ind->genome.add(ohe_gene()));
    ASSERT_TRUE(ind->genome.add(filter_gene("x1")));
    // Same booster: nothing rebuilt.
    const PoolPtr lib = ind->library;
    // Another parameter changes but the booster does not, so the library must stay the very same
    // object, not an equal one.
    ind->set_special_parms(Value::dict({{Value("booster"), Value("gblinear")}, {Value("alpha"), Value(1)}}));
    EXPECT_EQ(ind->library, lib);
    ::testing::internal::CaptureStdout();
    ind->set_special_parms(Value::dict({{Value("booster"), Value("gbtree")}}));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("for booster, clean_up_genome dropped: [0]"), std::string::npos) << out;
    EXPECT_EQ(ind->genome.genes().keys(), std::vector<std::int64_t>{1});
    // Genes dropped for a booster are erased outright. They do not go to the dead genes, where
    // prune puts those it removes.
    EXPECT_TRUE(ind->genome.dead_genes().empty());
    EXPECT_EQ(ind->library->booster(), "gbtree");
  }
  // Both ways to end with nothing are covered: a genome whose single gene the new library refuses,
  // and one that was empty from the start.
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty);
    const IndividualPtr ind = make();
    if (!empty) {
      ASSERT_TRUE(ind->genome.add(ohe_gene()));
    }
    const std::string text = message_of<AssertionError>([&] {
      ind->set_special_parms(Value::dict({{Value("booster"), Value("gbtree")}}));
    });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the list that follows in the message is left open.
    EXPECT_EQ(text.rfind("No genes after applying booster library: [", 0), 0u) << text;
    EXPECT_EQ(ind->get_booster(), "gbtree");
    EXPECT_EQ(ind->library->booster(), "gbtree");
    EXPECT_EQ(ind->genome.size(), 0u);
  }
  set("debug_print", Value(false));
}

// A NaN compares false with everything and could upset a ranking, so the setter replaces it with
// the worst value of the current scorer: plus infinity where lower is better, minus infinity where
// higher is. The scorer must therefore be set before the score; without one the direction is
// unknown and the NaN stays.
TEST_F(IndividualTest, ScoreSettersNeverLetAFailureWin) {
  const genes::GenePool pool = library_pool();
  const IndividualPtr ind = make_individual(pool);
  ind->set_score(std::nan(""));
  EXPECT_TRUE(std::isnan(*ind->score()));  // scorer unknown: NaN itself
  ind->set_score_f(metrics::scorer_entry("RMSE").score_f);
  EXPECT_EQ(ind->score_f_name(), "DEF_RMSE");
  ind->set_score(std::nan(""));
  EXPECT_EQ(*ind->score(), std::numeric_limits<double>::infinity());  // worst of a minimised scorer
  ind->set_score_f(metrics::scorer_entry("AUC").score_f);
  ind->set_score(std::nan(""));
  EXPECT_EQ(*ind->score(), -std::numeric_limits<double>::infinity());
  // Infinities pass through the setter and remain infinite, even one that counts as best for this
  // scorer; only NaN is replaced.
  ind->set_score(std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isinf(*ind->score()));
  // A spread that is NaN becomes 0, whereas a NaN training time is stored as it is.
  ind->set_fold_sd(std::nan(""));
  EXPECT_EQ(*ind->fold_sd(), 0.0);
  ind->set_training_time(std::nan(""));
  EXPECT_TRUE(std::isnan(*ind->training_time()));
  transformers::DescMap a, b;
  a.set("f1", "x");
  b.set("f1", "y");
  b.set("f2", "z");
  // The second call merges into the first: f1 takes the newer text y but keeps its place at the
  // front, and f2 is added.
  ind->add_feature_desc_dead(a);
  ind->add_feature_desc_dead(b);
  EXPECT_EQ(*ind->feature_desc_dead()->find("f1"), "y");
  EXPECT_EQ(ind->feature_desc_dead()->begin()->first, "f1");
}

// The new seed goes only to the copy's generator; the random_state field still shows the 5 the
// source was built with. Copies made with one seed give equal draws, and making them takes no draw
// from the source.
TEST_F(IndividualTest, SeededCopiesDrawTheirOwnStreams) {
  const genes::GenePool pool = library_pool();
  const IndividualPtr src = make_individual(pool, 5, true);
  const auto src_state = src->rnd().get_state();
  const IndividualPtr a = src->deepcopy_seedupdate(42);
  const IndividualPtr b = src->deepcopy_seedupdate(42);
  EXPECT_EQ(a->random_state, 5);
  EXPECT_EQ(a->rnd().randint(0, 1 << 30), b->rnd().randint(0, 1 << 30));
  EXPECT_EQ(src->rnd().get_state(), src_state);
  // The two calls sit on either side of the limit: 2 to the power 32 is refused, one less is
  // accepted.
  EXPECT_THROW(src->deepcopy_seedupdate(4294967296LL), ValueError);
  EXPECT_NO_THROW(src->deepcopy_seedupdate(4294967295LL));
  // The copy shares nothing mutable with its source.
  EXPECT_NE(a->columns, src->columns);
  EXPECT_TRUE(a->genome == src->genome);
  // Emptying the copy's genome and finding the source's still filled shows that the gene map
  // itself was copied.
  a->genome.genes().clear();
  EXPECT_GT(src->genome.size(), 0u);
  auto shared = std::make_shared<core::RandomState>(1);
  const IndividualPtr c = src->deepcopy_rndupdate(shared);
  // This variant keeps the generator it is given instead of seeding a new one, so draws by any of
  // its holders advance the same stream.
  EXPECT_EQ(c->rnd_ptr(), shared);
}

// Fields are given values other than their defaults before saving, because a field that was
// forgotten in the stored form would otherwise come back equal by accident.
TEST_F(IndividualTest, StoredFormKeepsFieldsStreamAndSharing) {
  const genes::GenePool pool = library_pool();
  const IndividualPtr ind =
      make_individual(pool, 9, true, Value::dict({{Value("booster"), Value("gbtree")}}));
  ind->set_score_f(metrics::scorer_entry("RMSE").score_f);
  ind->set_score(0.25);
  ind->set_scores({0.2, 0.3});
  ind->set_importance(importance_of({{0, "x1", 0.7}}));
  auto fd = std::make_shared<transformers::DescMap>();
  fd->set("0_x1", "x1 as is");
  ind->set_feature_desc(fd);
  ind->output_features_to_drop_more->push_back("0_old");
  // Genome equality looks at ids and keys but not at active flags, so one gene is switched off
  // here and the flags are compared one by one after loading.
  ind->genome[ind->genome.genes().keys().front()].toggle_active(false);
  ind->indiv_id = 3;
  ind->kwargs.set(Value("note"), Value("kept"));
  ind->best_genes_pool = std::make_shared<BestGenesPool>(std::vector<GenesTable>{ind->get_genes_tbl()});
  ind->init_ladder(metrics::scorer_entry("RMSE").score_f,
                   framekit::NdArray::from_vector(std::vector<double>{1, 2, 3}), 0, std::nullopt,
                   std::nullopt);
  ind->score_ladder(0, framekit::NdArray::from_vector(std::vector<double>{1, 2, 4}));
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vz_indiv_" + std::to_string(::getpid()) + ".pickle");
  save_individual(*ind, path);
  const IndividualPtr back = load_individual(path);
  std::filesystem::remove(path);

  EXPECT_TRUE(back->genome == ind->genome);
  EXPECT_EQ(back->genome.gene_counter(), ind->genome.gene_counter());
  EXPECT_EQ(back->genome.genes_sources(), ind->genome.genes_sources());
  for (const auto& [id, g] : ind->genome) EXPECT_EQ(back->genome[id].active(), g->active()) << id;
  EXPECT_EQ(*back->columns, *ind->columns);
  EXPECT_EQ(back->allowed_types, ind->allowed_types);
  EXPECT_EQ(class_names(*back->library), class_names(*ind->library));
  EXPECT_EQ(class_names(*back->defaults), class_names(*ind->defaults));
  EXPECT_TRUE(core::py_equal(back->special_parms(), ind->special_parms()));
  EXPECT_TRUE(core::py_equal(back->xgb_parms(), ind->xgb_parms()));
  EXPECT_EQ(back->score(), ind->score());
  EXPECT_EQ(back->scores(), ind->scores());
  EXPECT_EQ(back->score_f(), ind->score_f());
  EXPECT_EQ(back->score_f_name(), ind->score_f_name());
  EXPECT_EQ(*back->importance(), *ind->importance());
  EXPECT_EQ(*back->feature_desc(), *ind->feature_desc());
  EXPECT_EQ(*back->output_features_to_drop_more, *ind->output_features_to_drop_more);
  EXPECT_EQ(back->indiv_id, 3);
  EXPECT_EQ(back->kwargs.at(Value("note")).as_string(), "kept");
  ASSERT_TRUE(back->best_genes_pool && back->best_genes_pool->best_genes_pool);
  EXPECT_EQ(back->best_genes_pool->best_genes_pool->size(), ind->best_genes_pool->best_genes_pool->size());
  ASSERT_TRUE(back->check_ladder(0));
  EXPECT_EQ(back->ladder(0).empirical_loss, ind->ladder(0).empirical_loss);
  EXPECT_TRUE(framekit::allclose(*back->ladder(0).predictions, *ind->ladder(0).predictions));
  // The stream goes on where it stood.
  EXPECT_EQ(back->rnd().random_sample(), ind->rnd().random_sample());
  // One object under two fields stays one object.
  const genes::ColumnMap cols = small_columns();
  // The same time series record is reachable directly and through the defaults pool. A copy must
  // again have one record under both, and a new one: storing the two fields independently would
  // split it, and sharing it with the source would let changes leak across.
  auto tsgi = std::make_shared<genes::TimeSeriesGeneInfo>();
  auto defaults = std::make_shared<genes::GenePool>(genes::GeneClassList{}, 5, 5, 5, std::nullopt, tsgi, true,
                                                    genes::TrainShape{10, 2});
  const IndividualPtr withts = Individual::make({.columns = std::make_shared<genes::ColumnMap>(cols),
                                                 .genepool = &pool,
                                                 .defaults_pool = defaults,
                                                 .activate = false,
                                                 .seed = 2,
                                                 .interpretability = 5,
                                                 .tsgi = tsgi,
                                                 .train_shape = genes::TrainShape{10, 2}});
  const IndividualPtr copy = withts->deepcopy();
  EXPECT_EQ(copy->tsgi, copy->defaults_pool->tsgi());
  EXPECT_NE(copy->tsgi, tsgi);
}

TEST_F(IndividualTest, GenesAreWrittenAsTheBytesOfTheirStoredDict) {
  // Two genes holding one column list, the second switched off, the first
  // with an index: a gene written directly gives the bytes its stored dict
  // would, the shared list written once, in the same archive numbering.
  const Value shared = texts({"x1", "x2"});
  genes::Gene a(genes::gene_class("FilterGene"),
                ValueMap{{Value("num_cols"), shared}, {Value("output_features_to_drop"), Value::list()}});
  a.set_index(7);
  genes::Gene b(genes::gene_class("FrequentGene"),
                ValueMap{{Value("cat_cols"), shared},
                         {Value("norm"), Value(true)},
                         {Value("random_state"), Value(3)},
                         {Value("output_features_to_drop"), Value::list()}});
  b.toggle_active(false);
  // Writes both genes into one archive, either directly or through their dict values. One archive
  // for the two is essential: cereal numbers shared objects per archive, and the second gene's
  // column list has to come out as a reference to the first.
  auto bytes = [&](bool direct) {
    std::ostringstream os(std::ios::binary);
    {
      // The inner block ends the archive's life before the stream is read, so everything it writes
      // is in the string.
      cereal::PortableBinaryOutputArchive ar(os);
      for (const genes::Gene* g : {&a, &b}) {
        if (direct)
          save_gene(ar, *g);
        else
          core::save(ar, g->to_value());
      }
    }
    return os.str();
  };
  EXPECT_EQ(bytes(true), bytes(false));
}

TEST_F(IndividualTest, TargetTransformIsTheIndividualsOwnAndTravelsWithIt) {
  const genes::GenePool pool = library_pool();
  auto enc = std::make_shared<transformers::LabelEncoder>();
  enc->fit(framekit::Column::from_strings({"yes", "no"}));
  // The arguments arrive by value, so each caller sets only the target transform and the rest is
  // filled in here without changing the caller's object.
  auto build = [&](Individual::Args a) {
    a.columns = std::make_shared<genes::ColumnMap>(small_columns());
    a.num_classes = 2;
    a.genepool = &pool;
    a.activate = false;
    a.seed = 1;
    a.interpretability = 5;
    a.train_shape = genes::TrainShape{10, 5};
    return Individual::make(std::move(a));
  };
  Individual::Args with_object;
  with_object.target_transform = enc;
  const IndividualPtr copied = build(with_object);
  ASSERT_TRUE(copied->target_transformer);
  // A different pointer with the two fitted classes still present means that the encoder was
  // copied together with its fit. Refitting the caller's encoder later leaves the individual
  // alone.
  EXPECT_NE(copied->target_transformer, enc);
  ASSERT_TRUE(copied->target_transformer->classes());
  EXPECT_EQ(copied->target_transformer->classes()->nrows(), 2u);
  Individual::Args with_kind;
  // A kind is a factory, called to make a new encoder. That one has seen no labels, so only its
  // presence is checked.
  with_kind.target_transform_kind = [] { return std::make_shared<transformers::LabelEncoder>(); };
  const IndividualPtr made = build(with_kind);
  EXPECT_TRUE(made->target_transformer);
  EXPECT_FALSE(build(Individual::Args())->target_transformer);
  // Curves and the transform survive the stored form.
  metrics::ActVsPredData avp;
  avp.actual = {1, 2};
  avp.predicted = {1.5, 2.5};
  copied->set_act_vs_pred(metrics::to_record(avp));
  const IndividualPtr back = copied->deepcopy();
  ASSERT_TRUE(back->act_vs_pred());
  EXPECT_EQ(back->act_vs_pred()->repr(), copied->act_vs_pred()->repr());
  ASSERT_TRUE(back->target_transformer && back->target_transformer->classes());
  EXPECT_TRUE(back->target_transformer->classes()->equals(*copied->target_transformer->classes()));
  // The curve that was not set must come back absent, not as an empty record.
  EXPECT_FALSE(back->roc());
}

TEST_F(IndividualTest, DamagedStoredIndividualsAreRefused) {
  const genes::GenePool pool = library_pool();
  const IndividualPtr ind = make_individual(pool, 4, true);
  // The intact bytes are loaded first, so that the refusals below are due to the damage and not to
  // an individual that could not be read anyway.
  std::string bytes = dumps_individual(*ind);
  EXPECT_TRUE(loads_individual(bytes)->genome == ind->genome);
  std::string flipped = bytes;
  // An exclusive or with a nonzero value changes the byte whatever it was, so the damage cannot
  // turn out to be none.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
  EXPECT_THROW(loads_individual(flipped), Exception);
  EXPECT_THROW(loads_individual(bytes.substr(0, bytes.size() / 3)), Exception);
}

TEST_F(IndividualTest, RankProbabilitiesTable) {
  struct Case {
    std::size_t n;
    std::vector<double> p;
  };
  for (const Case& c : {Case{0, {}}, Case{1, {1.0}}, Case{2, {0.5, 0.5}}, Case{3, {0.6, 1.0 / 3, 0.2 / 3}},
                        Case{4, {0.45, 0.45, 0.05, 0.05}}, Case{5, {0.36, 0.36, 0.2, 0.04, 0.04}},
                        Case{8, {0.225, 0.225, 0.185, 0.145, 0.105, 0.065, 0.025, 0.025}}}) {
    const std::vector<double> got = Individual::get_probs(c.n);
    ASSERT_EQ(got.size(), c.p.size()) << c.n;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.p[i], 1e-12) << c.n << " " << i;
  }
  // The spaced weights end at 0.1 itself: four rows weigh 0.9, 0.9, 0.1, 0.1.
  const double sum = 0.9 + 0.9 + 0.1 + 0.1;
  // This comparison is exact, unlike the table's tolerance of 1e-12. The sum above is added up in
  // row order, because another order may round differently in the last bit.
  EXPECT_EQ(Individual::get_probs(4), (std::vector<double>{0.9 / sum, 0.9 / sum, 0.1 / sum, 0.1 / sum}));
}

TEST_F(IndividualTest, UsageSharesAndOriginalFeatures) {
  const genes::GenePool pool = library_pool();
  const IndividualPtr ind = make_individual(pool);
  ind->genome.add(filter_gene("x1"), "", false);
  ind->genome.add(filter_gene("x2"), "", false);
  ind->genome.add(frequent_gene("c1"), "", false);
  // The switched-off gene tells the counts apart: usage still includes it, so the filter share is
  // 2 of 3, while the genome length counts the two active genes.
  ind->genome[1].toggle_active(false);
  const auto usage = ind->get_usage_cnt();
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[0].first, "FilterTransformer");
  EXPECT_NEAR(usage[0].second, 2.0 / 3, 1e-12);
  EXPECT_EQ(ind->get_genome_len(), 2u);
  // The original features come from the columns of the individual, not from its genes: c2 and x3
  // are listed though no gene uses them.
  EXPECT_EQ(ind->get_orig_features_from_indiv(), (std::vector<std::string>{"c1", "c2", "x1", "x2", "x3"}));
}

TEST_F(IndividualTest, TimeSeriesRecordKeepsItsOneEncoderThroughAReload) {
  auto enc = std::make_shared<transformers::DateTimeLabelEncoder>("t", 1.0);
  enc->fit(framekit::Frame{{"t", framekit::Column::from_vector(std::vector<std::int64_t>{0, 1, 2, 3})}});
  auto tsgi =
      std::make_shared<genes::TimeSeriesGeneInfo>(genes::TimeSeriesGeneInfo::make({.dtlabel_encoder = enc,
                                                                                   .tgc = {"t"},
                                                                                   .lag_sizes = {4, 5},
                                                                                   .lag_feature = "y",
                                                                                   .target = "y",
                                                                                   .orders = {2, 0, 1}}));
  // The orders given as 2, 0, 1 are held in ascending order and without the 2.
  EXPECT_EQ(tsgi->orders, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(tsgi->encoder(), enc);
  const genes::GenePool pool = genes::GenePool::make({.nclasses = 1,
                                                      .interpretability = 5,
                                                      .tsgi = tsgi,
                                                      .col_dict = small_columns(),
                                                      .train_shape = genes::TrainShape{100, 5}});
  // This pool holds the same record as the individual's own field, which gives the encoder two
  // paths that must still meet after a reload.
  auto defaults = std::make_shared<genes::GenePool>(genes::GeneClassList{}, 5, 5, 5, std::nullopt, tsgi, true,
                                                    genes::TrainShape{10, 2});
  const IndividualPtr ind = Individual::make({.columns = std::make_shared<genes::ColumnMap>(small_columns()),
                                              .genepool = &pool,
                                              .defaults_pool = defaults,
                                              .activate = false,
                                              .seed = 2,
                                              .interpretability = 5,
                                              .tsgi = tsgi,
                                              .train_shape = genes::TrainShape{10, 2}});
  ind->target = "y";
  ind->genome.add(filter_gene("x1"));
  // The pipe for the original target takes its preprocessing from the record instead of making an
  // encoder, so it relies on the fit done at the top of the test.
  EXPECT_EQ(ind->get_pipe_for_orig_y(1, nullptr)->preprocessing(), enc);
  const IndividualPtr back = loads_individual(dumps_individual(*ind));
  ASSERT_TRUE(back->tsgi && back->tsgi->encoder());
  // The reload builds a new encoder, but just one: the record, the defaults pool and the target
  // pipe all have to point to it. The time bins are compared by value, which shows that the fit
  // came along.
  EXPECT_NE(back->tsgi->encoder(), enc);
  EXPECT_EQ(back->tsgi->encoder(), back->defaults_pool->tsgi()->encoder());
  EXPECT_EQ(*back->tsgi->encoder()->time_bins(), *enc->time_bins());
  EXPECT_EQ(back->get_pipe_for_orig_y(1, nullptr)->preprocessing(), back->tsgi->encoder());
}

}  // namespace
}  // namespace vennelcore::evolution::testing
