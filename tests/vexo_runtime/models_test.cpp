// The model ops and the count vectoriser against the libraries they stand
// for: XGBoost margins bit for bit, scikit-learn's counts exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "builder.h"
#include "scratch.h"
#include "test_paths.h"

namespace vexo_runtime::testing {
namespace {

// Scores boosters and counts text terms in pipelines put together by hand, and compares the
// results with fixtures kept as JSON. A test declares the columns, adds one step and puts the
// model or vocabulary bytes in the Builder's entries under the very name the step's record gives,
// all before opening the pipeline. Inputs come by row in the fixtures but by column in a run, so
// they are turned round first. The refusals are tested too: models that do not fit, and a token
// pattern that would take too long.
std::string data_path(const std::string& name) { return std::string(VENNEL_TEST_DATA_DIR) + "/vexo_runtime/" + name; }

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

nlohmann::json fixture(const std::string& name) { return nlohmann::json::parse(slurp(data_path(name))); }

// Lets floats be compared by their bits. With == a 0.0 would pass for -0.0, and a NaN would differ
// from itself.
std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

using Models = ScratchTest;

TEST_F(Models, XGBoostMarginsEqualTheLibrarysBitForBit) {
  for (const std::string name : {"binary", "multi", "limit", "forest", "lossguide"}) {
    SCOPED_TRACE(name);
    const auto data = fixture("xgb_" + name + "_data.json");
    const auto& rows = data["rows"];
    // The first row gives the number of features and the first row of margins the number of output
    // groups, so the same code serves models with one output and with several.
    const std::size_t nin = rows[0].size(), groups = data["margins"][0].size();
    Builder b;
    std::vector<std::int64_t> in, out;
    for (std::size_t j = 0; j < nin; ++j) in.push_back(b.input("f" + std::to_string(j), vexopb::FLOAT32));
    for (std::size_t g = 0; g < groups; ++g) out.push_back(b.column("xgb." + std::to_string(g), vexopb::FLOAT32));
    for (auto id : out) b.output(id);
    // The lightgbm family is a booster of the same library and scores alike.
    auto& s = b.step(in, out);
    // One fixture goes through the lgbm record, so that op's path to the model is covered as well.
    if (name == "lossguide") {
      s.mutable_transform()->mutable_lgbm_op()->set_file_name("models/lgbm_1.model");
      s.mutable_transform()->mutable_lgbm_op()->set_num_tree_limit(data["num_tree_limit"].get<int>());
    } else {
      s.mutable_transform()->mutable_xgb_op()->set_file_name("models/xgb_1.model");
      s.mutable_transform()->mutable_xgb_op()->set_num_tree_limit(data["num_tree_limit"].get<int>());
    }
    b.entries[name == "lossguide" ? "models/lgbm_1.model" : "models/xgb_1.model"] = slurp(data_path("xgb_" + name + ".json"));
    std::vector<ColumnPtr> cols;
    for (std::size_t j = 0; j < nin; ++j) {
      std::vector<float> v;
      // A null in the fixture is a missing feature, which is NaN in a float column.
      for (const auto& r : rows) v.push_back(r[j].is_null() ? std::nanf("") : r[j].get<float>());
      cols.push_back(f32(v));
    }
    const auto got = b.open(dir_).run(cols);
    ASSERT_EQ(got.size(), groups);
    // A failed comparison ends the whole test, not just the current model.
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (std::size_t g = 0; g < groups; ++g)
        ASSERT_EQ(bits(got[g]->f32[i]), bits(data["margins"][i][g].get<float>())) << "row " << i << " group " << g;
  }
}

TEST_F(Models, AModelWithOtherOutputCountsIsRefused) {
  Builder b;
  std::vector<std::int64_t> in;
  for (int j = 0; j < 5; ++j) in.push_back(b.input("f" + std::to_string(j), vexopb::FLOAT32));
  // Only one output column is declared, while the xgb_multi model gives several margins per row.
  const auto o = b.column("xgb.0", vexopb::FLOAT32);
  b.output(o);
  b.step(in, {o}).mutable_transform()->mutable_xgb_op()->set_file_name("m");
  b.entries["m"] = slurp(data_path("xgb_multi.json"));
  std::vector<ColumnPtr> cols(5, f32({0.5f}));
  EXPECT_THROW(b.open(dir_).run(cols), Error);
  // The same pipeline is opened again with bytes that are no model at all, which must end in the
  // same kind of error.
  b.entries["m"] = "not a model";
  EXPECT_THROW(b.open(dir_).run(cols), Error);
}

TEST_F(Models, CountVectorizerCountsEqualScikitLearns) {
  const auto j = fixture("countvec.json");
  std::vector<const char*> texts;
  const auto text_list = j["texts"].get<std::vector<std::string>>();
  // The pointers refer to the strings in text_list, so that list must stay alive and unchanged
  // until the runs are over.
  for (const auto& t : text_list) texts.push_back(t.c_str());
  texts.push_back(nullptr);  // a missing text counts nothing
  for (const auto& c : j["cases"]) {
    const auto& cfg = c["config"];
    SCOPED_TRACE(cfg.dump());
    // Maps a term to its number, which is also the number of the output column holding its count.
    const auto voc = c["vocabulary"].get<std::map<std::string, int>>();
    Builder b;
    const auto x = b.input("text", vexopb::STR);
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < voc.size(); ++i) out.push_back(b.column("text.countvec." + std::to_string(i), vexopb::INT32));
    for (auto id : out) b.output(id);
    auto* op = b.step({x}, out).mutable_transform()->mutable_count_vectorizer_op();
    op->set_binary(cfg["binary"].get<bool>());
    op->set_lowercase(cfg["lowercase"].get<bool>());
    op->set_ngram_min(cfg["ngram_range"][0].get<int>());
    op->set_ngram_max(cfg["ngram_range"][1].get<int>());
    op->set_vocabulary_file_name("text/CountVectorizer_vocabulary_0.pb");
    const std::string analyzer = cfg["analyzer"];
    // Whatever is neither "word" nor "char" is taken as the char_wb analyzer.
    op->set_analyzer(analyzer == "word" ? vexopb::WORD : analyzer == "char" ? vexopb::CHAR : vexopb::CHAR_WB);
    const auto strip = cfg["strip_accents"];
    op->set_strip(strip.is_null() ? vexopb::NONE : strip == "ascii" ? vexopb::ASCII : vexopb::UNICODE);
    // Token pattern and stop words belong to the word analyzer and stay unset for the character
    // ones.
    if (analyzer == "word") {
      // The exporter puts "(?U)" in front of the fitted pattern.
      op->set_token_pattern("(?U)" + cfg["token_pattern"].get<std::string>());
      for (const auto& w : cfg["stop_words"]) op->add_stop_words(w.get<std::string>());
    }
    vexopb::Vocabulary v;
    for (const auto& [term, i] : voc) (*v.mutable_voc())[term] = i;
    b.entries["text/CountVectorizer_vocabulary_0.pb"] = v.SerializeAsString();
    const auto got = b.open(dir_).run({str(texts)});
    const auto want = c["counts"].get<std::vector<std::vector<int>>>();
    for (std::size_t r = 0; r < want.size(); ++r)
      for (std::size_t t = 0; t < voc.size(); ++t) ASSERT_EQ(got[t]->i32[r], want[r][t]) << "text " << r << " term " << t;
    // The counts cover the fixture's texts only, so the index just past them is the row of the
    // missing text added at the end.
    for (std::size_t t = 0; t < voc.size(); ++t) EXPECT_EQ(got[t]->i32[want.size()], 0);
  }
}

// Word n-grams are found by number, but a text whose tokens hold blanks
// counts by text: its token "x y" is the term "x y", which no token of the
// vocabulary's spells alone.
TEST_F(Models, CountVectorizerCountsTokensHoldingBlanksByText) {
  Builder b;
  const auto x = b.input("text", vexopb::STR);
  std::vector<std::int64_t> out;
  for (int i = 0; i < 3; ++i) out.push_back(b.column("text.countvec." + std::to_string(i), vexopb::INT32));
  for (auto id : out) b.output(id);
  auto* op = b.step({x}, out).mutable_transform()->mutable_count_vectorizer_op();
  op->set_ngram_min(1);
  op->set_ngram_max(2);
  op->set_analyzer(vexopb::WORD);
  // Tokens are whatever stands between commas, so a token may hold a blank.
  op->set_token_pattern("(?U)[^,]+");
  op->set_vocabulary_file_name("v.pb");
  vexopb::Vocabulary v;
  (*v.mutable_voc())["x y"] = 0;
  (*v.mutable_voc())["x"] = 1;
  (*v.mutable_voc())["y"] = 2;
  b.entries["v.pb"] = v.SerializeAsString();
  const auto got = b.open(dir_).run({str({"x y,x", "x,y", "y,y"})});
  // "x y,x" has the tokens "x y" and "x", giving 1,1,0; their pair "x y x" is not in the
  // vocabulary. "x,y" has the tokens x and y, and their pair spells "x y", giving 1,1,1. "y,y"
  // counts y twice, and "y y" is no term.
  const std::vector<std::vector<int>> want = {{1, 1, 0}, {1, 1, 1}, {0, 0, 2}};
  for (std::size_t r = 0; r < want.size(); ++r)
    for (std::size_t t = 0; t < 3; ++t)
      EXPECT_EQ(got[t]->i32[r], want[r][t]) << "text " << r << " term " << t;
}

TEST_F(Models, ARunawayTokenPatternIsStopped) {
  Builder b;
  const auto x = b.input("text", vexopb::STR);
  const auto o = b.column("text.countvec.0", vexopb::INT32);
  b.output(o);
  auto* op = b.step({x}, {o}).mutable_transform()->mutable_count_vectorizer_op();
  op->set_ngram_min(1);
  op->set_ngram_max(1);
  op->set_analyzer(vexopb::WORD);
  // With one repeat inside another, a backtracking matcher can split the run of a's in
  // exponentially many ways, and the final b makes them all fail at the "$".
  op->set_token_pattern("(a+)+$");
  op->set_vocabulary_file_name("v.pb");
  vexopb::Vocabulary v;
  (*v.mutable_voc())["a"] = 0;
  b.entries["v.pb"] = v.SerializeAsString();
  // The message is checked as well as the error's type: it must name the pattern and the row, and
  // rows count from 1.
  try {
    b.open(dir_).run({str({"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"})});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("the token pattern '(a+)+$' fails on row 1"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vexo_runtime::testing
