// The explainer framework: errors, diagnostics, the explainer base, the
// explanations cache, the library logger, the data utility and the version.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "lumex/about.h"
#include "lumex/exceptions.h"
#include "lumex/explanation/explaindiag.h"
#include "lumex/explanation/explainer.h"
#include "lumex/explanation/ice.h"
#include "lumex/explanation/interstat.h"
#include "lumex/utils/datakit.h"
#include "lumex/utils/explainlog.h"
#include "vennelcore/core/errors.h"

namespace lumex {
namespace {

namespace fs = std::filesystem;
using explanation::ExplainerDiagnostics;
using explanation::ICE;
using vennelcore::core::Value;

TEST(LumexErrors, TextJoinsMessageAndNonEmptySuggestion) {
  const LumexError alone("m");
  EXPECT_STREQ(alone.what(), "m");
  EXPECT_FALSE(alone.suggestion().has_value());
  const LumexError empty("m", "");
  EXPECT_STREQ(empty.what(), "m");
  EXPECT_EQ(empty.suggestion(), "");
  const LumexPredictMethodError both("m", "s");
  EXPECT_STREQ(both.what(), "m - s");
  EXPECT_EQ(both.suggestion(), "s");
}

TEST(LumexErrors, UnsupportedKindsShareTheirBase) {
  try {
    throw LumexUnsupportedDataFormatError("x");
  } catch (const LumexUnsupportedError& e) {
    SUCCEED();
  }
  try {
    throw LumexJsonSerializationError("x");
  } catch (const LumexUnsupportedError&) {
    FAIL();
  } catch (const LumexError&) {
    SUCCEED();
  }
}

TEST(ExplainerDiagnostics, FirstSlotIsReusedAndHistoryKeepsFifty) {
  ExplainerDiagnostics d;
  EXPECT_EQ(d.scorer_calls_history(), std::vector<std::int64_t>{0});
  d.add_scorer_calls_slot();
  EXPECT_EQ(d.scorer_calls_history(), std::vector<std::int64_t>{0});
  d.add_scorer_calls(3);
  EXPECT_EQ(d.scorer_calls_history(), std::vector<std::int64_t>{3});
  d.add_scorer_calls_slot();
  d.add_scorer_calls_slot();
  EXPECT_EQ(d.scorer_calls_history(), (std::vector<std::int64_t>{3, 0, 0}));
  d.add_scorer_calls();
  EXPECT_EQ(d.total_scorer_calls(), 4);

  ExplainerDiagnostics full;
  for (int run = 1; run <= 51; ++run) {
    full.add_scorer_calls_slot();
    full.add_scorer_calls(run);
  }
  ASSERT_EQ(full.scorer_calls_history().size(), 50u);
  EXPECT_EQ(full.scorer_calls_history().front(), 2);
  EXPECT_EQ(full.scorer_calls_history().back(), 51);
  EXPECT_EQ(full.scorer_history_offset(), 49);
  EXPECT_EQ(full.total_scorer_calls(), 51 * 52 / 2);
}

// A concrete explainer over the abstract base, to reach its protected parts.
class Probe : public explanation::DatasetExplainer {
 public:
  Probe(std::string name, std::string type, std::shared_ptr<core::InterpretableModel> model = nullptr)
      : DatasetExplainer(std::move(name), std::move(type), std::move(model)) {}
  using DatasetExplainer::explainer_precondition;
  using DatasetExplainer::set_params;
  std::vector<std::string> seen;

 protected:
  void set_param(const std::string& name, const Value& value) override {
    seen.push_back(name);
    DatasetExplainer::set_param(name, value);
  }
};

TEST(Explainer, NameAndTypeChecksAndPredictMethodResolution) {
  try {
    Probe p("", "");
    FAIL();
  } catch (const vennelcore::ValueError& e) {
    EXPECT_STREQ(e.what(), "Explainer name cannot be empty");
  }
  try {
    Probe p("n", "");
    FAIL();
  } catch (const vennelcore::ValueError& e) {
    EXPECT_STREQ(e.what(), "Name cannot be empty");
  }
  Probe blanks("  ", " ");
  EXPECT_EQ(blanks.explainer_name(), "  ");
  EXPECT_EQ(blanks.explainer_type(), " ");
  EXPECT_EQ(blanks.interpretable_model(), nullptr);
  EXPECT_THROW(blanks.explainer_precondition(nullptr), vennelcore::ValueError);

  auto lumex = std::make_shared<core::LUMEX>();
  auto no_method =
      std::make_shared<core::InterpretableModel>(lumex, "m", core::ModelArgs{.predict_method = core::PredictMethod()});
  Probe without("n", "t", no_method);
  EXPECT_THROW(without.explainer_precondition(nullptr), vennelcore::ValueError);
  auto own = [](const framekit::Frame&) { return PredTable::series({1.0}); };
  auto given = [](const framekit::Frame&) { return PredTable::series({2.0}); };
  Probe with("n", "t", std::make_shared<core::InterpretableModel>(lumex, "m", own));
  EXPECT_EQ(with.explainer_precondition(nullptr)(framekit::Frame()).column(0)[0], 1.0);
  EXPECT_EQ(with.explainer_precondition(given)(framekit::Frame()).column(0)[0], 2.0);
  EXPECT_NE(&with.diagnostics(), &without.diagnostics());
  EXPECT_EQ(explanation::Explainer::LABEL_REGRESSION, "p_0");
}

TEST(Explainer, SetParamsTakesListedNamesInOrder) {
  Probe p("n", "t");
  p.set_params({}, {{"a", Value(1)}});
  EXPECT_TRUE(p.seen.empty());
  p.set_params({"b", "a"}, {{"a", Value(1)}, {"c", Value(2)}, {"b", Value(3)}});
  EXPECT_EQ(p.seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.attribute("b"), Value(3));
  EXPECT_TRUE(p.attribute("c").is_null());
}

TEST(CachingExplainer, EmptyCacheKindsAndEviction) {
  ICE ice("ice");
  const auto no_explanations = [&](std::optional<std::string> kind) {
    try {
      ice.explanations(kind);
      FAIL();
    } catch (const LumexError& e) {
      EXPECT_STREQ(e.what(), "No explanations - Run explanation() method first");
    }
  };
  no_explanations(std::nullopt);
  no_explanations("ice");
  no_explanations("pd");
  EXPECT_EQ(ice.to_string(), "\n");

  const auto X = framekit::Frame({{"a", framekit::Column::from_vector(std::vector<double>{1, 2})}});
  ice.explain({.features = Value::list({"a"}),
               .X = &X,
               .predict_method =
                   [](const framekit::Frame& f) { return PredTable::series(std::vector<double>(f.nrows())); },
               .bins = Value::list({Value::list({0.0})})});
  EXPECT_EQ(ice.explanations().get(), ice.explanations().get());
  for (const std::string kind : {"pd", "", "ICE"}) {
    try {
      ice.explanations(kind);
      FAIL();
    } catch (const vennelcore::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown explanation kind '" + kind + "'");
    }
  }
  EXPECT_THROW(ice.explanations("ice"), vennelcore::KeyError);
  ice.evict_explanations();
  ice.evict_explanations();
  no_explanations(std::nullopt);
}

TEST(ExplainLog, OneLoggerOneLineFormatAndLevels) {
  namespace log = utils::explainlog;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { log::get_logger(); });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(log::logger_created());
  EXPECT_EQ(log::get_logger()->handlers().size(), 1u);
  EXPECT_FALSE(log::get_logger()->propagate.load());
  EXPECT_EQ(log::get_level(), 0);

