// Random and default genes, and the time-series and date parameters they get.
#include "vennelcore/genes/factories.h"

#include <gtest/gtest.h>

#include "genes_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::genes::testing {
namespace {

using FactoriesTest = GenesTest;

// Replays the expected draws by hand on a second generator and compares the results, which pins
// the order of the draws as well as their values.
TEST_F(FactoriesTest, RandomGeneDrawsMutationsByNameThenTheSeed) {
  // Equal seeds give both generators the same stream, so the twin has to make the same calls in
  // the same order.
  core::RandomState rnd(11), twin(11);
  const Gene g = make_random_gene(kind("TextClusterDistGene"), {{"text", {"t"}}}, rnd);
  // max_features, max_ngram, n_clusters, random_state, sparsify: name order.
  const std::int64_t max_features = twin.choice_one(4), max_ngram = twin.choice_one(3),
                     n_clusters = twin.choice_one(32);
  // Stands for the draw from the one-value list of random_state. Its result is not needed, but the
  // call keeps the twin in step with the factory.
  twin.choice_one(1);
  const std::int64_t sparsify = twin.choice_one(2);
  // The seed is drawn last, after the mutations, and replaces the listed value. The upper bound is
  // exclusive, so the largest seed is 4294967294.
  const std::int64_t seed = twin.randint(0, 4294967295LL);
  const ValueMap& p = g.parameters();
  EXPECT_EQ(p.at(Value("max_features")),
            (Value::List{100, 1000, 2000, 10000})[static_cast<std::size_t>(max_features)]);
  // The draw is an index and the list starts at 1, so index 2 means a max_ngram of 3.
  EXPECT_EQ(p.at(Value("max_ngram")).as_int(), max_ngram + 1);
  EXPECT_EQ(p.at(Value("n_clusters")).as_int(), n_clusters + 1);
  // True is first in the list, so index 0 gives true and index 1 false.
  EXPECT_EQ(p.at(Value("sparsify")).as_bool(), sparsify == 0);
  EXPECT_EQ(p.at(Value("random_state")).as_int(), seed);
  // Equal states show that the factory drew exactly this much and nothing more; an extra draw
  // would shift every later random choice of a run.
  EXPECT_EQ(rnd.get_state(), twin.get_state());
}

TEST_F(FactoriesTest, RandomGeneColumns) {
  core::RandomState rnd(1);
  const Gene svd = make_random_gene(kind("TruncSvdNumGene"), {{"numeric", {"c", "a"}}}, rnd);
  // The columns were given as c, a and come out sorted.
  EXPECT_EQ(py_repr(svd.parameters().at(Value("num_cols"))), "['a', 'c']");
  const std::int64_t seed = svd.parameters().at(Value("random_state")).as_int();
  EXPECT_GE(seed, 0);
  EXPECT_LE(seed, 4294967294LL);
  // Two types sharing a parameter: the later type in name order wins.
  const Gene freq =
      make_random_gene(kind("FrequentGene"), {{"categorical", {"x"}}, {"ohe_categorical", {"y"}}}, rnd);
  EXPECT_EQ(py_repr(freq.parameters().at(Value("cat_cols"))), "['y']");

  // An empty dict and an empty column list are separate failures with separate messages, so the
  // text is compared and not just the type.
  EXPECT_EQ(message_of<AssertionError>([&] { make_random_gene(kind("FilterGene"), {}, rnd); }),
            "Columns dict is empty");
  EXPECT_EQ(message_of<AssertionError>([&] {
              make_random_gene(kind("FilterGene"), {{"numeric", {}}}, rnd);
            }),
            "Columns value is empty string for key: numeric");
  EXPECT_THROW(make_random_gene(kind("FilterGene"), {{"numcat", {"a"}}}, rnd), KeyError);
}

TEST_F(FactoriesTest, DefaultGeneTakesFirstValuesAndTheGivenSeed) {
  const Gene te = make_default_gene(kind("CvTargetEncodeSingleGene"), "c", "categorical");
  // The values come from the front of each mutation list. They can differ from get_default_params:
  // for the multi-class kind that gives a steepness of 3 and min_rows of 10, while here they are 1
  // and None. Leaving out the seed gives 42.
  EXPECT_EQ(te.key(),
            "CvTargetEncodeSingleGene(cat_cols=['c'], num_folds='5', random_state='42', cv_type='KFold', "
            "inflection_point='10', steepness='1', min_rows='None', multi_class='False', "
            "output_features_to_drop=[])");
  const Gene seeded = make_default_gene(kind("TextLinRegressorGene"), "t", "text", 9);
  EXPECT_EQ(seeded.parameters().at(Value("random_state")).as_int(), 9);
  // Passing nullopt differs from leaving the argument out: the seed is then null instead of 42.
  const Gene unseeded = make_default_gene(kind("FrequentGene"), "c", "categorical", std::nullopt);
  EXPECT_TRUE(unseeded.parameters().at(Value("random_state")).is_null());
}

TEST_F(FactoriesTest, DateGenesGetTheEncoderAndNoFormat) {
  const Gene plain = make_default_gene(kind("HolidayGene"), "d", "date");
  // Without a time-series record both date parameters are still added, as None, at the end of the
  // key.
  EXPECT_EQ(plain.key(),
            "HolidayGene(dt_cols=['d'], country='US', random_state='42', output_features_to_drop=[], "
            "encoder='None', datetime_format='None')");
  TimeSeriesGeneInfo tsgi;
  tsgi.dtlabel_encoder = std::make_shared<transformers::DateTimeLabelEncoder>("d", 1.0);
  core::RandomState rnd(2);
  const Gene ts = make_random_gene(kind("DateTimeGene"), {{"datetime", {"d"}}}, rnd, std::nullopt, {}, &tsgi);
  // Compares pointers: the gene shares the record's encoder and does not hold a copy of it.
  EXPECT_EQ(ts.parameters().at(Value("encoder")).as_object(), tsgi.dtlabel_encoder);
  EXPECT_TRUE(ts.parameters().at(Value("datetime_format")).is_null());
}

// Returns a fresh record on each call, so a test can change its own. The lag feature equals the
// target, and there are as many lags as differencing orders, which the tests below build on.
TimeSeriesGeneInfo record() {
  TimeSeriesGeneInfo t;
  t.tgc = {"g1", "g2", "g3"};
  t.lag_sizes = {1, 2, 3};
  t.lag_feature = "sales";
  t.target = "sales";
  t.orders = {0, 1, 2};
  return t;
}

TEST_F(FactoriesTest, LagGenesTakeTheRecord) {
  const TimeSeriesGeneInfo tsgi = record();
  const Gene lags = make_default_gene(kind("LagsGene"), "date", "time_column", 42, std::nullopt, {}, &tsgi);
  EXPECT_EQ(py_repr(lags.parameters().at(Value("tgc"))), "['g1', 'g2', 'g3']");
  EXPECT_EQ(py_repr(lags.parameters().at(Value("lag_sizes"))), "[1, 2, 3]");
  EXPECT_EQ(lags.parameters().at(Value("lag_feature")).as_string(), "sales");

  const Gene agg =
      make_default_gene(kind("LagsAggregatesGene"), "date", "time_column", 42, std::nullopt, {}, &tsgi);
  // The default gene takes the complete list of aggregates, not a selection.
  EXPECT_EQ(py_repr(agg.parameters().at(Value("aggregates"))),
            "['min', 'max', 'mean', 'std', 'skew', 'kurtosis', 'median', 'sum']");

  // A random gene takes a subset of the group columns, the first in front.
  for (int seed = 0; seed < 20; ++seed) {
    core::RandomState rnd(static_cast<std::int64_t>(seed));
    const Gene g =
        make_random_gene(kind("LagsGene"), {{"time_column", {"date"}}}, rnd, std::nullopt, {}, &tsgi);
    const Value& tgc = g.parameters().at(Value("tgc"));
    ASSERT_GE(tgc.size(), 1u);
    EXPECT_EQ(tgc.at(0).as_string(), "g1");
  }
}

TEST_F(FactoriesTest, LagInteractionOfASingleLagLeavesTheRecordAlone) {
  TimeSeriesGeneInfo tsgi = record();
  // An interaction needs two lag sizes, and one is not enough to draw a pair from.
  tsgi.lag_sizes = {7};
  const Gene g =
      make_default_gene(kind("LagsInteractionGene"), "date", "time_column", 3, std::nullopt, {}, &tsgi);
  const auto& inter = g.parameters().at(Value("lag_interactions")).at(0).as_object<LagsInteraction>();
  // The missing partner is the single lag plus one, so 7 gives the pair 7 and 8. A set is used
  // because either may end up on the left.
  EXPECT_EQ(std::set<std::int64_t>({inter->lh_size(), inter->rh_size()}), (std::set<std::int64_t>{7, 8}));
  // The added 8 must not leak into the caller's record, which other genes are built from.
  EXPECT_EQ(tsgi.lag_sizes, std::vector<std::int64_t>{7});
  // Same seed, same draws.
  const Gene again =
      make_default_gene(kind("LagsInteractionGene"), "date", "time_column", 3, std::nullopt, {}, &tsgi);
  EXPECT_EQ(again.key(), g.key());
  // No lag size at all: the draw of the two sizes fails as NumPy's does.
  tsgi.lag_sizes.clear();
  // Written as try and catch because the message is checked too, which EXPECT_THROW cannot do.
  try {
    (void)make_default_gene(kind("LagsInteractionGene"), "date", "time_column", 3, std::nullopt, {}, &tsgi);
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "'a' cannot be empty unless no samples are taken");
  }
}

