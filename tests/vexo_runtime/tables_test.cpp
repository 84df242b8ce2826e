// The table kernels: lookups with the join's missing-value rule, the first of
// repeated keys, a table's null positions, right-closed bins, and k-means and
// scaling against scikit-learn.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "builder.h"
#include "scratch.h"
#include "test_paths.h"

namespace vexo_runtime::testing {
namespace {

// A quiet NaN is the missing value of a float64 input. It never equals itself, so these tests feed
// it in and check what it maps to.
constexpr double kTablesNaN = std::numeric_limits<double>::quiet_NaN();

// Parses one stored set of expected results. A file that can't be opened reads as empty, and the
// parser throws on empty input, so an absent fixture fails the test instead of passing with no
// data.
nlohmann::json tables_fixture(const std::string& name) {
  std::ifstream f(std::string(VENNEL_TEST_DATA_DIR) + "/vexo_runtime/" + name);
  return nlohmann::json::parse(f);
}

using Tables = ScratchTest;

// A two-column key must match as a whole row. The inputs after the four found rows are ("b",3) and
// ("c",1): each half occurs somewhere in the table, or nearly so, but no row holds the pair, so
// both take the missing row.
TEST_F(Tables, MapJoinsByValueWithNullKeysAndTheFirstOfRepeatedKeys) {
  Builder b;
  const auto k1 = b.input("k", vexopb::STR);
  const auto k2 = b.input("n", vexopb::INT64);
  const auto v = b.column("v", vexopb::FLOAT64);
  const auto w = b.column("w", vexopb::STR);
  b.output(v);
  b.output(w);
  auto& s = b.step({k1, k2}, {v, w});
  auto* op = s.mutable_transform()->mutable_map_op();
  // The smallest int64 stands for NA in an integer column. Table and input both use it, so the
  // input ("b",NA) finds the last table row and yields 40.
  const std::int64_t na = std::numeric_limits<std::int64_t>::min();
  // Rows: ("a",1) twice (the first wins), ("",2) a real empty text,
  // (null,2) a null text, ("b",NA).
  b.table<vexopb::StrArray, std::string>(op->add_key(), "map-key-u.0", vexopb::STR, {"a", "a", "", "", "b"});
  b.table<vexopb::Int64Array, std::int64_t>(op->add_key(), "map-key-u.1", vexopb::INT64, {1, 1, 2, 2, na});
  b.table<vexopb::Float64Array, double>(op->add_value(), "map-val-u.0", vexopb::FLOAT64, {10, 11, 20, 30, 40});
  b.table<vexopb::StrArray, std::string>(op->add_value(), "map-val-u.1", vexopb::STR, {"x", "y", "", "", "z"});
  b.table<vexopb::Float64Array, double>(op->add_missing(), "map-missing-u.0", vexopb::FLOAT64, {-1});
  b.table<vexopb::StrArray, std::string>(op->add_missing(), "map-missing-u.1", vexopb::STR, {""});
  // The text table stores "" at both index 2 and index 3. The listed position, counted from zero
  // within the named entry, is what makes index 3 a null and leaves index 2 a real empty text.
  auto* nulls = s.add_table_nulls();
  nulls->set_file_name("map-key-u.0");
  nulls->add_positions(3);
  nulls = s.add_table_nulls();
  nulls->set_file_name("map-val-u.1");
  nulls->add_positions(3);
  nulls = s.add_table_nulls();
  // The missing table has a single row, so position 0 marks the text given to unmatched keys as
  // null. The -1 beside it in the other missing table is an ordinary number.
  nulls->set_file_name("map-missing-u.1");
  nulls->add_positions(0);
  // Traced by row: ("a",1) meets table rows 0 and 1 and takes 10 from the first, ("",2) gives 20,
  // (null,2) gives 30, ("b",NA) gives 40, and the last two give -1.
  const auto out = b.open(dir_).run({str({"a", "", nullptr, "b", "b", "c"}), i64({1, 2, 2, na, 3, 1})});
  EXPECT_EQ(doubles(*out[0]), (std::vector<double>{10, 20, 30, 40, -1, -1}));
  EXPECT_EQ(out[1]->s[0], "x");
  EXPECT_FALSE(out[1]->is_na(1));  // the real "" category's value is ""
  EXPECT_TRUE(out[1]->is_na(2));   // the null category's value is a null
  EXPECT_TRUE(out[1]->is_na(4));   // the missing row holds a null
}

// The table's keys are int32 while the input is float64, so keys have to compare by value and not
// by stored type. 3.0 finds key 3, but 3.5 must not be cut down to 3: that would return 1 where
// the missing value 0 is due.
TEST_F(Tables, MapKeysMatchAcrossNumericTypes) {
  Builder b;
  const auto k = b.input("k", vexopb::FLOAT64);
  const auto v = b.column("v", vexopb::INT32);
  b.output(v);
  auto* op = b.step({k}, {v}).mutable_transform()->mutable_map_op();
  // The second key is the int32 NA, which a float64 NaN has to find although the two have nothing
  // in common as numbers.
  b.table<vexopb::Int32Array, std::int32_t>(op->add_key(), "k", vexopb::INT32, {3, std::numeric_limits<std::int32_t>::min()});
  b.table<vexopb::Int32Array, std::int32_t>(op->add_value(), "v", vexopb::INT32, {1, 2});
  b.table<vexopb::Int32Array, std::int32_t>(op->add_missing(), "m", vexopb::INT32, {0});
  const auto out = b.open(dir_).run({f64({3.0, kTablesNaN, 3.5})});
  EXPECT_EQ(out[0]->i32, (std::vector<std::int32_t>{1, 2, 0}));  // NaN meets the NA key
}

TEST_F(Tables, IntervalMapBinsAreRightClosed) {
  Builder b;
  const auto x = b.input("x", vexopb::FLOAT64);
  const auto y = b.column("y", vexopb::FLOAT64);
  const auto z = b.column("z", vexopb::INT32);
  b.output(y);
  b.output(z);
  auto* op = b.step({x}, {y, z}).mutable_transform()->mutable_interval_map_op();
  // Two breakpoints make three bins: up to 1, above 1 up to 5, and above 5. Each value table
  // therefore has four entries, one per bin in order and a last one for a missing input.
  b.table<vexopb::Float64Array, double>(op->mutable_breakpoint(), "bp", vexopb::FLOAT64, {1.0, 5.0});
  b.table<vexopb::Float64Array, double>(op->add_values(), "v0", vexopb::FLOAT64, {0.5, 3, 9, -1});
  b.table<vexopb::Int32Array, std::int32_t>(op->add_values(), "v1", vexopb::INT32,
                                             {0, 1, 2, std::numeric_limits<std::int32_t>::min()});
  // Both 1.0 and 5.0 sit exactly on a breakpoint and belong to the bin that ends there, giving 0.5
  // and 3. The value just above 1 already falls in the second bin, and NaN takes the fourth entry,
  // -1.
  const auto out = b.open(dir_).run({f64({-3, 1.0, 1.0000001, 5.0, 7, kTablesNaN})});
  EXPECT_EQ(doubles(*out[0]), (std::vector<double>{0.5, 0.5, 3, 3, 9, -1}));
  EXPECT_EQ(out[1]->i32[3], 1);
  EXPECT_TRUE(out[1]->is_na(5));  // the NA row holds the type's missing value
}

TEST_F(Tables, ReplaceKeepsUnlistedValuesAndTheFirstPair) {
  Builder b;
  const auto x = b.input("x", vexopb::STR);
  // The output has the input's name but is a column of its own, so the step must tell the two
  // apart by id and not by name.
  const auto y = b.column("x", vexopb::STR);
  b.output(y);
  auto& s = b.step({x}, {y});
  auto* op = s.mutable_transform()->mutable_replace_op();
  b.table<vexopb::StrArray, std::string>(op->mutable_key(), "replace-key-u", vexopb::STR, {"None", "", "a", "a"});
  b.table<vexopb::StrArray, std::string>(op->mutable_value(), "replace-val-u", vexopb::STR, {"", "", "b", "c"});
  auto* nulls = s.add_table_nulls();
  // Nulls are listed for the value table alone. Its "" entries at 0 and 1 are therefore nulls,
  // while the "" at index 1 of the key table stays a real text that an empty input can match.
  nulls->set_file_name("replace-val-u");
  nulls->add_positions(0);
  nulls->add_positions(1);
  // "None" and "" both turn into nulls, "a" takes "b" from the first of its two pairs, "q" is in
  // no pair and passes through, and a null input comes out null.
  const auto out = b.open(dir_).run({str({"None", "", "a", "q", nullptr})});
  EXPECT_TRUE(out[0]->is_na(0));
  EXPECT_TRUE(out[0]->is_na(1));
  EXPECT_EQ(out[0]->s[2], "b");
  EXPECT_EQ(out[0]->s[3], "q");
  EXPECT_TRUE(out[0]->is_na(4));
}

TEST_F(Tables, KMeansScalerAndNormalizerMatchScikitLearn) {
  const auto j = tables_fixture("sklearn.json");
  const auto rows = j["rows"].get<std::vector<std::vector<double>>>();
  std::vector<ColumnPtr> cols;
  // The fixture is stored row by row, while a run takes one column per feature, so the three
  // features are turned into columns here.
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<double> v;
    for (const auto& r : rows) v.push_back(r[c]);
    cols.push_back(f64(v));
  }
  const auto centres = j["kmeans"]["centres"].get<std::vector<std::vector<double>>>();
  // The centroid table is one flat run, centre after centre: with three features, centre q fills
  // positions 3q to 3q+2.
  std::vector<double> flat;
  for (const auto& r : centres) flat.insert(flat.end(), r.begin(), r.end());
  // The same centroids are run in both modes: labels give one int32 column, distances give one
  // float64 column per centre.
  for (const bool labels : {true, false}) {
    Builder b;
    std::vector<std::int64_t> in, out;
    for (int c = 0; c < 3; ++c) in.push_back(b.input("c" + std::to_string(c), vexopb::FLOAT64));
    for (std::size_t q = 0; q < (labels ? 1 : centres.size()); ++q) out.push_back(b.column("d", labels ? vexopb::INT32 : vexopb::FLOAT64));
    for (auto id : out) b.output(id);
    auto* op = b.step(in, out).mutable_transform()->mutable_kmeans_op();
    op->set_k(static_cast<int>(centres.size()));
    op->set_type(labels ? vexopb::LABEL : vexopb::DISTANCE);
    b.table<vexopb::Float64Array, double>(op->mutable_centroids(), "kmeans-centroid-u", vexopb::FLOAT64, flat);
    const auto got = b.open(dir_).run(cols);
    if (labels) {
      const auto want = j["kmeans"]["labels"].get<std::vector<int>>();
      for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[0]->i32[i], want[i]) << i;
    } else {
      const auto want = j["kmeans"]["distances"].get<std::vector<std::vector<double>>>();
      // Results are held by column and the fixture by row, hence the swapped indices. Distances
      // get a small tolerance for rounding; labels above must match exactly.
      for (std::size_t i = 0; i < want.size(); ++i)
        for (std::size_t q = 0; q < centres.size(); ++q) EXPECT_NEAR(got[q]->f64[i], want[i][q], 1e-12);
    }
  }
  // One Scale op per column, as the scaler exports itself: equal bits.
  const auto mean = j["scaler"]["mean"].get<std::vector<double>>();
  const auto scale = j["scaler"]["scale"].get<std::vector<double>>();
  const auto want = j["scaler"]["out"].get<std::vector<std::vector<double>>>();
  for (std::size_t c = 0; c < 3; ++c) {
    Builder b;
    const auto x = b.input("x", vexopb::FLOAT64);
    const auto y = b.column("x", vexopb::FLOAT64);
    b.output(y);
    auto* op = b.step({x}, {y}).mutable_transform()->mutable_scale_op();
    op->set_mean(mean[c]);
    op->set_scale(scale[c]);
    const auto got = b.open(dir_).run({cols[c]});
    // Exact equality is intended. Rearranging the arithmetic, for example multiplying by a
    // reciprocal instead of dividing, can change the last bit and fail here.
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[0]->f64[i], want[i][c]) << i;
  }
  const auto nrows = j["normalizer"]["rows"].get<std::vector<std::vector<double>>>();
  // The first pair is spelled out because it fixes the element type for the braced ones after it.
  // The text also serves as the key of the expected output in the fixture.
  for (const auto& [norm, type] : {std::pair{"l1", vexopb::L1_NORM}, {"l2", vexopb::L2_NORM}, {"max", vexopb::MAX_NORM}}) {
    Builder b;
    std::vector<std::int64_t> in, out;
    std::vector<ColumnPtr> ncols;
    for (int c = 0; c < 3; ++c) {
      in.push_back(b.input("c" + std::to_string(c), vexopb::FLOAT64));
      out.push_back(b.column("c" + std::to_string(c), vexopb::FLOAT64));
      b.output(out.back());
      std::vector<double> v;
      for (const auto& r : nrows) v.push_back(r[static_cast<std::size_t>(c)]);
      ncols.push_back(f64(v));
    }
    b.step(in, out).mutable_transform()->mutable_normalize_op()->set_type(type);
    const auto got = b.open(dir_).run(ncols);
    const auto w = j["normalizer"]["out"][norm].get<std::vector<std::vector<double>>>();
    for (std::size_t i = 0; i < w.size(); ++i)
      for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c]->f64[i], w[i][c], 1e-15) << norm << " " << i;
  }
}

