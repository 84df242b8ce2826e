#include "vennelcore/evolution/brain.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/fake_individual.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/cleanup.h"

namespace vennelcore::evolution {
namespace {

namespace fs = std::filesystem;

// An individual that the brain can store: its columns decide similarity.
struct BrainFake : testing::FakeIndividual {
  std::string cols = "x,y";
  std::optional<double> stored_score, stored_sd;
  std::string file;

  static std::shared_ptr<BrainFake> make(std::string name, std::optional<double> score) {
    auto i = std::make_shared<BrainFake>();
    i->name = std::move(name);
    i->score_v = score;
    i->score_sd_v = score ? std::optional<double>(0.01) : std::nullopt;
    return i;
  }
  bool similar(const SearchIndividual& other, const BrainContext& ctx) const override {
    return static_cast<const BrainFake&>(other).cols == ctx.col_dict.as_string();
  }
  std::shared_ptr<SearchIndividual> set_as_brain(const SearchIndividual&, const BrainContext&,
                                                 const std::string& resumed, const std::string& f) override {
    stored_score = score_v;
    stored_sd = score_sd_v;
    file = f;
    if (resumed.empty()) {
      score_v.reset();
      score_sd_v.reset();
    }
    return std::static_pointer_cast<SearchIndividual>(std::make_shared<BrainFake>(*this));
  }
  std::optional<double> brain_score() const override { return stored_score; }
  std::optional<double> brain_score_sd() const override { return stored_sd; }
  std::optional<std::string> brain_score_f_name() const override { return "DEF_UNKNOWN"; }
  Value get_useful_data() const override { return Value::list({Value(cols), Value(name)}); }
  Value get_for_json() const override { return Value::dict({{Value("name"), Value(name)}}); }

