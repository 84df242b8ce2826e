// The rows computed through the host's scoring proxy: LOCO and tree paths
// of the frame service, and on-demand ICE.
#include <fstream>

#include <gtest/gtest.h>

#include "framekit/csv/csv_reader.h"
#include "ondemand_fixture.h"
#include "vennelcore/interpretation/binning.h"
#include "vennelcore/interpretation/ondemand/frame_service.h"
#include "vennelcore/interpretation/ondemand/run_ice.h"
#include "vennelcore/interpretation/ondemand/tree_path.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frame_helpers.h"

namespace vennelcore::interpretation::test {
namespace {

namespace fs = std::filesystem;
using framekit::Column;
using framekit::Frame;

Value reply(Value result, Value error) {
  return Value::dict({{Value("result"), std::move(result)}, {Value("error"), std::move(error)}});
}

class ProxyRowsTest : public OndemandTest {
 protected:
  void SetUp() override {
    OndemandTest::SetUp();
    framekit::write_frame_file(Frame({{"x1", Column::from_vector(std::vector<double>{0, 1, 2, 3, 4, 5})},
                                      {"s", Column::from_strings({"a", "b", "c", "d", "e", "f[1]"})},
                                      {"y", Column::from_vector(std::vector<std::int64_t>{0, 1, 0, 1, 0, 1})}}),
                               dir_ / "train.bin");
    add_records({});
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(lumex_dir()))
      if (e.path().filename().string().rfind("ice_", 0) == 0) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(ProxyRowsTest, LocoAndTreePathRowsGoToTheScoringProxy) {
  const Frame stored({{"v", Column::from_vector(std::vector<double>{1})},
                      {"qiroframe_idx", Column::from_vector(std::vector<std::int64_t>{0})}});
  for (const char* name : {"loco_frame.bin", "dtpaths_frame.bin", "loco_dtpath.bin", "LOCO.bin"}) write(name, stored);
  user_->proxy.vexo = [](const std::string& command) {
    return command.rfind("loco ", 0) == 0 ? reply(Value("L"), Value("")) : reply(Value("D"), Value(false));
  };
  const auto ask = [&](const char* name) {
    const auto r = get_lumex_frame_data(*user_, std::string(name), 5, 1, std::string("k1"));
    return r ? *r : std::string("<no value>");
  };
  EXPECT_EQ(ask("loco_frame.bin"), "L");
  // Every value as text, the one record object as written: brackets inside
  // values reach the proxy.
  ASSERT_EQ(user_->proxy.commands.size(), 1u);
  EXPECT_EQ(user_->proxy.commands[0].first, lumex_dir());
  EXPECT_EQ(user_->proxy.commands[0].second, R"(loco {"x1":"5.0","s":"f[1]","y":"1"})");
  EXPECT_EQ(ask("dtpaths_frame.bin"), "D");
  EXPECT_EQ(ask("loco_dtpath.bin"), "L");
  EXPECT_EQ(ask("LOCO.bin"), "<no value>");

  user_->proxy.vexo = [](const std::string&) {
    return reply(Value(), Value::dict({{Value("message"), Value("no forest")}}));
  };
  const std::pair<const char*, const char*> failures[] = {
      {"loco_frame.bin", "Problem generating LOCO results: no forest"},
      {"dtpaths_frame.bin", "Problem generating DT surrogate path results: no forest"}};
  for (const auto& [name, want] : failures) {
    try {
      ask(name);
      ADD_FAILURE() << name;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), want);
    }
  }
}

// A binned run's surrogates read the binned columns: a row the sample left
// out gets them from the run's intervals before it goes to a scorer.
TEST_F(ProxyRowsTest, ABinnedRunsRowCarriesItsBinnedColumns) {
  add_records({{"qbin_count", Value(1)}});
  write_quantile_bins(lumex_dir(), {{"x1", {{-0.001, 2.5}, {2.5, 5.0}}}});
  write("loco_frame.bin", Frame({{"v", Column::from_vector(std::vector<double>{1})},
                                 {"qiroframe_idx", Column::from_vector(std::vector<std::int64_t>{0})}}));
  user_->proxy.vexo = [](const std::string&) { return reply(Value("L"), Value("")); };
  EXPECT_EQ(get_lumex_frame_data(*user_, std::string("loco_frame.bin"), 4, 1, std::string("k1")), "L");
  ASSERT_EQ(user_->proxy.commands.size(), 1u);
  EXPECT_EQ(user_->proxy.commands[0].second, R"(loco {"x1":"4.0","s":"e","y":"0","x1_lumex_qtile":"(2.5, 5.0]"})");
}

TEST_F(ProxyRowsTest, IceScoresEveryBinAndRemovesItsFiles) {
  std::ofstream(fs::path(lumex_dir()) / "pdp.json")
      << R"({"cols": ["x1", "s"], "partial_dependence_data": [{"data": [[1.5, 1.5, 7]]}, {"data": [["u", "v"]]}]})";
  std::size_t scored_rows = 0;
  // Scores x1 * 10 (missing for the text "v" of s), as the proxy's result CSV.
  user_->proxy.vexo = [&](const std::string& command) {
    const std::string in = command.substr(4);
    const Frame f = framekit::read_csv(in);
    scored_rows = f.nrows();
    std::vector<double> p;
    for (std::size_t i = 0; i < f.nrows(); ++i)
      p.push_back(f.column("s").get(i).as_string() == "v" ? std::nan("") : f.column("x1").get(i).as_double() * 10);
    const std::string out = lumex_dir() + "/ice_result.csv";
    storage::write_datacsv(Frame({{"p", Column::from_vector(p)}}), out);
    return reply(Value(out), Value(""));
  };
  EXPECT_EQ(run_ice(*user_, 2, std::string("k1")),
            R"([{"data": [[1.5, 1.5, 7], [15.0, 15.0, 70.0]], "column_name": "x1"}, )"
            R"({"data": [["u", "v"], [20.0, NaN]], "column_name": "s"}])");
  EXPECT_EQ(scored_rows, 5u);
  EXPECT_TRUE(leftovers().empty());
  user_->proxy.commands.clear();
  EXPECT_EQ(run_ice(*user_, 6, std::string("k1")), "null");
  EXPECT_TRUE(user_->proxy.commands.empty());

  // Rows past the scored ones are not read: the first five answer.
  user_->proxy.vexo = [&](const std::string&) {
    storage::write_datacsv(Frame({{"p", Column::from_vector(std::vector<double>{1, 2, 3, 4, 5, 6, 7})}}),
                           lumex_dir() + "/ice_long.csv");
    return reply(Value(lumex_dir() + "/ice_long.csv"), Value(""));
  };
  EXPECT_EQ(run_ice(*user_, 2, std::string("k1")),
            R"([{"data": [[1.5, 1.5, 7], [1.0, 2.0, 3.0]], "column_name": "x1"}, )"
            R"({"data": [["u", "v"], [4.0, 5.0]], "column_name": "s"}])");
  EXPECT_TRUE(leftovers().empty());

  // A failed call leaves its scoring input (and a result it did not take)
  // where they are; a result outside the directory is never touched.
  const std::pair<std::function<Value(const std::string&)>, std::string> failures[] = {
      {[](const std::string&) { return reply(Value(), Value::dict({{Value("message"), Value("boom")}})); },
       "Problem extracting ICE results: boom"},
      {[&](const std::string&) {
         storage::write_datacsv(Frame({{"p", Column::from_vector(std::vector<double>{1, 2})}}), lumex_dir() + "/ice_short.csv");
         return reply(Value(lumex_dir() + "/ice_short.csv"), Value(""));
       },
       "holds 2 rows for the 5 rows scored"},
      {[&](const std::string&) { return reply(Value((dir_ / "train.bin").string()), Value("")); },
       "lies outside the interpretation directory"},
      {[](const std::string&) { return reply(Value(), Value::dict({{Value("code"), Value(3)}})); }, "'message'"},
  };
  for (const auto& [vexo, want] : failures) {
    user_->proxy.vexo = vexo;
    try {
      run_ice(*user_, 2, std::string("k1"));
      ADD_FAILURE() << want;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
    }
    std::vector<std::string> left = leftovers();
    std::erase(left, "ice_short.csv");
    ASSERT_EQ(left.size(), 1u) << want;
    EXPECT_EQ(left[0].rfind("ice_score-", 0), 0u) << left[0];
    for (const std::string& f : leftovers()) fs::remove(fs::path(lumex_dir()) / f);
  }
  EXPECT_TRUE(fs::exists(dir_ / "train.bin"));
  // A pdp.json of another layout fails with its lookup's own error, before
  // anything is written.
  user_->proxy.commands.clear();
  const std::pair<const char*, const char*> layouts[] = {
      {R"({"columns": ["x1"]})", "'cols'"},
      {R"({"cols": ["x1", "s"], "partial_dependence_data": [{"data": [[1]]}]})", "list index out of range"}};
  for (const auto& [text, want] : layouts) {
    std::ofstream(fs::path(lumex_dir()) / "pdp.json", std::ios::trunc) << text;
    try {
      run_ice(*user_, 2, std::string("k1"));
      ADD_FAILURE() << text;
    } catch (const LookupError& e) {
      EXPECT_EQ(std::string(e.what()), want);
    }
  }
  EXPECT_TRUE(user_->proxy.commands.empty());
  EXPECT_TRUE(leftovers().empty());
  fs::remove(fs::path(lumex_dir()) / "pdp.json");
  try {
    run_ice(*user_, 2, std::string("k1"));
    ADD_FAILURE() << "no pdp.json, no refusal";
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '" + lumex_dir() + "/pdp.json'");
  }
}

// The partial dependence names a feature as the engine does; the training
// rows keep the data's names ("Petal.Width").
TEST_F(ProxyRowsTest, IceSetsTheColumnTheEngineNameStandsFor) {
  framekit::write_frame_file(Frame({{"Petal.Width", Column::from_vector(std::vector<double>{0.2, 1.3, 2.1})},
                                    {"y", Column::from_vector(std::vector<std::int64_t>{0, 1, 1})}}),
                             dir_ / "train.bin");
  std::ofstream(fs::path(lumex_dir()) / "pdp.json")
      << R"({"cols": ["Petal_Width"], "partial_dependence_data": [{"data": [[0.5, 2.5]]}]})";
  std::vector<std::string> names;
  user_->proxy.vexo = [&](const std::string& command) {
    const Frame f = framekit::read_csv(command.substr(4));
    names = f.names();
    std::vector<double> p;
    for (std::size_t i = 0; i < f.nrows(); ++i) p.push_back(f.column("Petal.Width").get(i).as_double() * 2);
    const std::string out = lumex_dir() + "/ice_result.csv";
    storage::write_datacsv(Frame({{"p", Column::from_vector(p)}}), out);
    return reply(Value(out), Value(""));
  };
  EXPECT_EQ(run_ice(*user_, 1, std::string("k1")),
            R"([{"data": [[0.5, 2.5], [1.0, 5.0]], "column_name": "Petal_Width"}])");
  EXPECT_EQ(names, (std::vector<std::string>{"Petal.Width", "y"}));
  std::ofstream(fs::path(lumex_dir()) / "pdp.json")
      << R"({"cols": ["Sepal_Width"], "partial_dependence_data": [{"data": [[0.5]]}]})";
  EXPECT_THROW(run_ice(*user_, 1, std::string("k1")), framekit::KeyError);
}

}  // namespace
}  // namespace vennelcore::interpretation::test