TEST_F(Tables, MatrixProductRowsAreOutputs) {
  Builder b;
  const auto x0 = b.input("a", vexopb::FLOAT32);
  const auto x1 = b.input("b", vexopb::FLOAT32);
  std::vector<std::int64_t> out;
  for (int j = 0; j < 3; ++j) out.push_back(b.column("o", vexopb::FLOAT32));
  for (auto id : out) b.output(id);
  auto* op = b.step({x0, x1}, out).mutable_transform()->mutable_matrix_product_op();
  // The six values are three rows of two, one row per output and one column per input: (1,2),
  // (0,1), (-1,0.5). For the first input row (1,10) the outputs are 1+20=21, 10 and -1+5=4.
  b.table<vexopb::Float32Array, float>(op->mutable_matrix_data(), "matrix-u", vexopb::FLOAT32, {1, 2, 0, 1, -1, 0.5f});
  const auto got = b.open(dir_).run({f32({1, 3}), f32({10, -2})});
  EXPECT_EQ(got[0]->f32, (std::vector<float>{21, -1}));
  EXPECT_EQ(got[1]->f32, (std::vector<float>{10, -2}));
  EXPECT_EQ(got[2]->f32, (std::vector<float>{4, -4}));
  // A matrix of the wrong size is refused, naming its entry.
  Builder bad = b;
  // Two inputs and three outputs need six values, and this table has two. The call goes through b,
  // so it changes the operator in bad but leaves the bytes among b's entries, and the next line
  // has to copy them over.
  b.table<vexopb::Float32Array, float>(bad.record.mutable_steps(0)->mutable_transform()->mutable_matrix_product_op()->mutable_matrix_data(),
                                       "matrix-u", vexopb::FLOAT32, {1, 2});
  bad.entries["matrix-u"] = b.entries["matrix-u"];
  try {
    bad.open(dir_).run({f32({1}), f32({1})});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("matrix-u"), std::string::npos) << e.what();
  }
}