  ::testing::internal::CaptureStderr();
  log::info("hidden");
  log::debug("hidden %d", {Value(1)});
  log::warn("w");
  log::fatal("f");
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("hidden"), std::string::npos);
  EXPECT_NE(out.find(" - lumex - WARNING - w\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" - lumex - CRITICAL - f\n"), std::string::npos) << out;
  // "2026-12-27 10:21:56,296 - lumex - ..."
  ASSERT_GE(out.size(), 24u);
  EXPECT_EQ(out[10], ' ');
  EXPECT_EQ(out[19], ',');

  log::set_level(log::DEBUG);
  EXPECT_EQ(log::get_level(), 10);
  ::testing::internal::CaptureStderr();
  log::debug("value %d", {Value(7)});
  out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find(" - lumex - DEBUG - value 7\n"), std::string::npos) << out;
  log::set_level();
  EXPECT_EQ(log::get_level(), 0);
}

TEST(ExplainLog, HStatisticLowersTheLibraryLevelToDebug) {
  namespace log = utils::explainlog;
  log::set_level(log::ERROR);
  explanation::HStatistic h("h");
  EXPECT_EQ(log::get_level(), log::DEBUG);
  EXPECT_EQ(h.explainer_type(), "h-statistics");
  EXPECT_EQ(h.explanations(), nullptr);
  EXPECT_EQ(h.to_string(), "\n");
  log::set_level();
}

TEST(DataKit, CategoricalByColumnType) {
  using framekit::Column;
  EXPECT_TRUE(utils::is_categorical(Column::from_scalars({framekit::Scalar(true), framekit::Scalar(false)})));
  EXPECT_FALSE(utils::is_categorical(Column::from_vector(std::vector<int32_t>{0, 1, 0})));
  EXPECT_FALSE(utils::is_categorical(Column::from_vector(std::vector<double>{0.5, std::nan("")})));
  EXPECT_TRUE(utils::is_categorical(Column::from_strings({"a", "b"})));
  EXPECT_TRUE(utils::is_categorical(Column::from_scalars({framekit::Scalar::time_ms(0)})));
}

TEST(About, BuildInfoDefaultsAndFile) {
  const fs::path dir = fs::temp_directory_path() / ("lumex_about_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "BUILD_INFO.txt";
  auto info = about::read_build_info(file);
  EXPECT_EQ(about::version_of(info), "0.0.0+local");
  EXPECT_EQ(info.at(Value("build")), Value("dev"));
  EXPECT_EQ(info.size(), 9u);
  struct Case {
    std::string text;
    std::string version;
  };
  for (const Case& c :
       {Case{.text = "base_version = \"1.2.3\"\n", .version = "1.2.3+local"},
        Case{.text = "base_version = '1.2.3'\nsuffix = \"\"\n", .version = "1.2.3"},
        Case{.text = "suffix = \"a\"\nsuffix = \"b\"\nextra = \"x\"\n", .version = "0.0.0b"}}) {
    std::ofstream(file) << c.text;
    EXPECT_EQ(about::version_of(about::read_build_info(file)), c.version) << c.text;
  }
  EXPECT_EQ(about::read_build_info(file).at(Value("extra")), Value("x"));
  std::ofstream(file) << "base_version 1.2.3\n";
  EXPECT_THROW(about::read_build_info(file), vennelcore::ValueError);
  fs::remove_all(dir);
  // The installed library has no file beside it.
  EXPECT_EQ(about::version(), "0.0.0+local");
  EXPECT_EQ(about::build_info_path().filename(), "BUILD_INFO.txt");
}

}  // namespace
}  // namespace lumex
