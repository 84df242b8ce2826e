#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/evolution/individual/io.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/cleanup.h"

namespace vennelcore::evolution::testing {
namespace {

namespace fs = std::filesystem;

std::string exported_bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BrainMatchTest : public EvolutionTest {
 protected:
  void SetUp() override {
    EvolutionTest::SetUp();
    brain = dir_ / "feature_brain";
    for (const char* d : {"feature_brain", "exp_a", "exp_b"}) fs::create_directories(dir_ / d);
    set("brain_max_size_GB", Value(20));
  }
  BrainMatchArgs match_args(int accuracy = 9) {
    BrainMatchArgs a;
    a.logger = log.logger;
    a.accuracy = accuracy;
    a.maximize = true;
    a.score_f_name = "AUC";
    a.example_individual = n.make("example", std::nullopt);
    a.col_dict = small_columns();
    return a;
  }
  static std::vector<std::string> names(const fs::path& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path brain;
  CollectingLogger log;
  Named n;
};

TEST_F(BrainMatchTest, ExportFilesAndUntrustedLeftovers) {
  set("feature_brain_level", Value(2));
  const BrainPaths a = make_brain_paths(dir_ / "exp_a", brain, "exp_a", "", "run-a");
  auto best = n.make("best", 0.9);
  dump_best_brain(log.logger, *best, {best, n.make("other", 0.5)}, nullptr, a);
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
  // A damaged file and one of another type are skipped without a word.
  std::ofstream(brain / "best_individual.zz_bad.pickle") << "not an object file";
  storage::save_obj(Value::list({Value(1)}), (brain / "best_individual.zz_list.pickle").string());
  const BrainPaths b = make_brain_paths(dir_ / "exp_b", brain, "exp_b", "", "run-b");
  auto [found, genes] = get_matching_best_brain_individual(match_args(), {}, b);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->brain_score(), 0.9);
  EXPECT_TRUE(genes != nullptr);
  EXPECT_TRUE(
      log.has("Brain cache with 1 matching individuals did not contain enough (3) individuals for this "
              "experiment, may tune for rest."));
  EXPECT_TRUE(log.has("['0.9 +/- 0.01 [None]']"));
  // A listed file that is gone before its time is read (another experiment
  // pruned the brain meanwhile; a dangling link stands for it) fails the match.
  const fs::path gone = brain / "best_individual.zz_gone.pickle";
  fs::create_symlink(brain / "pruned.pickle", gone);
  try {
    get_matching_best_brain_individual(match_args(), {}, b);
    ADD_FAILURE() << "the match went on past a file that is gone";
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "[Errno 2] No such file or directory: '" + gone.string() + "'");
  }
  fs::remove(gone);
  // Level 1 reads only the experiment's own directory; other columns never match.
  set("feature_brain_level", Value(1));
  EXPECT_TRUE(get_matching_best_brain_individual(match_args(), {}, b).first.empty());
  set("feature_brain_level", Value(2));
  auto other_cols = match_args();
  other_cols.col_dict = {{"numeric", {"z1"}}};
  EXPECT_TRUE(get_matching_best_brain_individual(other_cols, {}, b).first.empty());
  // Level 5 searches nothing; -1 exports nothing.
  set("feature_brain_level", Value(5));
  EXPECT_TRUE(get_matching_best_brain_individual(match_args(), {}, b).first.empty());
  set("feature_brain_level", Value(-1));
  dump_best_brain(log.logger, *best, {best}, nullptr, b);
  EXPECT_TRUE(names(dir_ / "exp_b").empty());
}

// With `brain_food_full` the readable copies are the individuals' own
// fields (of their ladder-free copies), not their info records; only the
// experiment directory gets them.
TEST_F(BrainMatchTest, FullBrainFoodWritesTheIndividualsFieldsAsJson) {
  set("feature_brain_level", Value(2));
  set("brain_food_full", Value(true));
  const BrainPaths a = make_brain_paths(dir_ / "exp_a", brain, "exp_a", "", "run-a");
  auto best = n.make("best", 0.9);
  dump_best_brain(log.logger, *best, {best, n.make("other", 0.5)}, nullptr, a);
  const auto read_json = [](const fs::path& p) { return core::parse_py_json(exported_bytes_of(p)); };
  const Value indiv = read_json(dir_ / "exp_a" / "best_individual.json");
  ASSERT_TRUE(indiv.is_dict());
  EXPECT_EQ(indiv.get(Value("_score")), Value(0.9));
  EXPECT_TRUE(indiv.get(Value("_ladder")).is_null());
  EXPECT_EQ(indiv.get(Value("num_classes")), Value(best->num_classes));
  EXPECT_EQ(indiv.get(Value("genome")).get(Value("_genes")).size(), best->genome.size());
  EXPECT_EQ(indiv.as_dict().item(0).first, Value("columns"));
  const Value pop = read_json(dir_ / "exp_a" / "best_population.json");
  ASSERT_EQ(pop.size(), 2u);
  EXPECT_EQ(pop.at(1).get(Value("_score")), Value(0.5));
  EXPECT_TRUE(read_json(dir_ / "exp_a" / "genes_collection.json").is_dict());
  for (const auto& f : names(brain)) EXPECT_FALSE(f.ends_with(".json")) << f;

  // A float that is no number is the bare token Python's json writes (and
  // reads back), and a value without a JSON form is the marker as a JSON
  // string literal, encoded once more.
  best->kwargs.set(Value("gap"), Value(std::nan("")));
  best->kwargs.set(Value("raw"), Value::bytes("ab"));
  dump_best_brain(log.logger, *best, {best}, nullptr, a);
  const std::string text = exported_bytes_of(dir_ / "exp_a" / "best_individual.json");
  EXPECT_NE(text.find(R"("gap": NaN)"), std::string::npos) << text;
  const Value kwargs = read_json(dir_ / "exp_a" / "best_individual.json").get(Value("kwargs"));
  EXPECT_TRUE(std::isnan(kwargs.get(Value("gap")).as_double())) << text;
  EXPECT_NE(text.find(R"("raw": "\"COULDNOTENCODE:b'ab'\"")"), std::string::npos) << text;

  // Off: no readable copies at all.
  set("brain_food_full", Value(false));
  const BrainPaths b = make_brain_paths(dir_ / "exp_b", brain, "exp_b", "", "run-b");
  dump_best_brain(log.logger, *best, {best}, nullptr, b);
  for (const auto& f : names(dir_ / "exp_b")) EXPECT_FALSE(f.ends_with(".json")) << f;
}

double scorer_without_a_name(const framekit::NdArray&, const framekit::NdArray&, const framekit::NdArray*,
                             const framekit::NdArray*) {
  return 0.0;
}

std::string exported_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(BrainMatchTest, ExportWritesEachObjectToItsFileAndStopsAtTheFailingStep) {
  set("feature_brain_level", Value(2));
  const BrainPaths a = make_brain_paths(dir_ / "exp_a", brain, "exp_a", "", "run-a");
  auto best = n.make("best", 0.9);
  const Population pop{n.make("first", 0.4), best, n.make("unscored", std::nullopt)};
  dump_best_brain(log.logger, *best, pop, nullptr, a);
  const auto info = [](const Population& p) {
    Value::List l;
    for (const auto& i : p) l.push_back(useful_data_value(*i));
    return Value::list(std::move(l));
  };
  const std::vector<std::pair<std::string, std::string>> files{
      {a.best_indiv_pickle_path_final, dumps_individual(*best)},
      {a.best_population_pickle_path_final, storage::dumps_obj(pop)},
      {a.genes_collection_pickle_path_final, storage::dumps_obj(genes_collection_value(nullptr))},
      {(dir_ / "exp_a" / "info_best_individual.pickle").string(), storage::dumps_obj(useful_data_value(*best))},
      {(dir_ / "exp_a" / "info_best_population.pickle").string(), storage::dumps_obj(info(pop))}};
  for (const auto& [path, bytes] : files) EXPECT_TRUE(exported_bytes(path) == bytes) << path;
  EXPECT_TRUE(exported_bytes(a.best_population_pickle_path_final_brain) == files[1].second);
  EXPECT_TRUE(exported_bytes(a.best_indiv_pickle_path_final_brain) == files[0].second);

  // The population cannot be written: the individual's files of this export
  // stay, nothing after the population is written and its message is not logged.
  const BrainPaths b = make_brain_paths(dir_ / "exp_b", brain, "exp_b", "", "run-b");
  fs::create_directories(fs::path(b.best_population_pickle_path_final) / "blocked");
  EXPECT_ANY_THROW(dump_best_brain(log.logger, *best, pop, nullptr, b));
  EXPECT_TRUE(exported_bytes(b.best_indiv_pickle_path_final_brain) == dumps_individual(*best));
  EXPECT_TRUE(log.has("Exporting best individual pickle " + b.best_indiv_pickle_path_final));
  EXPECT_FALSE(
      log.has("Exporting best population for model-feature caching to " + b.best_population_pickle_path_final));
  EXPECT_FALSE(fs::exists(b.best_population_pickle_path_final_brain));
  EXPECT_FALSE(fs::exists(b.genes_collection_pickle_path_final));

  // An individual of the population cannot be serialised (its scorer has no
  // name to store): the failure, met on the population's own thread, is
  // raised at the population's step, after the best individual's files.
  fs::create_directories(dir_ / "exp_c");
  const BrainPaths c = make_brain_paths(dir_ / "exp_c", brain, "exp_c", "", "run-c");
  auto unnamed = n.make("unnamed scorer", 0.3);
  EXPECT_THROW(unnamed->set_score_f(&scorer_without_a_name), AttributeError);
  EXPECT_THROW(dump_best_brain(log.logger, *best, {best, unnamed}, nullptr, c), TypeError);
  EXPECT_TRUE(exported_bytes(c.best_indiv_pickle_path_final_brain) == dumps_individual(*best));
  EXPECT_TRUE(log.has("Exporting best individual pickle " + c.best_indiv_pickle_path_final));
  EXPECT_FALSE(
      log.has("Exporting best population for model-feature caching to " + c.best_population_pickle_path_final));
  EXPECT_FALSE(fs::exists(c.best_population_pickle_path_final));
  EXPECT_FALSE(fs::exists(c.genes_collection_pickle_path_final));
}

// The brain's copies follow every export, whether the brain shares the
// experiment's file system (the copy is the experiment's file under a second
// name) or not (a byte copy); the replaced copies leave no file behind.
TEST_F(BrainMatchTest, BrainCopiesFollowEachExportOnAnyFileSystem) {
  set("feature_brain_level", Value(2));
  std::vector<fs::path> brains{brain};
  const fs::path elsewhere = fs::path("/dev/shm") / dir_.filename();
  std::error_code ec;
  if (fs::create_directories(elsewhere, ec) && !ec) brains.push_back(elsewhere);
  for (const fs::path& b : brains) {
    SCOPED_TRACE(b.string());
    const BrainPaths a = make_brain_paths(dir_ / "exp_a", b, "exp_a", "", "run-" + b.filename().string());
    auto first = n.make("first", 0.7);
    auto second = n.make("second", 0.9, 5);
    dump_best_brain(log.logger, *first, {first}, nullptr, a);
    dump_best_brain(log.logger, *second, {first, second}, nullptr, a);
    EXPECT_TRUE(exported_bytes(a.best_indiv_pickle_path_final_brain) == dumps_individual(*second));
    EXPECT_TRUE(exported_bytes(a.best_indiv_pickle_path_final) == dumps_individual(*second));
    EXPECT_TRUE(exported_bytes(a.best_population_pickle_path_final_brain) ==
                storage::dumps_obj(Population{first, second}));
    EXPECT_EQ(fs::status(a.best_population_pickle_path_final_brain).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names(b).size(), 5u);
    if (b == brain) {
      EXPECT_TRUE(fs::equivalent(a.best_population_pickle_path_final, a.best_population_pickle_path_final_brain));
    }
  }
  if (brains.size() > 1) fs::remove_all(elsewhere);
}

TEST_F(BrainMatchTest, PopulationMatchAndResume) {
  set("feature_brain_level", Value(4));
  const BrainPaths a = make_brain_paths(dir_ / "exp_a", brain, "exp_a", "", "run-a");
  auto p1 = n.make("p1", 0.6), p2 = n.make("p2", 0.8), p3 = n.make("p3", 0.7);
  dump_best_brain(log.logger, *p2, {p1, p2, n.make("u", std::nullopt), p3, p2}, nullptr, a);
  const BrainPaths b = make_brain_paths(dir_ / "exp_b", brain, "exp_b", "", "run-b");
  // The caller learns which file was read last, to name it should an error follow.
  std::string examining;
  auto named = match_args();
  named.examining_file = &examining;
  const auto m = get_matching_best_brain_population(named, 2, b);
  EXPECT_EQ(fs::path(examining).filename(), "best_population.exp_a.run-a.pickle");
  ASSERT_EQ(m.population.size(), 2u);
  EXPECT_EQ(m.population[0]->brain_score(), 0.8);
  EXPECT_EQ(m.population[1]->brain_score(), 0.7);
  EXPECT_FALSE(m.population[0]->score());  // not resuming: scored again
  set("feature_brain_level", Value(2));
  EXPECT_TRUE(get_matching_best_brain_population(match_args(), 2, b).population.empty());

  // Resuming at level 3 reads the resumed experiment's directory, keeps the
  // scores and takes the population size from the file: five stored
  // references, one repeated and one unscored, leave three.
  set("feature_brain_level", Value(3));
  const BrainPaths r = make_brain_paths(dir_ / "exp_b", brain, "exp_b", "exp_a", "run-r");
  const auto resumed = get_matching_best_brain_population(match_args(), 10, r);
  EXPECT_EQ(resumed.num_individuals, 3);
  ASSERT_EQ(resumed.population.size(), 3u);
  EXPECT_TRUE(resumed.population[0]->score());
  EXPECT_TRUE(
      log.has("Resumed experiment with 5 individuals had duplicate or unscored individuals, will still "
              "resume using subset of size 3 with no additional tuning or creation of new individuals."));
  EXPECT_THROW(make_brain_paths(dir_ / "exp_b", brain, "exp_b", "../exp_a"), ValueError);
  EXPECT_THROW(make_brain_paths(dir_ / "exp_b", brain, "a/b"), ValueError);
}

TEST_F(BrainMatchTest, SizeCapRemovesTheOldestFilesFirst) {
  set("feature_brain_level", Value(0));
  for (const auto& [name, size] : std::vector<std::pair<std::string, int>>{{"a", 3}, {"b", 3}, {"c", 4}}) {
    std::ofstream(brain / name) << std::string(static_cast<std::size_t>(size), 'x');
  }
  fs::create_directories(brain / "sub");
  // 10 bytes of files plus the subdirectory's own entry size; 4 bytes over
  // the cap: "a" (3 bytes) is not enough, "b" brings the removed bytes past it.
  const auto total = static_cast<double>(system::get_path_size_bytes(brain));
  set("brain_max_size_GB", Value((total - 4.0) / 1073741824.0));
  const BrainPaths a = make_brain_paths(dir_ / "exp_a", brain, "exp_a", "", "run-a");
  auto best = n.make("best", 0.9);
  dump_best_brain(log.logger, *best, {best}, nullptr, a);
  EXPECT_FALSE(fs::exists(brain / "a"));
  EXPECT_FALSE(fs::exists(brain / "b"));
  EXPECT_TRUE(fs::exists(brain / "c"));
  EXPECT_TRUE(fs::exists(brain / "sub"));
}

// Candidates go best stored score first (equal scores keep their order); the
// listing sorts score, deviation and scorer name together and shows the
// stored scorer's name ("None" for an individual stored without one).
TEST_F(BrainMatchTest, PostProcessingOrdersAndListsTheStoredScores) {
  const genes::ColumnMap cols = small_columns();
  const IndividualPtr example = n.make("example", std::nullopt);
  auto stored = [&](const std::string& name, double score, double sd, bool with_scorer) {
    IndividualPtr i = n.make(name, score);
    i->set_score_sd(sd);
    if (with_scorer) i->set_score_f(metrics::scorer_entry("AUC").score_f);
    EXPECT_TRUE(i->set_as_brain(*example, &cols, "", std::string("brain/" + name)));
    return i;
  };
  const Population in{stored("a", 0.7, 0.01, true), stored("b", 0.9, 0.01, true),
                      stored("c", 0.7, 0.02, false)};
  EXPECT_EQ(n.of(post_process_best_brain_population(log.logger, in, 2, true, "AUC")),
            (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(
      log.has("Brain cache found 3 matching individuals and will use best 2 individuals for this "
              "experiment."));
  EXPECT_TRUE(log.has("['0.9 +/- 0.01 [AUC]', '0.7 +/- 0.02 [None]', '0.7 +/- 0.01 [AUC]']"));
  EXPECT_EQ(n.of(post_process_best_brain_population(log.logger, in, 3, false, "AUC")),
            (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_TRUE(log.has("['0.7 +/- 0.01 [AUC]', '0.7 +/- 0.02 [None]', '0.9 +/- 0.01 [AUC]']"));
  const Population fine{stored("d", 0.123456789, 0.000012345678, false)};
  post_process_best_brain_population(log.logger, fine, 1, true, "AUC");
  EXPECT_TRUE(log.has("['0.12346 +/- 1.2346e-05 [None]']"));
}

TEST_F(BrainMatchTest, PostProcessingWithoutDirectionChangesNothing) {
  const Population in{n.make("a", 0.7), n.make("b", 0.9)};
  EXPECT_EQ(post_process_best_brain_population(log.logger, in, 3, std::nullopt, "AUC"), in);
  EXPECT_EQ(post_process_best_brain_population(log.logger, in, 3, true, std::nullopt), in);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_TRUE(post_process_best_brain_population(log.logger, {}, 1, true, "AUC").empty());
  EXPECT_TRUE(log.has("[]"));
  EXPECT_TRUE(
      log.has("Brain cache with 0 matching individuals did not contain enough (1) individuals for this "
              "experiment, may tune for rest."));
}

}  // namespace
}  // namespace vennelcore::evolution::testing
