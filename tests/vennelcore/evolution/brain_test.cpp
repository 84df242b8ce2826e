// The individual's side of the feature brain: matching a stored individual
// with the current data, the stored records and the import.
#include <gtest/gtest.h>

#include "evolution_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/transformers/base/target.h"
#include "vennelcore/transformers/base/time_series_base.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"

namespace vennelcore::evolution::testing {
namespace {

// Checks how an Individual is matched with, imported from and cleaned against stored data, using
// small individuals built by make_individual. SetUp prepares one gene pool per test, and it does
// so after the base SetUp, because that one turns target encoding off and so settles which gene
// kinds the library holds. Individuals receive the pool by address, which is why the fixture owns
// it for the whole test body. The matching tests hold one receiver fixed and vary a candidate; the
// later ones import or clean an individual and then read its state back.
class BrainTest : public EvolutionTest {
 protected:
  void SetUp() override {
    EvolutionTest::SetUp();
    pool_ = std::make_unique<genes::GenePool>(library_pool());
  }
  std::unique_ptr<genes::GenePool> pool_;
};

// Each row spoils or keeps one property of an otherwise matching candidate. Receiver and candidate
// are built from different seeds (7 and 3), so the "same data" row also shows that the seed does
// not prevent a match.
TEST_F(BrainTest, SimilarTable) {
  const IndividualPtr receiver = make_individual(*pool_);
  struct Case {
    const char* what;
    // Applied to the candidate only; the receiver keeps the values from make_individual.
    std::function<void(Individual&)> change;
    genes::ColumnMap current;
    bool similar;
  };
  const genes::ColumnMap same = small_columns();
  const genes::ColumnMap more = {{"numeric", {"x1", "x2", "x3", "x4"}}, {"categorical", {"c1", "c2"}}};
  const genes::ColumnMap fewer = {{"numeric", {"x1", "x2"}}, {"categorical", {"c1", "c2"}}};
  // The extra type has an empty column list, so no column is missing; the differing set of types
  // alone prevents the match.
  const genes::ColumnMap extra_type = {
      {"numeric", {"x1", "x2", "x3"}}, {"categorical", {"c1", "c2"}}, {"text", {}}};
  // The receiver has interpretability 5 and one class. A candidate at 4 is refused and one at 6
  // accepted, so a candidate may be more interpretable than the receiver but not less.
  const std::vector<Case> cases = {
      {"same data", [](Individual&) {}, same, true},
      {"current data has more columns", [](Individual&) {}, more, true},
      {"candidate uses a missing column", [](Individual&) {}, fewer, false},
      {"a type on one side only", [](Individual&) {}, extra_type, false},
      {"other class count", [](Individual& c) { c.num_classes = 2; }, same, false},
      {"other target", [](Individual& c) { c.target = "z"; }, same, false},
      {"less interpretable candidate", [](Individual& c) { c.interpretability = 4; }, same, false},
      {"more interpretable candidate", [](Individual& c) { c.interpretability = 6; }, same, true},
      {"unknown booster",
       [](Individual& c) {
         c.xgb_parms() = Value::dict({{Value("booster"), Value("nonesuch")}});
       },
       same, false},
  };
  for (const Case& c : cases) {
    // A fresh candidate for each row, so that one row's change cannot leak into the next.
    IndividualPtr cand = make_individual(*pool_, 3);
    c.change(*cand);
    EXPECT_EQ(receiver->similar(cand.get(), nullptr, &c.current), c.similar) << c.what;
    // Taken after the change, so the record carries it. Matching against the record alone must
    // give the same answer as matching against the live individual.
    const Individual::SimilarData data = cand->get_similar_data();
    EXPECT_EQ(receiver->similar(nullptr, &data, &c.current), c.similar) << c.what;
  }
  EXPECT_EQ(message_of<AssertionError>([&] { receiver->similar(nullptr); }), "data and indiv are None");
}

// A classification compares the two label lists position by position; a
// side without a target transformer, or one without labels, and an absent
// interpretability cannot be compared and are errors, not a match of
// empty lists or a skipped step.
TEST_F(BrainTest, SimilarNeedsLabelsAndKnobsToCompare) {
  auto encoder = [](std::vector<std::string> labels) {
    auto e = std::make_shared<transformers::LabelEncoder>();
    e->fit(framekit::Column::from_strings(labels));
    return e;
  };
  const genes::ColumnMap cols = small_columns();
  IndividualPtr receiver = make_individual(*pool_);
  IndividualPtr cand = make_individual(*pool_, 3);
  // make_individual sets one class. Both sides are raised together, since a differing class count
  // already prevents a match and would hide the label comparison.
  receiver->num_classes = cand->num_classes = 2;
  receiver->target_transformer = encoder({"no", "yes"});
  cand->target_transformer = encoder({"no", "yes"});
  EXPECT_TRUE(receiver->similar(cand.get(), nullptr, &cols));
  cand->target_transformer = encoder({"no", "maybe"});
  EXPECT_FALSE(receiver->similar(cand.get(), nullptr, &cols));
  // The class count stays 2 on both sides, so it is the longer label list that prevents this
  // match.
  cand->target_transformer = encoder({"no", "yes", "maybe"});
  EXPECT_FALSE(receiver->similar(cand.get(), nullptr, &cols));
  cand->target_transformer = nullptr;
  EXPECT_EQ(message_of<AttributeError>([&] { receiver->similar(cand.get(), nullptr, &cols); }),
            "'NoneType' object has no attribute 'classes_'");
  cand->target_transformer = std::make_shared<transformers::LabelEncoder>();  // never fitted: no labels
  EXPECT_EQ(message_of<AttributeError>([&] { receiver->similar(cand.get(), nullptr, &cols); }),
            "the target transformer of a classification has no attribute 'classes_'");
  // Matching labels are put back so that the comparison gets past them and reaches the missing
  // interpretability.
  cand->target_transformer = encoder({"no", "yes"});
  cand->interpretability = std::nullopt;
  // The message follows Python's wording: the receiver's 5 is the left operand and the candidate's
  // absent value the right one.
  EXPECT_EQ(message_of<TypeError>([&] { receiver->similar(cand.get(), nullptr, &cols); }),
            "'>' not supported between instances of 'int' and 'NoneType'");
}

// The time-series properties matching reads: a time column, a date format
// and a count of training periods.
class FixedTimeSeries : public transformers::TimeSeriesInfo {
 public:
  FixedTimeSeries(std::int64_t periods, std::string column) : periods_(periods), column_(std::move(column)) {}
  std::string type_name() const override { return "TimeSeriesProperties"; }
  std::string repr() const override { return "TimeSeriesProperties"; }
  const std::string& time_column() const override { return column_; }
  // Returns a reference, so the format has to be a member and not a temporary; the same holds for
  // the time column.
  const std::optional<std::string>& datetime_format() const override { return format_; }
  std::int64_t train_periods() const override { return periods_; }
  // This method and the two split methods ignore their arguments and return fixed answers.
  std::vector<std::vector<std::int64_t>> lags_agg_candidates(std::int64_t, std::int64_t,
                                                             double) const override {
    return {};
  }
  std::int64_t max_n_splits(const framekit::Frame*, std::int64_t, std::int64_t, double,
                            const std::string&) const override {
    return 1;
  }
  transformers::TimeSplits n_train_valid_splits(const framekit::Frame&, std::int64_t, std::int64_t,
                                                std::int64_t, double, const std::string&,
                                                bool) const override {
    return {};
  }