namespace vennelcore::interpretation::test {
namespace {

TEST(SurrogateTreePath, WalksTheStoredTree) {
  const Value tree = parse_py_json(R"({"name": "x1", "children": [
      {"value": 0.1, "children": [null, null], "edgein": "< 0.5", "edgeweight": 0.4},
      {"name": "c", "children": [
          {"value": 0.2, "children": [null, null], "edgein": "< 1.0 or NA", "edgeweight": 0.3},
          {"value": 0.3, "children": [null, null], "edgein": ">= 1.0", "edgeweight": 0.3}],
       "edgein": ">= 0.5", "edgeweight": 0.6}]})");
  const std::pair<const char*, const char*> cases[] = {
      {R"({"x1": "0.25", "c": "7"})", "x1 < 0.5"},
      {R"({"x1": "0.5", "c": "2.0"})", "x1 >= 0.5 AND c >= 1.0"},
      {R"({"x1": 3, "c": "nan"})", "x1 >= 0.5 AND c is NA"},
      {R"({"x1": "9", "c": null})", "x1 >= 0.5 AND c is NA"},
  };
  for (const auto& [row, want] : cases) EXPECT_EQ(dtsurrogate_path(tree, parse_py_json(row)), want) << row;
  EXPECT_THROW(dtsurrogate_path(tree, parse_py_json(R"({"x1": "abc"})")), ValueError);
  EXPECT_THROW(dtsurrogate_path(tree, parse_py_json(R"({"c": "1"})")), ValueError);
}