TEST_F(FactoriesTest, ADefaultLagGeneWithoutASeedFailsAtItsFirstDraw) {
  const TimeSeriesGeneInfo tsgi = record();
  // Nothing to draw: the gene is made, its seed left empty.
  const Gene lags =
      make_default_gene(kind("LagsGene"), "date", "time_column", std::nullopt, std::nullopt, {}, &tsgi);
  EXPECT_TRUE(lags.parameters().at(Value("random_state")).is_null());
  EXPECT_EQ(lags.parameters().at(Value("lag_feature")).as_string(), "sales");
  // A draw is due: the interaction's two lag sizes, or a lag feature among
  // other numeric columns.
  config::config().set("prob_lag_non_targets", Value(1.0));
  // Returns a call to be run later. The inner lambda copies cls and numerics, since both are gone
  // once the outer one returns; tsgi can be held by reference because it outlives the loop. Both
  // results have the same closure type, which lets them stand in one braced list.
  const auto no_seed = [&](const char* cls, std::vector<std::string> numerics) {
    return [&tsgi, cls, numerics] {
      (void)make_default_gene(kind(cls), "date", "time_column", std::nullopt, std::nullopt, {}, &tsgi,
                              numerics);
    };
  };
  // The interaction draws in any case. LagsGene draws only because another numeric column, x, is
  // offered and the probability of a non-target lag feature was set to 1.
  for (const auto& made : {no_seed("LagsInteractionGene", {}), no_seed("LagsGene", {"x"})}) {
    try {
      made();
      FAIL() << "no error";
    } catch (const AttributeError& e) {
      EXPECT_EQ(e.message(), "'NoneType' object has no attribute 'choice'");
    }
  }
}

