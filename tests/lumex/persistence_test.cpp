// The explanations file: round trips that keep the labels' types, files that
// are never replaced or left half-written, the default places and the layout
// checks of a file read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lumex/exceptions.h"
#include "lumex/explanation/ice.h"
#include "lumex/lumex_test_util.h"
#include "vennelcore/core/errors.h"

namespace lumex {
namespace {

namespace fs = std::filesystem;
using explanation::ICE;
using framekit::Frame;
using vennelcore::core::Value;

class ExplanationsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lumex_json_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // ICE of a linear model over a float grid, with a NaN cell.
  void explain(ICE& ice) const {
    ice.explain({.features = Value::list({"a"}),
                 .X = &X_,
                 .predict_method =
                     [](const Frame& f) {
                       std::vector<double> v(f.nrows());
                       for (std::size_t r = 0; r < v.size(); ++r)
                         v[r] = r == 1 ? std::nan("") : testing::cell(f, "a", r) * 2;
                       return PredTable::series(v);
                     },
                 .bins = Value::list({Value::list({0.5, 1.5, 2.0})})});
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
  Frame X_ = testing::numeric_frame({{"a", {1, 2, 3}}});
};

TEST_F(ExplanationsFile, FloatGridSurvivesSaveAndLoad) {
  ICE ice("save");
  explain(ice);
  const std::string path = (dir_ / "e.json").string();
  EXPECT_EQ(&ice.save_json(path), &ice);
  EXPECT_EQ(
      read(path),
      "{\"a\": {\"p_0\": {\"0.5\": {\"0\": 1.0, \"1\": NaN, \"2\": 1.0}, \"1.5\": {\"0\": 3.0, \"1\": NaN, \"2\": "
      "3.0}, \"2.0\": {\"0\": 4.0, \"1\": NaN, \"2\": 4.0}}}}");
  ICE loaded("load");
  loaded.load_json(path);
  EXPECT_TRUE(loaded.features().is_null());
  const auto& t = *loaded.explanations()->find(Value("a"))->find("p_0");
  const auto& want = *ice.explanations()->find(Value("a"))->find("p_0");
  ASSERT_EQ(t.columns().size(), 3u);
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_TRUE(t.columns()[c].is_double());
    EXPECT_EQ(t.columns()[c], want.columns()[c]);
    EXPECT_TRUE(t.index()[c].is_int());
    for (std::size_t r = 0; r < 3; ++r) {
      if (r == 1) {
        EXPECT_TRUE(std::isnan(t.at(r, c)));
      } else {
        EXPECT_EQ(t.at(r, c), want.at(r, c));
      }
    }
  }
}

TEST_F(ExplanationsFile, TextLabelsAndAnEmptyMapRoundTrip) {
  const Frame X(std::vector<framekit::Column>{framekit::Column::from_strings({"x", "y"})}, {"s"});
  ICE ice("text");
  ice.explain(
      {.features = Value::list({"s"}),
       .X = &X,
       .predict_method =
           [](const Frame& f) {
             return PredTable::frame({std::vector<double>(f.nrows(), 1), std::vector<double>(f.nrows(), 0)});
           },
       .bins = Value::list({Value::list({"12", "y"})})});
  ice.save_json((dir_ / "t.json").string());
  ICE back("back");
  back.load_json((dir_ / "t.json").string());
  const auto& t = *back.explanations()->find(Value("s"))->find("p_1");
  EXPECT_EQ(t.columns()[0], Value("12"));

  ice.evict_explanations();
  ICE none("none");
  none.explain(
      {.features = Value::list({Value::tuple({"s"})}),
       .X = &X,
       .predict_method = [](const Frame& f) { return PredTable::series(std::vector<double>(f.nrows())); },
       .bins = Value::list({Value::tuple({Value::list({"x"})})})});
  try {
    none.save_json((dir_ / "n.json").string());
    FAIL();
  } catch (const LumexJsonSerializationError& e) {
    EXPECT_STREQ(e.what(), "Multidimensional ICE/PD de/serialization is not supported");
  }
  EXPECT_FALSE(fs::exists(dir_ / "n.json"));
  persistence::JsonPersistableExplanations::check_explanations_serializability(nullptr);
}

TEST_F(ExplanationsFile, ExistingPathsAreRefusedAndNoTemporaryIsLeft) {
  ICE ice("exists");
  try {
    ice.save_json((dir_ / "x.json").string());
    FAIL();
  } catch (const LumexJsonSerializationError& e) {
    EXPECT_STREQ(e.what(), "No explanations - call run() function first");
  }
  explain(ice);
  const fs::path path = dir_ / "e.json";
  ice.save_json(path.string());
  const std::string first = read(path);
  ICE other("other");
  other.explain(
      {.features = Value::list({"a"}),
       .X = &X_,
       .predict_method = [](const Frame& f) { return PredTable::series(std::vector<double>(f.nrows(), 9)); },
       .bins = Value::list({Value::list({1})})});
  for (const fs::path& taken : {path, dir_}) {
    try {
      other.save_json(taken.string());
      FAIL();
    } catch (const vennelcore::FileExistsError& e) {
      EXPECT_EQ(std::string(e.what()), "File with explanations already exists: " + taken.string());
    }
  }
  EXPECT_EQ(read(path), first);
  EXPECT_EQ(entries(), 1u);
  try {
    ICE("missing").load_json((dir_ / "none.json").string());
    FAIL();
  } catch (const vennelcore::FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()),
              "File with explanations doesn't exist: " + (dir_ / "none.json").string());
  }
}