TEST(SurrogateTreePath, ACategoricalSplitGoesByItsBranchesLevels) {
  // Levels of a text column, and of a numeric one stored as text.
  const Value tree = parse_py_json(R"({"name": "home", "children": [
      {"name": "seniority", "children": [
          {"value": 0.1, "children": [null, null], "edgein": "in {0, 10}", "levels": ["0", "10"], "edgeweight": 0.2},
          {"value": 0.2, "children": [null, null], "edgein": "in {2} or NA", "levels": ["2"], "edgeweight": 0.3}],
       "edgein": "in {owner, rent}", "levels": ["owner", "rent"], "edgeweight": 0.5},
      {"value": 0.3, "children": [null, null], "edgein": "in {parents} or NA", "levels": ["parents"], "edgeweight": 0.5}]})");
  const std::pair<const char*, const char*> cases[] = {
      {R"({"home": "parents", "seniority": 3})", "home in {parents}"},
      {R"({"home": "rent", "seniority": 10})", "home in {owner, rent} AND seniority in {0, 10}"},
      {R"({"home": "owner", "seniority": "10.0"})", "home in {owner, rent} AND seniority in {0, 10}"},
      {R"({"home": "owner", "seniority": 2.0})", "home in {owner, rent} AND seniority in {2}"},
      // Missing, or a level neither branch lists: the missing value's way.
      {R"({"home": "owner", "seniority": null})", "home in {owner, rent} AND seniority is NA"},
      {R"({"home": "other", "seniority": 1})", "home is NA"},
  };
  for (const auto& [row, want] : cases) EXPECT_EQ(dtsurrogate_path(tree, parse_py_json(row)), want) << row;
}

// The process-spawning service's address is named in its errors without
// the credential it was given.
TEST(ForkwellAddress, ItsErrorsNameTheAddressWithoutItsCredential) {
  try {
    post_forkwell("http://bob:S3cret@127.0.0.1:1", "", "{}", 5);
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()).find("S3cret"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("service at http://**********@127.0.0.1:1 did not answer"), std::string::npos)
        << e.what();
  }
  try {
    decode_forkwell_reply("http://bob:S3cret@127.0.0.1:1", ForkwellReply{.status = 500, .body = "x"});
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()), "the process-spawning service at http://**********@127.0.0.1:1 answered 500: x");
  }
}

}  // namespace
}  // namespace vennelcore::interpretation::test
