// The contract every catalogue entry keeps: its NAME, a canonical
// construction, the name line and whole text form of that op, and the
// record case it fills.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "../vexo_test_util.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/models/xgboost/estimator.h"
#include "vennelcore/models/xgboost/vexo_booster.h"
#include "vennelcore/vexo/base/catalogue.h"
#include "vennelcore/vexo/base/writer.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::vexo {
namespace {

namespace catalogue_test {

using namespace vexo_tests;

// The first three members go straight to the catalogue's factory, and text is compared with the
// result character by character, indentation and line ends included.
struct Canonical {
  VexoFrame iframe, oframe;
  ValueMap kws;
  std::string text;  // the op's text form
};

// A fitted two-feature booster for the model ops.
Value small_booster() {
  // The values are laid out row by row for the 20 by 2 matrix, so two pushes make one row. For i =
  // 7 the row is (1, 2) and the target is 1.
  std::vector<double> x, y;
  for (int i = 0; i < 20; ++i) {
    x.push_back(i % 3);
    x.push_back(i % 5);
    y.push_back(i % 2);
  }
  // One tree of depth one on one thread is enough here, as the tests look at the text and the
  // record case and not at predictions.
  auto est = models::XgbEstimator::regressor(Value::dict({{"n_estimators", 1}, {"max_depth", 1}, {"n_jobs", 1}}));
  est.fit({.values = framekit::NdArray::from_vector(x, 20, 2), .feature_names = {"p", "q"}},
          framekit::NdArray::from_vector(y));
  // The booster is copied into shared ownership, because est is gone once this function returns.
  return Value(std::make_shared<models::XgbVexoBooster>(est.get_booster().copy()));
}

// Builds a list value from braces. Nested calls give the lists of lists that many ops take.
Value CL(std::initializer_list<Value> items) {
  return Value::list(items);
}

// One canonical op per NAME; a catalogue entry with a factory and no row here fails.
std::map<std::string, std::function<Canonical()>> canonical_ops() {
  // A null value, captured by the Clip row to pass a bound that is not set.
  const Value none;
  return {
      {"KMeans",
       [] {
         // The shapes have to agree: k = 2 goes with two centroids, each with two coordinates for
         // the two input columns, and the labels fill a single integer column.
         return Canonical{
             in({T::FLOAT64, T::FLOAT64}),
             out({T::INT32}),
             {{"k", 2}, {"centroids", CL({CL({0.0, 0.5}), CL({1.0, 1.5})})}, {"output", "labels"}},
             "  name = \"KMeans\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\"]\n  k = 2\n"
             "  centroids = [[0.0, 0.5], [1.0, 1.5]]\n  output = \"labels\"\n"};
       }},
      {"Map",
       [] {
         // Each entry pairs a list of keys, one per input column, with a list of values, one per
         // output column. The missing list also has one value per output.
         return Canonical{
             in({T::STR}),
             out({T::FLOAT64}),
             {{"map", CL({CL({CL({"a"}), CL({1.5})})})}, {"missing", CL({0.0})}},
             "  name = \"Map\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n  map = [[[\"a\"], [1.5]]]\n  missing = [0.0]\n"};
       }},
      {"IntervalMap",
       [] {
         // Two breakpoints split the line into three intervals, and the values hold one list more
         // than that, four in all. Each list has one item for the single output column.
         return Canonical{
             in({T::FLOAT64}),
             out({T::INT32}),
             {{"breakpoints", CL({0.0, 1.0})}, {"values", CL({CL({0}), CL({1}), CL({2}), CL({-1})})}},
             "  name = \"IntervalMap\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n  breakpoints = [0.0, 1.0]\n"
             "  values = [[0], [1], [2], [-1]]\n"};
       }},
      {"Replace",
       [] {
         // Each inner list is a pair of old and new value, here 5 to 7, both matching the int32
         // columns.
         return Canonical{
             in({T::INT32}),
             out({T::INT32}),
             {{"map", CL({CL({5, 7})})}},
             "  name = \"Replace\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n  map = [[5, 7]]\n"};
       }},
      {"MatrixProduct",
       [] {
         // The matrix has one row per output and one column per input, so two inputs and one
         // output need a 1 by 2 matrix.
         return Canonical{
             in({T::FLOAT64, T::FLOAT64}),
             out({T::FLOAT64}),
             {{"matrix", CL({CL({0.5, -1.0})})}},
             "  name = \"MatrixProduct\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\"]\n  matrix = [[0.5, -1.0]]\n"};
       }},
      {"XGBoost",
       [] {
         // The booster itself has no line in the text form; the filename stands in for it.
         return Canonical{in({T::FLOAT32, T::FLOAT32}), out({T::FLOAT32}),
                          {{"booster", small_booster()}, {"filename", "xgb_1.model"}}, "  name = \"XGBoost\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\"]\n  filename = \"xgb_1.model\"\n"};
       }},
      {"LightGBM",
       [] {
         // The model is left out of the text as well. num_tree_limit = 0 still gets its line,
         // since zero is a value and not a null.
         return Canonical{in({T::FLOAT64, T::FLOAT64}), out({T::FLOAT64}),
                          {{"model", small_booster()}, {"num_tree_limit", 0}, {"filename", "lgbm_1.model"}}, "  name = \"LightGBM\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\"]\n  num_tree_limit = 0\n"
                          "  filename = \"lgbm_1.model\"\n"};
       }},
      {"ExecPipe",
       [] {
         // The nested writer does not appear in the text, which names just its file and folder.
         // The constant PIPE_FILENAME has to equal "pipeline.toml" for this row to match.
         return Canonical{in({T::FLOAT64}), out({T::FLOAT64}),
                          {{"writer", Value(std::make_shared<VexoWriter>())},
                           {"filename", std::string(VexoWriter::PIPE_FILENAME)},
                           {"pwd", "nested_1"}},
                          "  name = \"ExecPipe\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n  filename = \"pipeline.toml\"\n"
                          "  pwd = \"nested_1\"\n"};
       }},
      {"CountVectorizer",
       [] {
         // The vocabulary is replaced by a file name carrying the number from ID(), so this row
         // must be built before the op, with no other vectoriser made in between. The null
         // strip_accents gives no line, and the pattern gains a "(?U)" prefix and doubled
         // backslashes in TOML. Two vocabulary words go with two output columns.
         return Canonical{
             in({T::STR}),
             out({T::INT32, T::INT32}),
             {{"vocabulary", Value::dict({{"b", 1}, {"a", 0}})},
              {"binary", false},
              {"analyzer", "word"},
              {"strip_accents", Value()},
              {"lowercase", true},
              {"ngram_min", 1},
              {"ngram_max", 1},
              {"stop_words", CL({})},
              {"token_pattern", "\\b\\w\\w+\\b"}},
             "  name = \"CountVectorizer\"\n  inputs = [\"a\"]\n  outputs = [\"y\", \"z\"]\n  binary = false\n"
             "  analyzer = \"word\"\n  lowercase = true\n  ngram_min = 1\n  ngram_max = 1\n  stop_words = []\n"
             "  token_pattern = \"(?U)\\\\b\\\\w\\\\w+\\\\b\"\n"
             "  vocabulary_file = \"CountVectorizer_vocabulary_" +
                 std::to_string(VqT_CountVectorizer::ID()) + ".toml\"\n"};
       }},
      {"NewColumn",
       [] {
         // The one row without input columns. The integer 0 stays 0 in the text although the
         // output column is float32.
         return Canonical{in({}), out({T::FLOAT32}), {{"fill_value", 0}},
                          "  name = \"NewColumn\"\n  inputs = []\n  outputs = [\"y\"]\n  fill_value = 0\n"};
       }},
      {"IsNa",
       [] {
         // With no parameters, the text form ends after the name, inputs and outputs lines.
         return Canonical{in({T::STR}), out({T::BOOL}), {},
                          "  name = \"IsNa\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n"};
       }},
      {"FillNa",
       [] {
         // The replacement is the three-letter text "nan" for a string column, so it is written in
         // quotes and not as a floating-point NaN.
         return Canonical{in({T::STR}), out({T::STR}), {{"repl", "nan"}},
                          "  name = \"FillNa\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n  repl = \"nan\"\n"};
       }},
      {"Sigmoid",
       [] {
         return Canonical{in({T::FLOAT32}), out({T::FLOAT64}), {},
                          "  name = \"Sigmoid\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n"};
       }},
      {"Softmax",
       [] {
         // Input types may be mixed, while there is one floating-point output for each input.
         return Canonical{in({T::FLOAT64, T::INT32}), out({T::FLOAT64, T::FLOAT64}), {},
                          "  name = \"Softmax\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\", \"z\"]\n"};
       }},
      {"Agg",
       [] {
         return Canonical{in({T::INT32, T::FLOAT32}), out({T::FLOAT64}), {{"op", "sum"}},
                          "  name = \"Agg\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\"]\n  op = \"sum\"\n"};
       }},
      {"Moment",
       [] {
         return Canonical{in({T::FLOAT64, T::FLOAT64}), out({T::FLOAT64}), {{"order", 3}},
                          "  name = \"Moment\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\"]\n  order = 3\n"};
       }},
      {"Median",
       [] {
         return Canonical{in({T::INT64, T::INT64}), out({T::FLOAT64}), {},
                          "  name = \"Median\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\"]\n"};
       }},
      {"Log",
       [] {
         return Canonical{in({T::FLOAT64}), out({T::FLOAT64}), {},
                          "  name = \"Log\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n"};
       }},
      {"Exp",
       [] {
         return Canonical{in({T::INT32}), out({T::FLOAT32}), {},
                          "  name = \"Exp\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n"};
       }},
      {"ExpM1",
       [] {
         return Canonical{in({T::FLOAT64}), out({T::FLOAT64}), {},
                          "  name = \"ExpM1\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n"};
       }},
      {"Sqrt",
       [] {
         return Canonical{in({T::BOOL}), out({T::FLOAT64}), {},
                          "  name = \"Sqrt\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n"};
       }},
      {"Power",
       [] {
         return Canonical{in({T::FLOAT64}), out({T::FLOAT64}), {{"exp", 0.25}},
                          "  name = \"Power\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n  exp = 0.25\n"};
       }},
      {"Clip",
       [none] {
         // The unset min gives no line, and max stays the integer 500 even though the columns are
         // float64.
         return Canonical{in({T::FLOAT64}), out({T::FLOAT64}), {{"max", 500}, {"min", none}},
                          "  name = \"Clip\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n  max = 500\n"};
       }},
      {"AsType",
       [] {
         // The conversion goes from text to datetime, and the format is written out next to the
         // target type.
         return Canonical{in({T::STR}), out({T::DATETIME64}), {{"type", "datetime64"}, {"format", "%Y-%m-%d"}},
                          "  name = \"AsType\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n  type = \"datetime64\"\n"
                          "  format = \"%Y-%m-%d\"\n"};
       }},
      {"Normalize",
       [] {
         return Canonical{in({T::FLOAT64, T::FLOAT64}), out({T::FLOAT64, T::FLOAT64}), {{"norm", "l2"}},
                          "  name = \"Normalize\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\", \"z\"]\n"
                          "  norm = \"l2\"\n"};
       }},
      {"Scale",
       [] {
         // Whole floats keep their decimal point, so 2.0 is not shortened to 2 in the text.
         return Canonical{in({T::INT64}), out({T::FLOAT64}), {{"mean", 1.5}, {"scale", 2.0}},
                          "  name = \"Scale\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n  mean = 1.5\n  scale = 2.0\n"};
       }},
      {"BinaryOp",
       [] {
         // A very small number is written in exponent form, which the expected text pins as 1e-15.
         return Canonical{in({T::FLOAT64, T::FLOAT64}), out({T::FLOAT64}), {{"op", "divide"}, {"eps", 1e-15}},
                          "  name = \"BinaryOp\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\"]\n  op = \"divide\"\n"
                          "  eps = 1e-15\n"};
       }},
      {"Datepart",
       [] {
         return Canonical{in({T::DATETIME64}), out({T::INT32}), {{"fn", "dayofyear"}},
                          "  name = \"Datepart\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n  fn = \"dayofyear\"\n"};
       }},
      {"DatePolar",
       [] {
         // One datetime column yields two float columns. This is the class whose record the
         // contract test expects to be refused.
         return Canonical{in({T::DATETIME64}), out({T::FLOAT32, T::FLOAT32}), {{"fn", "hour_in_day"}},
                          "  name = \"DatePolar\"\n  inputs = [\"a\"]\n  outputs = [\"y\", \"z\"]\n"
                          "  fn = \"hour_in_day\"\n"};
       }},
      {"ConstBinaryOp",
       [] {
         return Canonical{in({T::FLOAT64}), out({T::FLOAT64}), {{"op", "subtract"}, {"const", 1}, {"pos", "left"}},
                          "  name = \"ConstBinaryOp\"\n  inputs = [\"a\"]\n  outputs = [\"y\"]\n  op = \"subtract\"\n"
                          "  const = 1\n  pos = \"left\"\n"};
       }},
      {"ImputeNa",
       [] {
         return Canonical{in({T::FLOAT32, T::FLOAT32}), out({T::FLOAT64, T::FLOAT64}), {{"strategy", "mean"}},
                          "  name = \"ImputeNa\"\n  inputs = [\"a\", \"b\"]\n  outputs = [\"y\", \"z\"]\n"
                          "  strategy = \"mean\"\n"};
       }},
  };
}

// Runs once per entry of op_classes(), so a class added to the catalogue is tested without any
// change to the test body.
class CatalogueContract : public testing::TestWithParam<OpClass> {};

TEST_P(CatalogueContract, EntryKeepsItsContract) {
  const OpClass& entry = GetParam();
  EXPECT_EQ("VqT_" + std::string(entry.name), entry.class_name);
  // Comes before the row lookup, so an entry without a factory needs no canonical row and is
  // reported as skipped, not failed.
  if (entry.make == nullptr) GTEST_SKIP() << entry.class_name << " is not built yet";
  // Built anew for each entry, so that the vectoriser's expected file number is read just before
  // its op is made.
  auto rows = canonical_ops();
  auto row = rows.find(std::string(entry.name));
  // Has to stop the test here, because the next line dereferences the iterator.
  ASSERT_NE(row, rows.end()) << "no canonical construction for " << entry.class_name;
  Canonical c = row->second();

  auto op = entry.make(c.iframe, c.oframe, c.kws);
  // As exporters do: an op is written once it is in a writer.
  auto writer = std::make_shared<VexoWriter>();
  *writer += op;
  EXPECT_EQ(op->name(), entry.name);
  EXPECT_EQ(op->class_name(), entry.class_name);
  EXPECT_FALSE(op->doc().empty());
  const std::string text = op->tovexo();
  // Checked apart from the full comparison, so a wrong name line is reported as such, with the
  // text printed.
  EXPECT_TRUE(text.starts_with("  name = \"" + std::string(entry.name) + "\"\n")) << text;
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(op->tovexo(true), text);

  // A record_field of 0 marks a class with no record. The expected message names Datepolar, so a
  // second such class would fail here until this branch is extended.
  if (entry.record_field == 0) {
    EXPECT_EQ(outcome([&] { record_of(*op); }), "AssertionError: Datepolar not implemented");
  } else {
    vexopb::Transform t = record_of(*op);
    // In protobuf the case value of a oneof is the number of the field that is set, so it can be
    // compared with the catalogue's number directly.
    EXPECT_EQ(static_cast<int>(t.op_case()), entry.record_field);
    // The case's field has the name the record definitions give it.
    const auto* field = vexopb::Transform::descriptor()->FindFieldByNumber(entry.record_field);
    // Must stop the test on null, since the following line reads through the pointer.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->containing_oneof()->name(), "op");
  }
}

// Named "vexo/..." so that `ctest -R vexo` runs the contract.
INSTANTIATE_TEST_SUITE_P(vexo, CatalogueContract, testing::ValuesIn(op_classes().begin(), op_classes().end()),
                         [](const testing::TestParamInfo<OpClass>& info) { return std::string(info.param.name); });

// Pins the catalogue as a whole, where the contract test looks at one entry at a time. The two
// name lists below run in parallel with the catalogue, so a new class needs a row in both, at the
// same position.
TEST(VexoCatalogue, ListsTheThirtyOneClassesInDeclarationOrderWithDistinctRecords) {
  const char* order[] = {"NewColumn", "IsNa",      "FillNa",      "Sigmoid",  "Softmax",   "Agg",
                         "Moment",    "Median",    "Log",         "Exp",      "ExpM1",     "Sqrt",
                         "Power",     "Clip",      "AsType",      "Normalize", "Scale",    "KMeans",
                         "Map",       "IntervalMap", "Replace",   "MatrixProduct", "BinaryOp", "Datepart",
                         "DatePolar", "XGBoost",   "LightGBM",    "ExecPipe", "ConstBinaryOp", "CountVectorizer",
                         "ImputeNa"};
  // The record case each class fills, by the name the runtime and the records know it by.
  const char* records[] = {"new_col_op",    "is_na_op",        "fill_na_op",        "sigmoid_op", "softmax_op",
                           "agg_op",        "moment_op",       "median_op",         "log_op",     "exp_op",
                           "expm1_op",      "sqrt_op",         "power_op",          "clip_op",    "as_type_op",
                           "normalize_op",  "scale_op",        "kmeans_op",         "map_op",     "interval_map_op",
                           "replace_op",    "matrix_product_op", "binary_op",       "datepart_op", "",
                           "xgb_op",        "lgbm_op",         "exec_pipe_op",      "const_binary_op",
                           "count_vectorizer_op", "impute_na_op"};
  auto classes = op_classes();
  // Both lengths are asserted before the loop, which indexes the two arrays by catalogue position
  // and would otherwise run past a shorter one.
  ASSERT_EQ(classes.size(), std::size(order));
  ASSERT_EQ(classes.size(), std::size(records));
  for (std::size_t i = 0; i < classes.size(); ++i) {
    // No protobuf field has the number 0, so the lookup for DatePolar gives null and is compared
    // as "", the entry at index 24 of records.
    const auto* field = vexopb::Transform::descriptor()->FindFieldByNumber(classes[i].record_field);
    EXPECT_EQ(field ? field->name() : "", records[i]) << order[i];
  }
  // Gathers the record fields in use. An insert that reports no new element means two classes
  // claim the same record case.
  std::set<int> fields;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    EXPECT_EQ(classes[i].name, order[i]);
    if (classes[i].record_field != 0) {
      EXPECT_TRUE(fields.insert(classes[i].record_field).second) << order[i];
    }
    // Compares addresses, so the lookup must return the catalogue's own entry and not a copy of
    // it.
    EXPECT_EQ(find_op_class(order[i]), &classes[i]);
  }
  // Every op case of the record belongs to one class.
  EXPECT_EQ(static_cast<int>(fields.size()), vexopb::Transform::descriptor()->oneof_decl(0)->field_count());
  // An unknown name gives null instead of an error, so callers must check the result.
  EXPECT_EQ(find_op_class("Nope"), nullptr);
}

}  // namespace catalogue_test

}  // namespace
}  // namespace vennelcore::vexo