TEST_F(ExplanationsFile, DefaultPlaceIsTheModelWorkingDirectory) {
  auto lumex = std::make_shared<core::LUMEX>();
  lumex->work_dir = dir_.string();
  ICE ice("default", std::make_shared<core::InterpretableModel>(lumex, "m"));
  explain(ice);
  ice.save_json();
  EXPECT_TRUE(fs::exists(dir_ / "explanations.json"));
  ice.set_default_json_file_name("other.json");
  ice.set_default_json_file_name(std::nullopt);
  ice.save_json("");
  EXPECT_TRUE(fs::exists(dir_ / "other.json"));
  ICE back("back", std::make_shared<core::InterpretableModel>(lumex, "m"));
  back.load_json();
  EXPECT_EQ(back.explanations()->size(), 1u);
}

TEST_F(ExplanationsFile, LoadNamesTheLevelOutsideTheLayout) {
  ICE ice("levels");
  explain(ice);
  ice.save_json((dir_ / "keep.json").string());
  struct Case {
    std::string text;
    std::string level;
  };
  for (const Case& c :
       {Case{.text = "[]", .level = "level 1"}, Case{.text = "{\"a\": 1}", .level = "level 2"},
        Case{.text = "{\"a\": {\"p_0\": []}}", .level = "level 3"},
        Case{.text = "{\"a\": {\"p_0\": {\"1\": 2}}}", .level = "level 4"},
        Case{.text = "{\"a\": {\"p_0\": {\"1\": {\"0\": \"x\"}}}}", .level = "level 4"}}) {
    const fs::path p = dir_ / "bad.json";
    fs::remove(p);
    std::ofstream(p) << c.text;
    ICE loaded("loaded");
    loaded.load_json((dir_ / "keep.json").string());
    try {
      loaded.load_json(p.string());
      ADD_FAILURE() << c.text;
    } catch (const LumexJsonDeserializationError& e) {
      EXPECT_NE(std::string(e.what()).find(c.level), std::string::npos) << e.what();
    }
    // The explanations held before stay.
    EXPECT_TRUE(loaded.explanations()->contains(Value("a")));
  }
}

}  // namespace
}  // namespace lumex