  Value stored() const {
    return Value::dict({{Value("name"), Value(name)},
                        {Value("score"), score_v ? Value(*score_v) : Value()},
                        {Value("sd"), score_sd_v ? Value(*score_sd_v) : Value()},
                        {Value("cols"), Value(cols)}});
  }
  static SearchIndividualPtr from(const Value& v) {
    auto i = make(v.as_dict().at(Value("name")).as_string(), std::nullopt);
    const Value& s = v.as_dict().at(Value("score"));
    const Value& sd = v.as_dict().at(Value("sd"));
    if (!s.is_null()) i->score_v = s.as_double();
    if (!sd.is_null()) i->score_sd_v = sd.as_double();
    i->cols = v.as_dict().at(Value("cols")).as_string();
    return i;
  }
};

BrainCodec codec() {
  return {.save_individual =
              [](const SearchIndividual& i, const std::string& p) {
                storage::save_obj(static_cast<const BrainFake&>(i).stored(), p);
              },
          .load_individual =
              [](const std::string& p) { return BrainFake::from(storage::load_obj_unsafe<Value>(p)); },
          .save_population =
              [](const Population& pop, const std::string& p) {
                Value::List items;
                for (const auto& i : pop) items.push_back(static_cast<const BrainFake&>(*i).stored());
                storage::save_obj(Value::list(std::move(items)), p);
              },
          .load_population =
              [](const std::string& p) {
                Population out;
                const Value stored = storage::load_obj_unsafe<Value>(p);
                for (const auto& v : stored.as_list()) out.push_back(BrainFake::from(v));
                return out;
              }};
}

class BrainTest : public test_support::EngineTest {
 protected:
  BrainTest() : EngineTest("vz_brain_") {}
  void SetUp() override {
    EngineTest::SetUp();
    brain = dir_ / "feature_brain";
    fs::create_directories(brain);
    fs::create_directories(dir_ / "exp_a");
    fs::create_directories(dir_ / "exp_b");
    set("brain_max_size_GB", Value(20));
  }
  BrainMatchArgs match_args(int accuracy = 9) {
    BrainMatchArgs a;
    a.logger = log.logger;
    a.accuracy = accuracy;
    a.maximize = true;
    a.score_f_name = "AUC";
    a.example_individual = BrainFake::make("example", std::nullopt);
    a.context.col_dict = Value("x,y");
    return a;
  }
  static std::vector<std::string> names(const fs::path& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path brain;
  testing::CollectingLogger log;
};

TEST_F(BrainTest, SecondRunImportsTheFirstRunsBestIndividual) {
  set("feature_brain_level", Value(2));
  const BrainPaths a = make_brain_paths(dir_ / "exp_a", brain, "exp_a", "", "run-a");
  auto best = BrainFake::make("best", 0.9);
  auto other = BrainFake::make("other", 0.5);
  dump_best_brain(log.logger, *best, {best, other}, Value::dict({}), a, codec());
  EXPECT_EQ(
      names(dir_ / "exp_a"),
      (std::vector<std::string>{"best_individual.pickle", "best_population.pickle", "genes_collection.pickle",
                                "info_best_individual.pickle", "info_best_population.pickle"}));
  EXPECT_EQ(names(brain),
            (std::vector<std::string>{
                "best_individual.exp_a.run-a.pickle", "best_population.exp_a.run-a.pickle",
                "genes_collection.exp_a.run-a.pickle", "info_best_individual.exp_a.run-a.pickle",
                "info_best_population.exp_a.run-a.pickle"}));
  EXPECT_TRUE(log.has("Exporting best individual pickle " + a.best_indiv_pickle_path_final));
  // Untrusted leftovers beside it: a damaged file and one of another type.
  std::ofstream(brain / "best_individual.zz_bad.pickle") << "not an object file";
  storage::save_obj(Value::list({Value(1)}), (brain / "best_individual.zz_list.pickle").string());

  const BrainPaths b = make_brain_paths(dir_ / "exp_b", brain, "exp_b", "", "run-b");
  auto [found, genes] = get_matching_best_brain_individual(match_args(), {}, b, codec());
  ASSERT_EQ(found.size(), 1u);
  const auto& imported = static_cast<const BrainFake&>(*found[0]);
  EXPECT_EQ(imported.name, "best");
  EXPECT_EQ(imported.brain_score(), 0.9);
  EXPECT_FALSE(imported.score());  // scored again in the new experiment
  EXPECT_EQ(imported.file, a.best_indiv_pickle_path_final_brain);
  EXPECT_TRUE(genes.is_dict());
  EXPECT_TRUE(
      log.has("Brain cache with 1 matching individuals did not contain enough (3) individuals for this "
              "experiment, may tune for rest."));
  EXPECT_TRUE(log.has("['0.9 +/- 0.01 [UNKNOWN]']"));

  // Level 1 reads only the experiment's own directory; other columns never match.
  set("feature_brain_level", Value(1));
  EXPECT_TRUE(get_matching_best_brain_individual(match_args(), {}, b, codec()).first.empty());
  set("feature_brain_level", Value(2));
  auto other_cols = match_args();
  other_cols.context.col_dict = Value("x,z");
  EXPECT_TRUE(get_matching_best_brain_individual(other_cols, {}, b, codec()).first.empty());
  // Level 5 searches nothing; -1 exports nothing.
  set("feature_brain_level", Value(5));
  EXPECT_TRUE(get_matching_best_brain_individual(match_args(), {}, b, codec()).first.empty());
  set("feature_brain_level", Value(-1));
  dump_best_brain(log.logger, *best, {best}, Value::dict({}), b, codec());
  EXPECT_TRUE(names(dir_ / "exp_b").empty());
}

TEST_F(BrainTest, PopulationMatchTakesTheBestOfTheNewestFile) {
  set("feature_brain_level", Value(4));
  const BrainPaths a = make_brain_paths(dir_ / "exp_a", brain, "exp_a", "", "run-a");
  auto p1 = BrainFake::make("p1", 0.6);
  auto p2 = BrainFake::make("p2", 0.8);
  auto p3 = BrainFake::make("p3", 0.7);
  auto unscored = BrainFake::make("u", std::nullopt);
  dump_best_brain(log.logger, *p2, {p1, p2, unscored, p3}, Value::dict({}), a, codec());
  const BrainPaths b = make_brain_paths(dir_ / "exp_b", brain, "exp_b", "", "run-b");
  const auto m = get_matching_best_brain_population(match_args(), 2, b, codec());
  ASSERT_EQ(m.population.size(), 2u);
  EXPECT_EQ(static_cast<const BrainFake&>(*m.population[0]).name, "p2");
  EXPECT_EQ(static_cast<const BrainFake&>(*m.population[1]).name, "p3");
  EXPECT_EQ(m.num_individuals, 2);
  set("feature_brain_level", Value(2));
  EXPECT_TRUE(get_matching_best_brain_population(match_args(), 2, b, codec()).population.empty());
}

TEST_F(BrainTest, ResumedRunsAndIds) {
  // Resuming at level 3: the resumed experiment's directory, scores kept, size from the file.
  set("feature_brain_level", Value(3));
  const BrainPaths a = make_brain_paths(dir_ / "exp_a", brain, "exp_a", "", "run-a");
  auto p1 = BrainFake::make("p1", 0.6);
  dump_best_brain(log.logger, *p1, {p1, p1, BrainFake::make("u", std::nullopt)}, Value::dict({}), a, codec());
  const BrainPaths b = make_brain_paths(dir_ / "exp_b", brain, "exp_b", "exp_a", "run-b");
  const auto m = get_matching_best_brain_population(match_args(), 10, b, codec());
  EXPECT_EQ(m.num_individuals, 2);  // three stored, one unscored
  ASSERT_EQ(m.population.size(), 2u);
  EXPECT_TRUE(m.population[0]->score());  // resuming keeps the scores
  EXPECT_TRUE(
      log.has("Resumed experiment with 3 individuals had duplicate or unscored individuals, will still "
              "resume using subset of size 2 with no additional tuning or creation of new individuals."));
  // Ids name files: anything but a plain name is refused.
  EXPECT_THROW(make_brain_paths(dir_ / "exp_b", brain, "exp_b", "../exp_a"), ValueError);
  EXPECT_THROW(make_brain_paths(dir_ / "exp_b", brain, "a/b"), ValueError);
}

TEST_F(BrainTest, SizeCapRemovesTheOldestFilesFirst) {
  set("feature_brain_level", Value(0));
  const fs::path old_dir = brain;
  for (const auto& [name, size] : std::vector<std::pair<std::string, int>>{{"a", 3}, {"b", 3}, {"c", 4}}) {
    std::ofstream(old_dir / name) << std::string(static_cast<std::size_t>(size), 'x');
  }
  fs::create_directories(old_dir / "sub");
  // 10 bytes of files plus the subdirectory's own entry size; 4 bytes over
  // the cap: "a" (3 bytes) is not enough, "b" brings the removed bytes past it.
  const auto total = static_cast<double>(system::get_path_size_bytes(old_dir));
  set("brain_max_size_GB", Value((total - 4.0) / 1073741824.0));
  const BrainPaths a = make_brain_paths(dir_ / "exp_a", brain, "exp_a", "", "run-a");
  auto best = BrainFake::make("best", 0.9);
  dump_best_brain(log.logger, *best, {best}, Value::dict({}), a, codec());
  EXPECT_FALSE(fs::exists(old_dir / "a"));
  EXPECT_FALSE(fs::exists(old_dir / "b"));
  EXPECT_TRUE(fs::exists(old_dir / "c"));
  EXPECT_TRUE(fs::exists(old_dir / "sub"));
}

TEST_F(BrainTest, PostProcessingOrdersByStoredScore) {
  auto mk = [](const char* n, double s, double sd) {
    auto i = BrainFake::make(n, s);
    i->stored_score = s;
    i->stored_sd = sd;
    return i;
  };
  const Population in{mk("a", 0.7, 0.1), mk("b", 0.9, 0.1), mk("c", 0.7, 0.2)};
  auto order = [](const Population& p) { return testing::names_of(p); };
  EXPECT_EQ(order(post_process_best_brain_population(log.logger, in, 3, true, "AUC")),
            (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(log.has("['0.9 +/- 0.1 [UNKNOWN]', '0.7 +/- 0.2 [UNKNOWN]', '0.7 +/- 0.1 [UNKNOWN]']"));
  EXPECT_EQ(order(post_process_best_brain_population(log.logger, in, 3, false, "AUC")),
            (std::vector<std::string>{"a", "c", "b"}));
  log.sink->records.clear();
  EXPECT_EQ(post_process_best_brain_population(log.logger, in, 3, std::nullopt, "AUC"), in);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(order(post_process_best_brain_population(log.logger, {}, 1, true, "AUC")),
            std::vector<std::string>{});
  EXPECT_TRUE(log.has("[]"));
}

}  // namespace
}  // namespace vennelcore::evolution