TEST_F(FactoriesTest, DifferencingOrdersStayTheRecordsForASampledLagList) {
  // With these two settings the three lags of the record are sampled down to two.
  config::config().set("sample_lag_sizes", Value(true));
  config::config().set("max_sampled_lag_sizes", Value(2));
  const TimeSeriesGeneInfo tsgi = record();
  Gene g = make_default_gene(kind("EwmaLagsGene"), "date", "time_column", 1, std::nullopt, {}, &tsgi);
  EXPECT_EQ(g.parameters().at(Value("lag_sizes")).size(), 2u);
  // The orders are not cut to match the shorter lag list. A second difference spans three values,
  // so order 2 cannot be met with two lags.
  EXPECT_EQ(py_repr(g.parameters().at(Value("orders"))), "[0, 1, 2]");
  // Two lags are too few for the second differences: the transformer says so.
  EXPECT_THROW((void)g.make_transformer(), ValueError);
}

// set_param_time_gene changes the map in place, so a copy taken beforehand serves as the
// reference.
TEST_F(FactoriesTest, NonTimeSeriesCallsLeaveParametersAlone) {
  ValueMap p{{Value("num_cols"), texts({"a"})}};
  const ValueMap before = p;
  // A lag kind without a record gets nothing added.
  set_param_time_gene(kind("LagsGene"), "time_column", nullptr, 1, p, {});
  // The date type alone is not enough: FilterGene is not a date kind, so it gets no encoder or
  // format, while HolidayGene above does.
  set_param_time_gene(kind("FilterGene"), "date", nullptr, 1, p, {});
  EXPECT_EQ(py_repr(Value(p)), py_repr(Value(before)));
}

}  // namespace
}  // namespace vennelcore::genes::testing

namespace vennelcore::genes::testing {
namespace {

// The cluster genes build transformers that fit on their column.
TEST_F(FactoriesTest, ClusterGenesBuildFittableTransformers) {
  std::vector<double> x;
  std::vector<int64_t> y;
  for (int i = 0; i < 30; ++i) {
    // Makes three well-separated groups: 0 to 2.7, 10.1 to 12.8 and 20.2 to 22.9.
    x.push_back(i % 3 * 10.0 + 0.1 * i);
    // The target is 1 exactly for the lowest group, so the cluster of a row determines its target.
    y.push_back(i % 3 == 0);
  }
  const framekit::Frame X{{"n", framekit::Column::from_vector(x)}};
  Gene te = make_default_gene(kind("ClusterIDTargetEncodeSingleGene"), "n", "numeric");
  // The cast gives null if the gene built something other than a frame transformer, hence the
  // assertion before its use.
  auto encoder = std::dynamic_pointer_cast<transformers::FrameTransformer>(te.make_transformer());
  ASSERT_TRUE(encoder);
  const framekit::Frame out = encoder->fit_transform(X, framekit::Column::from_vector(y));
  EXPECT_EQ(out.names(), (std::vector<std::string>{"ClusterTE:ClusterID3:n.0"}));
  EXPECT_EQ(out.nrows(), 30u);

  std::vector<std::string> words;
  // Two distinct texts that follow the same every-third-row pattern as the target.
  for (int i = 0; i < 30; ++i) words.push_back(i % 3 == 0 ? "red apple" : "green pear tree");
  Gene text = make_default_gene(kind("TextClustTESingleGene"), "t", "text");
  auto text_encoder = std::dynamic_pointer_cast<transformers::FrameTransformer>(text.make_transformer());
  ASSERT_TRUE(text_encoder);
  const framekit::Frame encoded = text_encoder->fit_transform(
      framekit::Frame{{"t", framekit::Column::from_strings(words)}}, framekit::Column::from_vector(y));
  EXPECT_EQ(encoded.nrows(), 30u);
  EXPECT_EQ(encoded.ncols(), 1u);
}

}  // namespace
}  // namespace vennelcore::genes::testing
