// Row blocks side by side: a run on many threads gives, bit for bit, what
// one thread gives (text counts, tables, norms and a booster's margins), at
// every batch size, and fails with the one-thread run's message.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "builder.h"
#include "scratch.h"
#include "test_paths.h"

namespace vexo_runtime::testing {
namespace {

// Reads the bytes unchanged, since the result is used both as a model entry and as JSON to parse.
// A file that can't be opened gives an empty string, not an error here.
std::string fixture_text(const std::string& name) {
  std::ifstream f(std::string(VENNEL_TEST_DATA_DIR) + "/vexo_runtime/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  // Comparing bytes lets equal NaN patterns match and tells 0.0 from -0.0, both of which == would
  // get wrong for this purpose. Empty vectors skip memcmp because their data pointer may be null.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Compares every storage vector whatever the type, so stray data in an unused one also counts as a
// difference. Null flags are compared apart from the texts. A sparse column on either side gives
// false, even against itself.
bool same_bits(const Column& a, const Column& b) {
  return a.type == b.type && !a.sparse && !b.sparse && same_bytes(a.f32, b.f32) && same_bytes(a.f64, b.f64) &&
         same_bytes(a.i32, b.i32) && same_bytes(a.i64, b.i64) && same_bytes(a.b, b.b) && a.s == b.s &&
         same_bytes(a.s_na, b.s_na);
}

using Threads = ScratchTest;

// Texts counted over a vocabulary, L2-normed and projected by a stored
// matrix, and a booster's margins over five float32 inputs.
Builder mixed_steps() {
  Builder b;
  const auto t = b.input("t", vexopb::STR);
  std::vector<std::int64_t> counts, normed, in;
  // Three columns, one for each vocabulary term added below, whose stored number is the column's
  // position.
  for (int j = 0; j < 3; ++j) counts.push_back(b.column("count", vexopb::INT64));
  for (int j = 0; j < 3; ++j) normed.push_back(b.column("normed", vexopb::FLOAT64));
  for (int j = 0; j < 5; ++j) in.push_back(b.input("f" + std::to_string(j), vexopb::FLOAT32));
  const auto p = b.column("p", vexopb::FLOAT64), margin = b.column("margin", vexopb::FLOAT32);
  auto* cv = b.step({t}, counts).mutable_transform()->mutable_count_vectorizer_op();
  cv->set_ngram_min(1);
  // Single words and pairs are counted. "aa bb aa" gives 2, 1 and 1 for "aa", "bb" and "aa bb";
  // the pair "bb aa" is not in the vocabulary. Its norm is the root of 6, so p is (0.2 - 2 + 3.3)
  // / 2.449, about 0.612.
  cv->set_ngram_max(2);
  cv->set_analyzer(vexopb::WORD);
  cv->set_lowercase(true);
  cv->set_token_pattern("(?U)\\b\\w\\w+\\b");
  cv->set_vocabulary_file_name("voc.pb");
  vexopb::Vocabulary voc;
  (*voc.mutable_voc())["aa"] = 0;
  (*voc.mutable_voc())["bb"] = 1;
  (*voc.mutable_voc())["aa bb"] = 2;
  b.entries["voc.pb"] = voc.SerializeAsString();
  b.step(counts, normed).mutable_transform()->mutable_normalize_op()->set_type(vexopb::L2_NORM);
  auto* mp = b.step(normed, {p}).mutable_transform()->mutable_matrix_product_op();
  b.table<vexopb::Float64Array, double>(mp->mutable_matrix_data(), "m", vexopb::FLOAT64, {0.1, -2, 3.3});
  b.step(in, {margin}).mutable_transform()->mutable_xgb_op()->set_file_name("models/xgb_1.model");
  b.entries["models/xgb_1.model"] = fixture_text("xgb_binary.json");
  // The outputs mix final results, intermediate columns and an untouched input, across several
  // types. The order matters: the test reads the margins at index 2.
  for (const auto id : {p, normed[2], margin, counts[1], t}) b.output(id);
  return b;
}

TEST_F(Threads, BlocksOnManyThreadsGiveTheBitsOfOneThread) {
  const auto path = mixed_steps().save(dir_);
  const auto data = nlohmann::json::parse(fixture_text("xgb_binary_data.json"));
  const auto& rows = data["rows"];
  constexpr std::size_t kRows = 500;
  const char* texts[] = {"aa bb aa", "", nullptr, "BB aa bb", "zz", "bb"};
  std::vector<const char*> t;
  std::vector<std::vector<float>> f(5);
  for (std::size_t i = 0; i < kRows; ++i) {
    t.push_back(texts[i % 6]);
    // Rows repeat in fixture order, so the first rows.size() results line up with the stored
    // margins by index. This needs a fixture of at most kRows rows.
    const auto& r = rows[i % rows.size()];
    // A null in the JSON becomes NaN, the booster's missing input.
    for (std::size_t j = 0; j < 5; ++j) f[j].push_back(r[j].is_null() ? std::nanf("") : r[j].get<float>());
  }
  std::vector<ColumnPtr> cols{str(t)};
  for (auto& v : f) cols.push_back(f32(v));
  RunOptions one;
  one.nthreads = 1;
  one.batch_rows = 0;
  const auto want = Pipeline::open_file(path, one).run(cols);
  ASSERT_EQ(want.size(), 5u);
  // The booster's margins are the library's own.
  for (std::size_t i = 0; i < rows.size(); ++i)
    ASSERT_EQ(want[2]->f32[i], data["margins"][i][0].get<float>()) << i;
  // More blocks than threads, and blocks that start where a batch does not.
  for (const int threads : {2, 3, 4})
    for (const std::size_t batch : {std::size_t{0}, std::size_t{77}, std::size_t{10000}}) {
      // 77 is not a multiple of the block size 8 (9*8+5), so batch and block edges drift apart,
      // and 10000 exceeds the 500 rows, so a single batch holds them all.
      SCOPED_TRACE(::testing::Message() << threads << " threads, batch " << batch);
      RunOptions many;
      many.nthreads = threads;
      many.batch_rows = batch;
      many.block_rows = 8;
      const auto got = Pipeline::open_file(path, many).run(cols);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t j = 0; j < got.size(); ++j) EXPECT_TRUE(same_bits(*got[j], *want[j])) << "output " << j;
    }
}

TEST_F(Threads, AFailingLaterBlockGivesTheMessageOfOneThread) {
  Builder b;
  const auto t = b.input("t", vexopb::STR);
  const auto n = b.column("n", vexopb::INT64);
  b.output(n);
  b.step({t}, {n}).mutable_transform()->mutable_as_type_op();
  const auto path = b.save(dir_);
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) texts.push_back(std::to_string(i));
  // With blocks of eight rows, index 150 falls in block 18 and index 190 in block 23, counting
  // from zero. On four threads the later one may fail first, yet the error must name the earlier
  // row.
  texts[150] = "x";
  texts[190] = "y";
  std::vector<const char*> ptrs;
  // These pointers borrow from texts, which must not change or go away until the last run has
  // finished.
  for (const auto& s : texts) ptrs.push_back(s.c_str());
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    RunOptions o;
    o.nthreads = threads;
    o.batch_rows = 0;
    o.block_rows = 8;
    try {
      Pipeline::open_file(path, o).run({str(ptrs)});
      FAIL() << "no error";
    } catch (const Error& e) {
      // The message counts rows from one, so index 150 is row 151. The one-thread pass checks the
      // same text, which pins both runs to one message.
      EXPECT_NE(std::string(e.what()).find("'x' in row 151 of column 't'"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vexo_runtime::testing