TEST_F(Tables, Float64MatricesReadInEveryEncoding) {
  Builder b;
  const auto x0 = b.input("a", vexopb::FLOAT64);
  const auto x1 = b.input("b", vexopb::FLOAT64);
  const auto o = b.column("o", vexopb::FLOAT64);
  b.output(o);
  auto* op = b.step({x0, x1}, {o}).mutable_transform()->mutable_matrix_product_op();
  b.table<vexopb::Float64Array, double>(op->mutable_matrix_data(), "m", vexopb::FLOAT64, {0.5, -2});
  // Kept before the entry is overwritten, since the loop and the truncated case below both start
  // from it.
  const std::string packed = b.entries["m"];
  // The same values one field each (a parser's other valid form).
  std::string unpacked;
  for (const double v : {0.5, -2.0}) {
    // In the protobuf wire format this tag byte is field 1 with a 64-bit value, (1<<3)|1 = 9. The
    // eight bytes that follow are copied from memory, which matches the format's little-endian
    // order on a little-endian host.
    unpacked += '\x09';
    unpacked.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  for (const std::string& bytes : {packed, unpacked}) {
    b.entries["m"] = bytes;
    // Either form must give 0.5*2 - 2*1 = -1 and 0.5*4 - 2*0.25 = 1.5.
    EXPECT_EQ(b.open(dir_).run({f64({2, 4}), f64({1, 0.25})})[0]->f64, (std::vector<double>{-1, 1.5}));
  }
  // A packed run cut short is a damaged record, named.
  b.entries["m"] = packed.substr(0, packed.size() - 3);
  try {
    b.open(dir_).run({f64({1}), f64({1})});
    FAIL() << "no error";
  } catch (const Error& e) {
    // The quotes are part of the search, because a bare m could be found in almost any message.
    EXPECT_NE(std::string(e.what()).find("'m'"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vexo_runtime::testing
