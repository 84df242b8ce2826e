// The importance and parameter dumps against files made once with Debian's
// pandas and tabulate (tests/tools/make_importance_dump_goldens.py).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/models/importance/dumps.h"
#include "vennelcore/models/importance/table_forms.h"
#include "vennelcore/models/models_test_util.h"

namespace vennelcore::models {
namespace {

namespace fs = std::filesystem;

// Expected files live under the test data directory and are only read here. A deliberate change in
// a dump's format has to be matched by new files in this directory, or the comparisons below fail.
const fs::path kGolden = fs::path(VENNEL_TEST_DATA_DIR) / "models/importance_dumps";

// Binary mode keeps line endings as they are on disk, so comparisons through this helper are byte
// for byte. A path that cannot be opened reads as an empty string, not as an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The rows of the golden script's fixture.
ExtendedImportance fixture() {
  ExtendedImportance imp;
  // The rows cover awkward cases for the writers: colons and a comma inside names, two rows tied
  // at gain 0.123456, a gain of 1e-12 next to an unnormalized gain of 123456789, and a row of
  // zeros. Each geneid equals the number that starts its name. The goldens depend on these exact
  // values and their order, so an edit here means making them again.
  imp.longs = {
      {.LInteraction = "3_Freq:home_city",
       .LLevel = 1,
       .LGain = 1.0,
       .LUnnormalizedGain = 12.5,
       .geneid = 3,
       .FeatInteraction = {}},
      {.LInteraction = "12_Enc:zip:age.1",
       .LLevel = 1,
       .LGain = 0.123456,
       .LUnnormalizedGain = 1.54320,
       .geneid = 12,
       .FeatInteraction = {}},
      {.LInteraction = "5_age",
       .LLevel = 1,
       .LGain = 0.123456,
       .LUnnormalizedGain = 1.5432,
       .geneid = 5,
       .FeatInteraction = {}},
      {.LInteraction = "8_Text:note,big",
       .LLevel = 1,
       .LGain = 1e-12,
       .LUnnormalizedGain = 123456789.0,
       .geneid = 8,
       .FeatInteraction = {}},
      {.LInteraction = "2_Cnt:zip",
       .LLevel = 1,
       .LGain = 0.0,
       .LUnnormalizedGain = 0.0,
       .geneid = 2,
       .FeatInteraction = {}},
  };
  // The feature income has gain zero and occurs in none of the long rows.
  imp.origs = {{"home_city", 0.6}, {"age", 0.25}, {"zip", 0.15}, {"income", 0.0}};
  imp.shorts = {{.Interaction = "3_Freq:home_city", .Level = 1, .Gain = 1.0, .UnnormalizedGain = 12.5}};
  return imp;
}

// The row 2_Cnt:zip is left without a description, so the goldens also cover the lookup that finds
// nothing. The texts bring in a comma, a non-ASCII letter and embedded quotes, which the text and
// JSON forms have to carry through.
FeatureDesc descriptions() {
  FeatureDesc d;
  d.set("3_Freq:home_city", "Frequency of home_city");
  d.set("12_Enc:zip:age.1", "Encoding of zip, age");
  d.set("5_age", "Temp\u00e9rature \"age\"");
  d.set("8_Text:note,big", "Text of note");
  return d;
}

class ImportanceDumps : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    // The directory is named after the running test, so tests of this fixture do not see each
    // other's files. It is removed before it is created because several tests assert that a file
    // does not exist, and leftovers from an earlier run would break them.
    dir_ = testing::scratch_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void expect_same(const std::string& written, const std::string& golden_name) {
    // The golden's name goes into the failure message because callers run this in loops over
    // suffixes, where the line number alone would not tell which file differs.
    EXPECT_EQ(slurp(written), slurp(kGolden / golden_name)) << golden_name;
  }
  fs::path dir_;
};

TEST_F(ImportanceDumps, IndividualFilesMatchGoldens) {
  const ExtendedImportance imp = fixture();
  const FeatureDesc desc = descriptions();
  std::string saved;
  // The fifth argument asks for the pickle and the sixth for the tab table. Saving the pickle is
  // left to the callback, which here only records the path it is given.
  const auto paths = dump_varimp({.importance = &imp, .feature_desc = &desc}, (dir_ / "full").string(), 7,
                                 nullptr, true, true, [&](const std::string& p) { saved = p; });
  // The stem is the given prefix plus .iter and the iteration number, so full with 7 gives
  // full.iter7.
  const std::string S = (dir_ / "full.iter7").string();
  EXPECT_EQ(saved, S + ".tmp.pickle");
  EXPECT_EQ(paths,
            (std::array<std::string, 8>{S + ".tmp.pickle", S + ".features.txt", S + ".coefs.txt",
                                        S + ".features.tab.txt", S + ".features_orig.txt",
                                        S + ".features.json", S + ".coefs.json", S + ".features_orig.json"}));
  // The pickle is not in this list, since the callback wrote no file to compare.
  for (const char* suffix : {".features.txt", ".coefs.txt", ".features.tab.txt", ".features_orig.txt",
                             ".features.json", ".coefs.json", ".features_orig.json"})
    expect_same(S + suffix, std::string("full.iter7") + suffix);
}

TEST_F(ImportanceDumps, WithoutDescriptionsOrTableOrPickle) {
  const ExtendedImportance imp = fixture();
  bool pickled = false;
  const auto paths = dump_varimp({.importance = &imp, .feature_desc = nullptr}, (dir_ / "nodesc").string(), 0,
                                 nullptr, false, false, [&](const std::string&) { pickled = true; });
  EXPECT_FALSE(pickled);
  // Slot 3 belongs to the tab table. With the table switched off the slot stays in the array as an
  // empty string, so the other paths keep their positions.
  EXPECT_EQ(paths[3], "");
  EXPECT_FALSE(fs::exists(paths[0]));
  EXPECT_FALSE(fs::exists(dir_ / "nodesc.iter0.features.tab.txt"));
  for (const char* suffix : {".features.txt", ".coefs.txt", ".features_orig.txt", ".features.json",
                             ".coefs.json", ".features_orig.json"})
    expect_same((dir_ / "nodesc.iter0").string() + suffix, std::string("nodesc.iter0") + suffix);
}

// A null importance is valid input: the dump still writes all seven text and JSON files, and their
// contents are fixed by goldens of their own.
TEST_F(ImportanceDumps, IndividualWithoutImportance) {
  const FeatureDesc desc = descriptions();
  dump_varimp({.importance = nullptr, .feature_desc = &desc}, (dir_ / "empty").string(), 1, nullptr, false,
              true);
  for (const char* suffix : {".features.txt", ".coefs.txt", ".features.tab.txt", ".features_orig.txt",
                             ".features.json", ".coefs.json", ".features_orig.json"})
    expect_same((dir_ / "empty.iter1").string() + suffix, std::string("empty.iter1") + suffix);
}

TEST_F(ImportanceDumps, EnsembleFilesShareTheForms) {
  const ExtendedImportance imp = fixture();
  const FeatureDesc desc = descriptions();
  // The directory name itself contains .txt. Deriving a JSON path by replacing .txt throughout the
  // whole path would point into a.json.dir, which does not exist.
  const fs::path d = dir_ / "a.txt.dir";
  fs::create_directories(d);
  // Only four paths are returned. The coefs files and the tab table are written too, so the checks
  // below build those names by hand. The goldens are those of the individual dump, which ties both
  // dumps to the same output for the same input.
  const auto paths = dump_ensemble_varimp(imp, &desc, d, true);
  EXPECT_EQ(paths,
            (std::array<std::string, 4>{
                (d / "ensemble_features.txt").string(), (d / "ensemble_features_orig.txt").string(),
                (d / "ensemble_features.json").string(), (d / "ensemble_features_orig.json").string()}));
  expect_same(paths[0], "full.iter7.features.txt");
  expect_same((d / "ensemble_coefs.txt").string(), "full.iter7.coefs.txt");
  expect_same((d / "ensemble_features.tab.txt").string(), "full.iter7.features.tab.txt");
  expect_same(paths[3], "full.iter7.features_orig.json");
  expect_same((d / "ensemble_coefs.json").string(), "full.iter7.coefs.json");
}

TEST_F(ImportanceDumps, RepeatedFeatureFailsItsJsonWithoutTouchingTheFile) {
  ExtendedImportance imp = fixture();
  // The copy repeats the name 3_Freq:home_city, and a repeated feature makes the JSON form throw
  // ValueError.
  imp.longs.push_back(imp.longs.front());
  EXPECT_THROW(dump_ensemble_varimp(imp, nullptr, dir_), ValueError);
  // The text file is written before the JSON step fails, so it remains after the exception, while
  // no JSON file has been created.
  EXPECT_TRUE(fs::exists(dir_ / "ensemble_features.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "ensemble_features.json"));
  // A failed dump leaves the report's file of an earlier dump whole.
  const auto slurp = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  (void)dump_ensemble_varimp(fixture(), nullptr, dir_);
  const std::string before = slurp(dir_ / "ensemble_features.json");
  // An unreadable file would give an empty string both times, and the final comparison would then
  // hold without proving anything.
  ASSERT_FALSE(before.empty());
  EXPECT_THROW(dump_ensemble_varimp(imp, nullptr, dir_), ValueError);
  EXPECT_EQ(slurp(dir_ / "ensemble_features.json"), before);
}

TEST_F(ImportanceDumps, ModelParametersMatchGoldens) {
  // Designated initializers must follow the order in which the struct declares its fields. The
  // empty values and the mix of text, integer, float and boolean parameters are all part of what
  // the goldens fix.
  ModelParamsSource src{.accuracy = 7,
                        .time_tolerance = 2,
                        .interpretability = 8,
                        .score = 0.8125,
                        .score_sd = Value(),
                        .training_time = 1.5,
                        .optimal_n_estimators = Value::list({99.2}),
                        .ngene = 4,
                        .ngenes_max = Value(),
                        .nfeatures_max = 20,
                        .ngenes = 3,
                        .ngenes_dead = 1,
                        .nfeatures = 5,
                        .special_parms = Value::dict({{"booster", "gbtree"},
                                                      {"max_depth", 6},
                                                      {"learning_rate", 0.05},
                                                      {"grow_policy", "depthwise"},
                                                      {"monotone", false},
                                                      {"colsample_bytree", 0.8}})};
  const std::string stem = (dir_ / "individual_id3").string();
  // The fourth argument is the iteration that appears in the file names. T is returned although
  // nothing is written at that path; the table goes to the .params.tab.txt file instead.
  const auto [T, J] = dump_modelparams(src, stem, 3, 2, true);
  EXPECT_EQ(T, stem + ".iter2.params.txt");
  EXPECT_EQ(J, stem + ".iter2.params.json");
  EXPECT_FALSE(fs::exists(T));
  expect_same(stem + ".iter2.params.tab.txt", "individual_id3.iter2.params.tab.txt");
  expect_same(J, "individual_id3.iter2.params.json");
  expect_same(stem + ".iter2.params.csv", "individual_id3.iter2.params.csv");
}

// A number is rounded up, so 99.2 gives 100 and 100 stays. A list holding one number counts as
// that number, so 7.01 in a list gives 8. NaN gives 0, while null, text, an empty list and a list
// of two give -1.
TEST(EstimatorCount, TakesOneNumberUpwards) {
  struct Case {
    Value in;
    Value out;
  };
  const std::vector<Case> cases = {{99.2, 100},         {100, 100},
                                   {std::nan(""), 0},   {Value(), -1},
                                   {Value::list(), -1}, {Value::list({3.5, 4}), -1},
                                   {"100", -1},         {Value::list({7.01}), 8}};
  for (const auto& c : cases) EXPECT_EQ(estimator_count(c.in), c.out) << core::py_repr(c.in);
}

TEST(ModelParams, ParameterNamedLikeARecordEntryTakesItsPlace) {
  testing::load_settings();
  const fs::path d = testing::scratch_dir() / "params_clash";
  fs::create_directories(d);
  ModelParamsSource src;
  src.score = 0.5;
  // The name score clashes with the record's own entry, whereas eta is new.
  src.special_parms = Value::dict({{"score", 0.25}, {"eta", 0.1}});
  const auto [T, J] = dump_modelparams(src, (d / "x").string(), 3, 0);
  const Value json = core::parse_py_json(slurp(J));
  const auto keys = json.as_dict().keys();
  // The record has 15 entries of its own. The clashing score replaces one of them in place, at
  // index 5 with 0.25 instead of 0.5, and eta is appended at index 15, which makes 16 keys.
  ASSERT_EQ(keys.size(), 16u);
  EXPECT_EQ(keys[5], Value("score"));
  // Each column is an object keyed by row label, so the single row is read under the text key 0.
  EXPECT_EQ(json.get("score").get("0"), Value(0.25));
  EXPECT_EQ(keys[15], Value("eta"));
  // The call above leaves out the last argument, and by default no tab table is written.
  EXPECT_FALSE(fs::exists(d / "x.iter0.params.tab.txt"));
}

}  // namespace
}  // namespace vennelcore::models