 private:
  std::int64_t periods_;
  std::string column_;
  // Equal in every instance, so the date format never causes a mismatch in the test below.
  std::optional<std::string> format_ = "%Y-%m-%d";
};

// Both sides with a time-series record must agree on the time groups (in
// order), the date format and the time column; fewer or equal training
// periods on the receiver's side only print the imperfect-match line; a
// record without its encoder or properties cannot be compared.
TEST_F(BrainTest, SimilarTimeSeriesRecords) {
  set("debug_print", Value(true));
  // Shared by all records that have an encoder, so the encoder cannot tell two of them apart.
  auto enc = std::make_shared<transformers::DateTimeLabelEncoder>("t", 1.0);
  // The defaults describe a complete record on column "t"; each case overrides just the part it
  // tests.
  auto record = [&](std::int64_t periods, std::vector<std::string> tgc, std::string column = "t",
                    bool with_encoder = true, bool with_properties = true) {
    return std::make_shared<genes::TimeSeriesGeneInfo>(genes::TimeSeriesGeneInfo::make(
        {.dtlabel_encoder = with_encoder ? enc : nullptr,
         .tgc = std::move(tgc),
         .tsp = with_properties ? std::make_shared<FixedTimeSeries>(periods, column) : nullptr}));
  };
  const genes::ColumnMap cols = small_columns();
  IndividualPtr receiver = make_individual(*pool_);
  receiver->tsgi = record(10, {"g1", "g2"});
  IndividualPtr cand = make_individual(*pool_, 3);
  // Gives the candidate a new record, runs the match with standard output captured, and reports
  // through the optional pointer whether the imperfect-match line was printed.
  auto match = [&](std::shared_ptr<const genes::TimeSeriesGeneInfo> t, bool* imperfect = nullptr) {
    cand->tsgi = std::move(t);
    ::testing::internal::CaptureStdout();
    bool r = false;
    // GoogleTest allows one stdout capture at a time, so the capture must be ended when similar
    // throws too; otherwise the next call could not start its own. The exception is then passed on
    // for message_of to check.
    try {
      r = receiver->similar(cand.get(), nullptr, &cols);
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (imperfect) *imperfect = out.find("Imperfect match for time series") != std::string::npos;
    return r;
  };
  // Starts as true so that the first check proves match wrote to it.
  bool imperfect = true;
  // The receiver has 10 training periods and the candidate 5, so nothing is printed. With 10
  // against 10 below, the line appears, yet the match still holds.
  EXPECT_TRUE(match(record(5, {"g1", "g2"}), &imperfect));
  EXPECT_FALSE(imperfect);
  EXPECT_TRUE(match(record(10, {"g1", "g2"}), &imperfect));
  EXPECT_TRUE(imperfect);
  EXPECT_FALSE(match(record(5, {"g2", "g1"})));
  EXPECT_FALSE(match(record(5, {"g1", "g2"}, "u")));
  // A record on the receiver's side only is a plain mismatch, not an error.
  EXPECT_FALSE(match(nullptr));
  EXPECT_EQ(message_of<AttributeError>([&] {
              match(record(5, {"g1", "g2"}, "t", true, false));
            }),
            "'NoneType' object has no attribute 'train_periods'");
  EXPECT_EQ(message_of<AttributeError>([&] {
              match(record(5, {"g1", "g2"}, "t", false));
            }),
            "'NoneType' object has no attribute 'period'");
}

// The ladder is started so that the readable copy has something to leave out, while check_ladder
// shows that the individual itself still has it.
TEST_F(BrainTest, StoredRecordsAndTheReadableCopy) {
  IndividualPtr ind = make_individual(*pool_);
  ind->init_ladder(metrics::scorer_entry("RMSE").score_f,
                   framekit::NdArray::from_vector(std::vector<double>{1, 2}), 0, std::nullopt, std::nullopt);
  const auto [sim, useful] = ind->get_useful_data();
  EXPECT_EQ(sim.columns, ind->columns);
  // make_individual activates no initial genes by default, hence zero.
  EXPECT_EQ(useful.ngenes, 0u);
  const auto& masked = config::config().masked_keys();
  // Stops the test here if no key is masked, since front() on an empty container is undefined.
  ASSERT_FALSE(masked.empty());
  ind->kwargs.set(Value(masked.front()), Value("secret"));
  ind->kwargs.set(Value("plain"), Value(1));
  const IndividualPtr json = ind->get_for_json();
  EXPECT_TRUE(json->ladders().empty());
  EXPECT_TRUE(ind->check_ladder(0));
  EXPECT_EQ(json->kwargs.at(Value(masked.front())).as_string(), config::kMaskedValue);
  EXPECT_EQ(json->kwargs.at(Value("plain")).as_int(), 1);
  // Masking touches the copy alone; the individual keeps the real value.
  EXPECT_EQ(ind->kwargs.at(Value(masked.front())).as_string(), "secret");
}

TEST_F(BrainTest, ImportRecordsProvenanceAndAdaptsToNewColumns) {
  auto defaults =
      std::make_shared<genes::GenePool>(genes::GenePool::make({.nclasses = 1,
                                                               .with_defaults = true,
                                                               .interpretability = 5,
                                                               .col_dict = small_columns(),
                                                               .train_shape = genes::TrainShape{100, 5}}));
  // Built directly because make_individual takes no pool of defaults, which supplies the initial
  // genes here and the gene for a new column later.
  IndividualPtr stored = Individual::make(
      {.columns = std::make_shared<genes::ColumnMap>(small_columns()),
       .genepool = pool_.get(),
       .defaults_pool = defaults,
       .seed = 3,
       .accuracy = 5,
       .time_tolerance = 5,
       .interpretability = 5,
       .train_shape = genes::TrainShape{100, 5},
       .param = Value::dict({{Value("booster"), Value("gbtree")}, {Value("n_gpus"), Value(0)}})});
  // As many genes as small columns, 3 numeric and 2 categorical. They take ids 0 to 4, so the next
  // gene added gets id 5.
  ASSERT_EQ(stored->genome.size(), 5u);
  stored->set_score_f(metrics::scorer_entry("RMSE").score_f);
  stored->set_score(0.3);
  stored->set_score_sd(0.01);
  // A leftover path that the import has to clear from the gene's info.
  stored->genome[0].info()["train_X_path"].push_back("/elsewhere/cache.bin");
  // Differs from the stored individual in n_gpus (2 against 0) and in one extra setting; the
  // import must take over both.
  IndividualPtr ref = make_individual(
      *pool_, 1, false, Value::dict({{Value("booster"), Value("gbtree")}, {Value("n_gpus"), Value(2)}}));
  ref->kwargs.set(Value("experiment"), Value("new"));
  const genes::ColumnMap current = {{"numeric", {"x1", "x2", "x3", "x4"}}, {"categorical", {"c1", "c2"}}};
  // Only x4 is new. A type without new columns keeps its key with an empty list.
  EXPECT_EQ(stored->get_new_columns(current), (genes::ColumnMap{{"numeric", {"x4"}}, {"categorical", {}}}));

  ASSERT_TRUE(stored->set_as_brain(*ref, &current, "", std::string("brain/a.pickle")));
  EXPECT_TRUE(stored->from_brain);
  // The first import leaves the count at 0; the repeat further down raises it to 1.
  EXPECT_EQ(stored->from_brain_count, 0);
  EXPECT_EQ(stored->brain_file_list, (std::vector<std::string>{"brain/a.pickle"}));
  // The old 0.3 moves to the brain score, and the individual's own score and scorer name are
  // emptied.
  EXPECT_EQ(stored->brain_score(), 0.3);
  EXPECT_FALSE(stored->score().has_value());
  EXPECT_FALSE(stored->score_f_name().has_value());
  EXPECT_EQ(stored->kwargs.at(Value("experiment")).as_string(), "new");
  EXPECT_EQ(stored->xgb_parms().get(Value("n_gpus")).as_int(), 2);
  EXPECT_TRUE(stored->genome[0].info().empty());
  // The new column of a known type got its default gene, and the keep test,
  // which reads the individual's own columns, dropped it again.
  EXPECT_EQ(stored->genome.genes_sources().at(5), "DEF");
  EXPECT_EQ(stored->genome.size(), 5u);
  EXPECT_FALSE(stored->genome.genes().contains(5));
  EXPECT_EQ(*stored->columns, small_columns());
  // A second import of the unchanged individual counts; a kept score stays.
  stored->set_score(0.4);
  ASSERT_TRUE(stored->set_as_brain(*ref, &current, "exp-1"));
  EXPECT_EQ(stored->from_brain_count, 1);
  EXPECT_EQ(stored->score(), 0.4);
  // The current columns are required; a null pointer is an error.
  EXPECT_THROW(stored->set_as_brain(*ref, nullptr), ValueError);
}

TEST_F(BrainTest, CleanUpsDropWhatTheColumnsDoNotHold) {
  IndividualPtr ind = make_individual(*pool_);
  ind->genome.add(filter_gene("x1"));
  ind->genome.add(filter_gene("gone"));
  // Taken while both genes are present, so the table still describes the one on the missing
  // column.
  GenesTable t = ind->get_genes_tbl();
  ind->best_genes_pool = std::make_shared<BestGenesPool>(std::vector<GenesTable>{t});
  ind->clean_up_best_genes_pool();
  ASSERT_EQ(ind->best_genes_pool->best_genes_pool->size(), 1u);
  EXPECT_TRUE(ind->clean_up_genome());
  // The gene on x1 was added first and has id 0; the one on "gone" is dropped.
  EXPECT_EQ(ind->genome.genes().keys(), (std::vector<std::int64_t>{0}));
  ind->genome.genes().clear();
  ind->genome.add(filter_gene("gone"));
  const genes::ColumnMap same = small_columns();
  // The individual serves as its own reference here. Its only gene uses a missing column, so the
  // import leaves the genome empty and returns false.
  EXPECT_FALSE(ind->set_as_brain(*ind, &same));
  EXPECT_EQ(ind->genome.size(), 0u);
  // Never scored: the brain keeps no scorer name for it.
  EXPECT_FALSE(ind->brain_score_f_name().has_value());
}

}  // namespace
}  // namespace vennelcore::evolution::testing
