// The gene pool: library, defaults and minimal pools, filtering, the choice
// of kinds per column type, and the listings by knobs.
#include "vennelcore/genes/pool.h"

#include <gtest/gtest.h>

#include "genes_test_util.h"
#include "vennelcore/config/presets.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/genes/listings.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::genes::testing {
namespace {

// The pool tests pin the kinds of the filter and frequency transformers: the
// target-encoding kinds (also in this build) are switched off and the one-hot
// kinds black-listed, so that what the pools keep and draw stays those two.
class PoolTest : public GenesTest {
 protected:
  // The settings must be in place before a test makes its pool, since restriction reads them while
  // the pool is being made.
  void SetUp() override {
    GenesTest::SetUp();
    config::config().set("enable_target_encoding", Value(false));
    config::config().set("black_list_genes", Value::list({Value("OHESingleGene"), Value("OHEMultiGene")}));
  }
};
using Names = std::vector<std::string>;

// The names stay in the order of the list, so the comparisons in these tests pin the order of the
// kinds as well as their presence. That order matters for the weighted draws, where factors are
// matched to kinds by position.
Names names(const GeneClassList& list) {
  Names out;
  for (GeneClassRef c : list) out.push_back(c->name);
  return out;
}

const ColumnMap kCols = {{"numeric", {"x1", "x2", "x3"}}, {"categorical", {"c1", "c2"}}};

// The arguments are returned by value, so a test can change or clear a single field without
// affecting the others. The shape of 5 columns agrees with the three numeric and two categorical
// columns above.
GenePool::MakeArgs library_args(std::int64_t nclasses) {
  return {.nclasses = nclasses, .interpretability = 5, .col_dict = kCols, .train_shape = TrainShape{100, 5}};
}

TEST_F(PoolTest, LibraryKeepsTheKindsOfTheProblemThatTheBuildCanMake) {
  const GenePool pool = GenePool::make(library_args(3));
  // Date, lag and text kinds are kept although the data has only numeric and categorical columns:
  // the library pool is cut down by problem and build, not by the column types present.
  EXPECT_EQ(names(pool.restricted_geneclasses()),
            (Names{"BulkInteractionsGene", "ClusterDistGene", "DateTimeGene", "DateGene", "EwmaLagsGene",
                   "FilterGene", "FrequentGene", "HolidayGene", "LagsAggregatesGene", "LagsInteractionGene",
                   "LagsGene", "TextLinClassifierGene", "TextGene", "TruncSvdNumGene"}));
  EXPECT_TRUE(pool);
  // Before restriction the problem type decides.
  struct Case {
    std::int64_t nclasses;
    const char* kept;
    const char* dropped;
  };
  // Each case names one kind that must be in the library for that number of classes and one that
  // must not. OHESingleGene is kept for 1 class although the set-up black-lists it, which shows
  // that this list is taken before the restriction.
  for (const Case& c : {Case{3, "CvTargetEncodeMultiGene", "CvTargetEncodeSingleGene"},
                        Case{3, "TextCNNClassifierMultiGene", "TextLinRegressorGene"},
                        Case{2, "TextCNNClassifierSingleGene", "OHEMultiGene"},
                        Case{2, "WeightOfEvidenceGene", "NeuralNetFeaturesRegressGene"},
                        Case{1, "TextLinRegressorGene", "WeightOfEvidenceGene"},
                        Case{1, "OHESingleGene", "TextCNNClassifierSingleGene"}}) {
    const Names base = names(library_gene_classes(c.nclasses));
    EXPECT_NE(std::find(base.begin(), base.end(), c.kept), base.end()) << c.nclasses << c.kept;
    EXPECT_EQ(std::find(base.begin(), base.end(), c.dropped), base.end()) << c.nclasses << c.dropped;
    // This kind belongs to the library for each of the three class counts, although the restricted
    // pool above does not hold it.
    EXPECT_NE(std::find(base.begin(), base.end(), "LexiLabelEncoderGene"), base.end());
  }
}

TEST_F(PoolTest, DefaultsDummyAndErrors) {
  GenePool::MakeArgs a = library_args(2);
  a.with_defaults = true;
  // The target encoder did not survive, so the frequency encoder stays.
  EXPECT_EQ(names(GenePool::make(a).restricted_geneclasses()),
            (Names{"DateGene", "DateTimeGene", "FilterGene", "FrequentGene", "HolidayGene", "TextGene"}));

  // The black list is given here as one string in list notation, where the set-up passes a real
  // list for genes. Its five transformers cover all six default kinds, as DateGene and
  // DateTimeGene share DatesTransformer.
  config::config().set(
      "black_list_transformers",
      Value("['FrequentTransformer', 'FilterTransformer', 'DatesTransformer', 'IsHolidayTransformer', "
            "'TextTransformer']"));
  // With no default kind left, making the pool throws. The first list in the message holds only
  // the types the data has, categorical and numeric, while the second holds the types there were
  // before the restriction.
  EXPECT_EQ(
      message_of<RuntimeError>([&] { GenePool::make(a); }),
      "Restrictions left no default genes for type(s): ['categorical' 'numeric'] after restrictions on types: "
      "['categorical', 'date', 'datetime', 'numeric', 'ohe_categorical', 'text'].\nIf dropping of entire column types is a "
      "problem, try reducing interpretability settings, increasing 'feature_engineering_effort' or check "
      "black_list_transformers/genes.");
  // The black list is still in force and the arguments are otherwise the same, so the flag alone
  // turns the error into an empty pool.
  a.dummy = true;
  EXPECT_EQ(GenePool::make(a).size(), 0u);
  config::config().set("black_list_transformers", Value(""));

  GenePool::MakeArgs no_cols = library_args(2);
  // The two missing arguments give different error types: no columns is a ValueError, no shape an
  // AssertionError. A caller that catches one does not catch the other.
  no_cols.col_dict.reset();
  EXPECT_THROW(GenePool::make(no_cols), ValueError);
  GenePool::MakeArgs no_shape = library_args(2);
  no_shape.train_shape.reset();
  EXPECT_THROW(GenePool::make(no_shape), AssertionError);
  // The pool itself asserts the shape bare.
  EXPECT_EQ(
      message_of<AssertionError>([] { GenePool pool({}, {}, {}, {}, {}, nullptr, true, std::nullopt); }), "");
}

// What the defaults pool logs about column types its restriction lost: the
// lost kinds' types at debug level, the data's types left without a kind at
// info level (unless that is one categorical type alone); the one-hot kind
// below the small-data size or with one-hot columns, the text kinds when
// text is more than 0.3 of the columns.
TEST_F(PoolTest, DefaultsLogTheColumnTypesTheRestrictionLeftWithoutAKind) {
  // The sink keeps the record's own message and ignores the formatted text, so the comparisons
  // below do not depend on any log format.
  struct Sink : logging::Handler {
    std::vector<std::string> messages;
    void emit(const logging::LogRecord& r, const std::string&) override { messages.push_back(r.message); }
  };
  // The counter gives each run in this process a logger name of its own, so a repeated test does
  // not write to the handler of an earlier run.
  static int n = 0;
  auto logger = logging::get_logger("pool_test_" + std::to_string(n++));
  // The level has to let debug records through, because the lines about lost types are logged at
  // that level.
  logger->set_level(9);
  logger->propagate = false;
  auto sink = std::make_shared<Sink>();
  logger->add_handler(sink);
  // The cases treat the data size as rows times columns: 99 x 5 = 495 is below 500 and counts as
  // small, while 100 x 5 = 500 does not. The comparison is therefore strict.
  config::config().set("statistical_threshold_data_size_small", Value(500));
  const std::string lost_ohe =
      "Note: Restrictions left no default genes for type(s): ['ohe_categorical'], only have support for: "
      "['categorical', 'date', 'datetime', 'numeric', 'text'].\n";
  // The first list holds the data's types that have no kind, including time_column, which is not
  // among the types before restriction either. It is separated by spaces, while the other lists
  // use commas.
  const std::string uncovered_two =
      "Restrictions left no default genes for type(s): ['ohe_categorical' 'time_column'], only have support "
      "for: ['categorical', 'date', 'datetime', 'numeric', 'text'] after restrictions on types: ['categorical', "
      "'date', 'datetime', 'numeric', 'ohe_categorical', 'text'].\nIf dropping of entire column types is a "
      "problem, try reducing interpretability settings, increasing 'feature_engineering_effort' or check "
      "black_list_transformers/genes.";
  struct Case {
    const char* name;
    ColumnMap cols;
    TrainShape shape;
    // The three flags say, in this order, whether the line on lost types is logged, whether the
    // line on uncovered types is logged, and whether the linear text kind is in the pool.
    bool lost_line, uncovered_line, text_lin;
  };
  // Seven columns make the text share easy to place around the limit: three text columns give 3 /
  // 10 = 0.3, which is not above it, and four give 4 / 11, about 0.36, which is.
  const ColumnMap base = {{"numeric", {"x1", "x2", "x3", "x4", "x5", "x6"}}, {"categorical", {"c1"}}};
  // The base is copied for each case and the new types are appended, so no case sees the columns
  // of another.
  auto with = [&](std::vector<std::pair<std::string, std::vector<std::string>>> more) {
    ColumnMap m = base;
    for (auto& e : more) m.push_back(std::move(e));
    return m;
  };
  const Case cases[] = {
      {"small data: one-hot kind lost", base, {99, 5}, true, false, false},
      {"exactly the small size is not small", base, {100, 5}, false, false, false},
      {"one-hot columns alone are passed over",
       with({{"ohe_categorical", {"o1"}}}),
       {100, 5},
       true,
       false,
       false},
      {"two types without a kind",
       with({{"ohe_categorical", {"o1"}}, {"time_column", {"t"}}}),
       {100, 5},
       true,
       true,
       false},
      {"text of exactly 0.3", with({{"text", {"s1", "s2", "s3"}}}), {100, 5}, false, false, false},
      {"text above 0.3", with({{"text", {"s1", "s2", "s3", "s4"}}}), {100, 5}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sink outlives the pools, so without this a line logged in an earlier case would still be
    // found in the next one.
    sink->messages.clear();
    const GenePool pool = GenePool::make({.nclasses = 2,
                                          .with_defaults = true,
                                          .interpretability = 5,
                                          .col_dict = c.cols,
                                          .train_shape = c.shape,
                                          .logger = logger});
    // The whole message has to match, so a line that names other types does not count as the
    // expected one.
    const auto logged = [&](const std::string& m) {
      return std::find(sink->messages.begin(), sink->messages.end(), m) != sink->messages.end();
    };
    EXPECT_EQ(logged(lost_ohe), c.lost_line);
    EXPECT_EQ(logged(uncovered_two), c.uncovered_line);
    const Names kinds = names(pool.restricted_geneclasses());
    EXPECT_EQ(std::find(kinds.begin(), kinds.end(), "TextLinClassifierGene") != kinds.end(), c.text_lin);
  }
}

TEST_F(PoolTest, FilterKeepsTheSettingsAndSetBoosterWaits) {
  GenePool pool = GenePool::make(library_args(2));
  const GenePool numeric = pool.filter([](const GeneClass& c) { return c.coltype == "numeric"; });
  // Filtering returned a new pool, and the one it was called on still holds all its kinds.
  EXPECT_EQ(names(pool.restricted_geneclasses()),
            (Names{"BulkInteractionsGene", "ClusterDistGene", "DateTimeGene", "DateGene", "EwmaLagsGene",
                   "FilterGene", "FrequentGene", "HolidayGene", "LagsAggregatesGene", "LagsInteractionGene",
                   "LagsGene", "TextLinClassifierGene", "TextGene", "TruncSvdNumGene"}));
  // The list is what restriction leaves of the filtered kinds. FrequentGene is in it although the
  // predicate asks for numeric kinds and the pool tests also draw it for categorical columns.
  EXPECT_EQ(names(numeric.restricted_geneclasses()),
            (Names{"BulkInteractionsGene", "ClusterDistGene", "FilterGene", "FrequentGene",
                   "TruncSvdNumGene"}));  // fallback again
  // The settings come along with the filtered pool, so it can be restricted without being told
  // them again.
  EXPECT_EQ(numeric.interpretability(), 5);
  EXPECT_EQ(numeric.train_shape(), (TrainShape{100, 5}));
  pool.set_booster("lightgbm");
  EXPECT_EQ(pool.booster(), "lightgbm");
  EXPECT_THROW(pool.restrict_classes(), TypeError);  // interpretability is required
  // The failed call has already replaced the stored settings: both the interpretability of 5 and
  // the booster set above are gone. A caller that catches the error must not count on the earlier
  // values.
  EXPECT_FALSE(pool.interpretability().has_value());
  EXPECT_FALSE(pool.booster().has_value());
}

TEST_F(PoolTest, StoredFormKeepsEveryField) {
  GenePool pool = GenePool::make(library_args(3));
  pool.set_booster("gbtree");  // stored, restriction not recomputed
  const GenePool back = GenePool::from_value(pool.to_value());
  // The kinds before and after restriction are compared separately. Both lists are part of the
  // stored form, so the rebuilt pool offers the same choice as the first.
  EXPECT_EQ(back.geneclasses(), pool.geneclasses());
  EXPECT_EQ(back.restricted_geneclasses(), pool.restricted_geneclasses());
  EXPECT_EQ(back.booster(), "gbtree");
  EXPECT_EQ(back.interpretability(), 5);
  EXPECT_EQ(back.train_shape(), (TrainShape{100, 5}));
}

TEST_F(PoolTest, RandomKindByWeight) {
  const GenePool pool = GenePool::make(library_args(2));
  core::RandomState rnd(4);
  // The state is saved to tell a call that draws from one that does not. A type without candidates
  // returns null before any draw.
  const auto before = rnd.get_state();
  // The last argument is true here and still nothing is thrown: it concerns a pool that is empty
  // as a whole, as shown further down, not a type that has no kind in a filled pool.
  EXPECT_EQ(pool.get_random_gene_class(rnd, nullptr, "ohe_categorical", true), nullptr);
  EXPECT_EQ(rnd.get_state(), before);
  EXPECT_EQ(pool.get_random_gene_class(rnd, nullptr, "numeric")->coltype, "numeric");
  EXPECT_NE(rnd.get_state(), before);  // one draw even for one candidate

  // Candidates: BulkInteractionsGene, ClusterDistGene, DateTimeGene, DateGene, EwmaLagsGene, FilterGene,
  // FrequentGene, HolidayGene, LagsAggregatesGene, LagsInteractionGene, LagsGene, TextLinClassifierGene,
  // TextGene, TruncSvdNumGene.
  const std::vector<double> only_second = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0,
                                           0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                            scaled = {3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0,
                                      3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 9.0};
  // The factors are matched to the candidates by position and multiply their weights. The single 1
  // stands in seventh place, that of FrequentGene, and every other weight becomes 0, so each of
  // the twenty draws has to give that kind.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(pool.get_random_gene_class(rnd, &only_second)->name, "FrequentGene");
  // Two generators with the same seed compare the two ways of drawing. A common factor of 3 leaves
  // the relative weights as they are, so the results agree. The list has fifteen factors for
  // fourteen candidates, and the last one, 9, has no candidate and no effect.
  core::RandomState a(9), b(9);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(pool.get_random_gene_class(a, &scaled), pool.get_random_gene_class(b, nullptr));
  const std::vector<double> short_p = {1.0};
  // Too few factors: the choice refuses the weights before it draws.
  const auto at = rnd.get_state();
  // One factor for fourteen candidates leaves fewer weights than kinds, which is an error, unlike
  // the surplus factor above.
  EXPECT_EQ(message_of<ValueError>([&] { pool.get_random_gene_class(rnd, &short_p); }),
            "'a' and 'p' must have same size");
  EXPECT_EQ(rnd.get_state(), at);

  config::config().set("feature_engineering_effort", Value(0));
  // The empty pool is built through the constructor, with no kinds at all. It still needs a shape,
  // since the constructor asserts that one is given.
  const GenePool empty(GeneClassList{}, {}, {}, 5, {}, nullptr, true, TrainShape{1, 1});
  EXPECT_FALSE(empty);
  // This pool was made before the setting changed and still yields a kind, so drawing works on the
  // kinds it already holds.
  EXPECT_EQ(pool.get_random_gene_class(rnd, nullptr, std::nullopt, false) != nullptr, true);
  // Without the last argument an empty pool answers with null, so such a caller has to check the
  // result. With true it throws instead.
  EXPECT_EQ(empty.get_random_gene_class(rnd), nullptr);
  EXPECT_EQ(message_of<IndexError>([&] { empty.get_random_gene_class(rnd, nullptr, std::nullopt, true); }),
            "GenePool is empty, cannot create any genes");
  // The default choice has its own, longer message for an empty pool, so the two calls can be told
  // apart by their text.
  EXPECT_EQ(message_of<IndexError>([&] { empty.get_default_gene_class("numeric", std::nullopt, true); }),
            "GenePool is empty, cannot create any genes:  Lower interpretability or remove black listed "
            "transformers/genes.  If this is unexpected, please contact Vennel support.");
}

TEST_F(PoolTest, DefaultKindDrawsOnTheProcessGenerator) {
  const GenePool pool = GenePool::make(library_args(2));
  // No generator is passed to the default choice: it draws on the one shared by the whole process.
  // Its result therefore depends on all earlier draws there, and the seed is set to start from a
  // known point.
  core::process_rng().seed(1);
  const auto before = core::process_rng().numpy().get_state();
  EXPECT_EQ(pool.get_default_gene_class("ohe_categorical", std::nullopt, true), nullptr);
  // As with the random choice, a type without candidates leaves the shared generator where it was.
  EXPECT_EQ(core::process_rng().numpy().get_state(), before);
  EXPECT_EQ(pool.get_default_gene_class("categorical")->name, "FrequentGene");
  // FrequentGene comes back and the shared state has moved, so even asking for a default kind
  // shifts later draws in the same process.
  EXPECT_NE(core::process_rng().numpy().get_state(), before);
}

// A pool and a seeded generator give the same genes on every run.
std::vector<std::string> seeded_genes(std::int64_t seed) {
  const GenePool pool = GenePool::make(library_args(2));
  // One generator serves the choice of the kind, the number of columns and the parameters. Their
  // order is part of the result: a draw added or moved anywhere changes all the genes after it.
  core::RandomState rnd(seed);
  std::vector<std::string> keys;
  for (int i = 0; i < 4; ++i) {
    GeneClassRef cls = pool.get_random_gene_class(rnd);
    for (const auto& [type, cols] : kCols) {
      // A kind whose type has no columns here adds no key, but the draw that chose it is already
      // used up, so four rounds can give fewer than four keys.
      if (type != cls->coltype) continue;
      // The number of columns is passed as the limit. The count that comes back must not exceed
      // it, since the next line steps that far into the list.
      const std::int64_t n = cls->sample_from_feature_num_distr(rnd, static_cast<std::int64_t>(cols.size()));
      // The first n columns are taken, not a random selection, so only their number varies.
      std::vector<std::string> chosen(cols.begin(), cols.begin() + n);
      keys.push_back(make_random_gene(*cls, {{type, chosen}}, rnd).key());
    }
  }
  return keys;
}

TEST_F(PoolTest, SeededGenesRepeat) {
  const std::vector<std::string> first = seeded_genes(2026);
  // The repeated run makes a new pool and a new generator, so equal keys show that nothing carries
  // over from the first run.
  EXPECT_EQ(seeded_genes(2026), first);
  // The fixed keys go further than the comparison of two runs: they also catch a change in the
  // order of the draws, the weights or the list of kinds, which would alter both runs alike.
  EXPECT_EQ(first, (std::vector<std::string>{
                       // The date, text and time kinds drawn in between find no column of their type.
                       "FilterGene(num_cols=['x1'], output_features_to_drop=[])",
                       "TruncSvdNumGene(num_cols=['x1', 'x2'], n_components='2', random_state='851009484', "
                       "output_features_to_drop=[])",
                   }));
}

TEST_F(PoolTest, Listings) {
  const Listing all = get_all_transformers();
  EXPECT_EQ(all.classes, all_genes());
  EXPECT_EQ(all.genes.size(), 51u);
  // The transformer list names each one once, and it is shorter than the gene list where several
  // kinds build the same transformer.
  EXPECT_EQ(std::count(all.transformers.begin(), all.transformers.end(), "CVTargetEncodeDT"), 1);
  EXPECT_TRUE(std::is_sorted(all.transformers.begin(), all.transformers.end()));
  const auto cv = std::find(all.transformers.begin(), all.transformers.end(), "CVTargetEncodeDT");
  const auto cd = std::find(all.transformers.begin(), all.transformers.end(), "ClusterDistTransformer");
  // The order is by character code, where capitals come before small letters: the V of
  // CVTargetEncodeDT sorts before the l of ClusterDistTransformer. Sorting without regard to case
  // would put them the other way round.
  EXPECT_LT(cv, cd);
  for (const std::string& t : get_all_text_transformers())
    EXPECT_NE(std::find(all.transformers.begin(), all.transformers.end(), t), all.transformers.end()) << t;

  const Listing five = knobs_to_transformers(1, 1, 5, false, {100, 5});
  // Thirteen transformers stand against fifteen kinds below, since the two date kinds share one
  // transformer and so do the two linear text kinds.
  EXPECT_EQ(five.transformers,
            (Names{"BulkInteractionsTransformer", "ClusterDistTransformer", "DatesTransformer",
                   "EwmaLagsTransformer", "FilterTransformer", "FrequentTransformer", "IsHolidayTransformer",
                   "LagsAggregatesTransformer", "LagsInteractionTransformer", "LagsTransformer",
                   "TextLinModelTransformer", "TextTransformer", "TruncSVDNumTransformer"}));
  // Both the classifier and the regressor of the linear text kind are listed, unlike in a pool,
  // where the number of classes leaves only one of them.
  EXPECT_EQ(
      names(five.classes),
      (Names{"BulkInteractionsGene", "ClusterDistGene", "DateTimeGene", "DateGene", "EwmaLagsGene",
             "FilterGene", "FrequentGene", "HolidayGene", "LagsAggregatesGene", "LagsInteractionGene",
             "LagsGene", "TextLinClassifierGene", "TextLinRegressorGene", "TextGene", "TruncSvdNumGene"}));
  config::config().set("recipe", Value("compliant"));
  // With this recipe and no interpretability given, the listing has to be the same as for an
  // explicit 10.
  EXPECT_EQ(knobs_to_transformers(1, 1, std::nullopt, true, {100, 5}).genes,
            knobs_to_transformers(1, 1, 10, true, {100, 5}).genes);

  // The presets read the same names through the hook start-up installed.
  const config::GeneCatalogueNames hooked = config::all_transformer_and_gene_names();
  // Presets and listings must agree name by name and in the same order, or a preset could name a
  // gene that the pools do not know.
  EXPECT_EQ(hooked.transformers, all.transformers);
  EXPECT_EQ(hooked.genes, all.genes);
}

}  // namespace
}  // namespace vennelcore::genes::testing
