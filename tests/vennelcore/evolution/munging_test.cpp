/*
 * Checks the helpers that prepare frames and name columns around the feature union: cleaning
 * names, converting types, naming predictions and gene outputs, and filling or dropping columns.
 * Much of what is checked is which calls change the frame they are given and which return a
 * changed copy, since callers hold on to both. The last part covers a check on transformer output
 * that writes files to the test's directory when varying input yields constant columns. Its test
 * counts those files, so its calls build on one another and must keep their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/union/enforce_types.h"
#include "vennelcore/evolution/union/gene_output.h"
#include "vennelcore/evolution/union/munging_utils.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/evolution/union/test_prep.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/transformers/numeric/filter.h"

namespace vennelcore::evolution {
namespace {

using framekit::Column;
using framekit::Frame;
using Names = std::vector<std::string>;

class MungingTest : public test_support::EngineTest {
 protected:
  MungingTest() : EngineTest("vz_munging_") {}
};

TEST_F(MungingTest, SanitisingTableOfNames) {
  struct Case {
    Names in;
    Names out;
  };
  // Special characters become underscores, then a name already taken gets underscores until it is
  // free. Names are settled from left to right, so for x_, x, x the second stays x, and the third
  // tries x_, finds it used and becomes x__. An unchanged name can lose out too: after a:b has
  // become a_b, a real a_b turns into a_b_.
  const Case cases[] = {
      {.in = {}, .out = {}},
      {.in = {"a|b,c=d]e[f<g\th\ri\nj:k.l~m"}, .out = {"a_b_c_d_e_f_g_h_i_j_k_l_m"}},
      {.in = {"keep > these _ and blanks"}, .out = {"keep > these _ and blanks"}},
      {.in = {"x", "x", "x"}, .out = {"x", "x_", "x__"}},
      {.in = {"x_", "x", "x"}, .out = {"x_", "x", "x__"}},
      {.in = {"b", "a", "c", "a_"}, .out = {"b", "a", "c", "a_"}},
      {.in = {"b", "a", "b"}, .out = {"b", "a", "b_"}},
      {.in = {"a:b", "a_b"}, .out = {"a_b", "a_b_"}},
      {.in = {"a_b", "a:b"}, .out = {"a_b", "a_b_"}},
      {.in = {"é.ü", "plain"}, .out = {"é_ü", "plain"}},
  };
  for (const Case& c : cases) {
    const Names got = sanitize_string_list(-1, c.in);
    EXPECT_EQ(got, c.out) << (c.in.empty() ? "(empty)" : c.in.front());
    // The rule is idempotent.
    EXPECT_EQ(sanitize_string_list(-1, got), got);
  }
  // Labels that are not text take their text form; a missing one is refused.
  EXPECT_EQ(sanitize_string_list(-1, std::vector<Value>{Value(0), Value(1)}), (Names{"0", "1"}));
  // The try block is used because the message is checked as well as the type; without an
  // exception, ADD_FAILURE fails the test.
  try {
    sanitize_string_list(-1, std::vector<Value>{Value("a"), Value()});
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "can't sanitize None");
  }
  EXPECT_EQ(sanitize_name_safe(-1, std::string("a:b")), "a_b");
  // An absent name stays absent, so optional column references can be passed without a test first.
  EXPECT_FALSE(sanitize_name_safe(-1, std::nullopt).has_value());
}

TEST_F(MungingTest, SanitiseAnExperimentKeepsReferencesInStepWithFrames) {
  Frame train{{"y:t", Column::from_vector(std::vector<double>{1, 2})},
              {"f.1", Column::from_vector(std::vector<double>{3, 4})}};
  Frame test{{"f.1", Column::from_vector(std::vector<double>{5})}};
  // The frames are renamed in place through their pointers, while the references come back in the
  // result. A caller that kept the old target or fold name would no longer find its column.
  SanitizeArgs a = sanitize_column_names(
      -1, {.target = "y:t", .fold_column = "f.1", .train_df = &train, .test_df = &test});
  EXPECT_EQ(a.target, "y_t");
  EXPECT_EQ(a.fold_column, "f_1");
  // A reference that was not given stays empty and does not turn into a name.
  EXPECT_FALSE(a.weight_column.has_value());
  EXPECT_EQ(train.names(), (Names{"y_t", "f_1"}));
  // The test frame has no target column, yet its f.1 gets the same new name as in the training
  // frame.
  EXPECT_EQ(test.names(), (Names{"f_1"}));
  EXPECT_EQ(sanitize_column_names_test_frame(nullptr), nullptr);
}

// A frame being scored is renamed at every call: its lines are debug lines,
// on the console only when the log level asks for debug lines, never a
// DATA line a renamed column a call.
TEST_F(MungingTest, AScoredFramesRenamesAreDebugLines) {
  // Each call builds its own frame, because prep_test_inplace renames it: a second pass over the
  // same frame would find nothing left to rename and print nothing at either log level.
  const auto scored = [] {
    Frame x{{"f.1", Column::from_vector(std::vector<double>{5})}, {"g", Column::from_vector(std::vector<double>{6})}};
    ::testing::internal::CaptureStdout();
    prep_test_inplace(x, std::nullopt, {});
    EXPECT_EQ(x.names(), (Names{"f_1", "g"}));
    return ::testing::internal::GetCapturedStdout();
  };
  // This runs at the fixture's log level, before the change to 2 below, so the order of the two
  // calls matters.
  EXPECT_EQ(scored().find("Sanitized"), std::string::npos);
  set("log_level", Value(2));
  const std::string shown = scored();
  EXPECT_NE(shown.find("Sanitized: f.1 -> f_1"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("DATA"), std::string::npos) << shown;
}

TEST_F(MungingTest, EnforceTypesConvertsOrLeavesTheFrameWhole) {
  Frame f{{"i", Column::from_vector(std::vector<int64_t>{1, 2, 3})},
          {"s", Column::from_strings({"1", "2", "3"})},
          {"bad", Column::from_strings({"1.5", "x", "3"})},
          {"n", Column::from_vector(std::vector<int64_t>{4, 5, 6})},
          {"other", Column::from_strings({"u", "v", "w"})}};
  // The table and the frame need not match: gone names no column of the frame and is skipped,
  // while other has no entry and keeps its type.
  const DTypes types = {
      {"i", "object"}, {"s", "int64"}, {"bad", "float32"}, {"n", "float64"}, {"gone", "int8"}};
  Frame* back = enforce_types(&f, types);
  // The conversion works in place and hands back the same pointer.
  EXPECT_EQ(back, &f);
  EXPECT_EQ(f.column("i").ltype(), framekit::LType::str);
  EXPECT_EQ(f.column("i").get(0).as_string(), "1");
  EXPECT_EQ(f.column("s").stype(), framekit::SType::int64);
  EXPECT_EQ(f.column("bad").stype(), framekit::SType::float32);
  // Text that is no number becomes a missing value in a float column, so x is lost without an
  // error. The integer case below fails instead.
  EXPECT_TRUE(f.column("bad").is_na(1));
  EXPECT_EQ(f.column("n").stype(), framekit::SType::float64);
  EXPECT_EQ(f.column("other").ltype(), framekit::LType::str);
  // Converted columns keep their places; their order does not follow the type table.
  EXPECT_EQ(f.names(), (Names{"i", "s", "bad", "n", "other"}));

  // An integer column that would hold missing values fails, and nothing of
  // the frame is half converted.
  Frame g{{"a", Column::from_vector(std::vector<int64_t>{7, 8})}, {"b", Column::from_strings({"1", "x"})}};
  // Column a could be converted by itself, but the x in b has no int64 value. The whole call must
  // fail with a still int64, so a caller that catches the error holds the frame it passed in.
  EXPECT_ANY_THROW(enforce_types(&g, DTypes{{"a", "object"}, {"b", "int64"}}));
  EXPECT_EQ(g.column("a").stype(), framekit::SType::int64);
  EXPECT_EQ(g.column("b").ltype(), framekit::LType::str);
  // A cast between the frame's numeric types keeps missing values missing,
  // also into an integer type.
  using framekit::Scalar;
  Frame h{{"r", Column::from_scalars({Scalar(1.0), Scalar(), Scalar(3.0)}, framekit::SType::float64)},
          {"b", Column::from_scalars({Scalar(true), Scalar(), Scalar(false)}, framekit::SType::bool8)}};
  // Unlike the text column above, a numeric source may carry missing values into an integer type:
  // 1.0, missing, 3.0 becomes 1, missing, 3.
  enforce_types(&h, DTypes{{"r", "int64"}, {"b", "int8"}});
  EXPECT_EQ(h.column("r").stype(), framekit::SType::int64);
  EXPECT_EQ(h.column("r").get(2).as_int(), 3);
  EXPECT_TRUE(h.column("r").is_na(1));
  EXPECT_EQ(h.column("b").stype(), framekit::SType::int8);
  EXPECT_TRUE(h.column("b").is_na(1));
  EXPECT_EQ(enforce_types(nullptr, types), nullptr);
  // Without a type table the frame comes back as it is, and a null frame comes back null.
  EXPECT_EQ(enforce_types(&g, std::nullopt), &g);
}

TEST(PredsColumns, NamesEveryForm) {
  const std::optional<Names> none;
  const Names two{"a", "b"}, three{"a", "b", "c"}, feats{"f1", "f2"};
  struct Case {
    // No labels and an empty list are different: the first gives the single column y, the second
    // gives no columns.
    std::optional<Names> labels;
    bool margin;
    bool contribs;
    Names out;
  };
  // Two labels need one margin, named after the second label, and one unlabelled set of
  // contributions. Three labels get a margin each and a block of contributions each, with the bias
  // last in its block: 3 * (2 features + bias) = 9 names.
  const Case cases[] = {
      {.labels = none, .margin = false, .contribs = false, .out = {"y"}},
      {.labels = none, .margin = true, .contribs = false, .out = {"margin_y"}},
      {.labels = two, .margin = false, .contribs = false, .out = {"y.a", "y.b"}},
      {.labels = two, .margin = true, .contribs = false, .out = {"margin_y.b"}},
      {.labels = three, .margin = true, .contribs = false, .out = {"margin_y.a", "margin_y.b", "margin_y.c"}},
      {.labels = two, .margin = false, .contribs = true, .out = {"contrib_f1", "contrib_f2", "contrib_bias"}},
      {.labels = three,
       .margin = false,
       .contribs = true,
       .out = {"contrib_f1.a", "contrib_f2.a", "contrib_bias.a", "contrib_f1.b", "contrib_f2.b",
               "contrib_bias.b", "contrib_f1.c", "contrib_f2.c", "contrib_bias.c"}},
      {.labels = none, .margin = true, .contribs = true, .out = {"margin_f1", "margin_f2", "margin_bias"}},
      {.labels = Names{}, .margin = false, .contribs = false, .out = {}},
  };
  for (const Case& c : cases) EXPECT_EQ(preds_columns("y", c.labels, c.margin, feats, c.contribs), c.out);
  // Contribution names are built from the feature names, so asking for them without features is
  // refused.
  EXPECT_THROW(preds_columns("y", none, false, std::nullopt, true), AssertionError);
}

TEST_F(MungingTest, VarimpThresholdBands) {
  set("varimp_threshold_at_interpretability_10", Value(0.01));
  // Below 2 and above 10 the threshold is a fixed tiny value that does not depend on the setting.
  EXPECT_EQ(get_varimp_threshold(0), 1e-30);
  EXPECT_EQ(get_varimp_threshold(1), 1e-30);
  // From 2 to 10 the threshold is a fraction of the setting: 0.01 gives 2e-6 at 2, 0.002 at 9 and
  // the full 0.01 at 10. A value between whole numbers belongs to the band above, so 2.5 already
  // gives 2e-5.
  EXPECT_DOUBLE_EQ(get_varimp_threshold(2), 0.01 / 5000);
  EXPECT_DOUBLE_EQ(get_varimp_threshold(2.5), 0.01 / 500);
  EXPECT_DOUBLE_EQ(get_varimp_threshold(9), 0.01 / 5);
  EXPECT_DOUBLE_EQ(get_varimp_threshold(10), 0.01);
  EXPECT_EQ(get_varimp_threshold(11), 1e-30);
}

TEST(FrameUtilities, SoftDropAndReplaceMissing) {
  Frame f{{"a", Column::from_vector(std::vector<double>{1, NAN})},
          {"b", Column::from_vector(std::vector<double>{NAN, 2})}};
  // The drop changes the frame it is given, so it runs on a copy; f must keep column a for the
  // checks below.
  Frame g = f;
  // Unknown and repeated names are passed over, and the same frame is returned by reference.
  EXPECT_EQ(&dt_cols_soft_drop(g, {"zz", "a", "a"}), &g);
  EXPECT_EQ(g.names(), (Names{"b"}));
  // Replacement returns a new frame and touches the named columns alone: b keeps its missing
  // value, and so does a in the original.
  const Frame r = replace_missing(f, {{"a", framekit::Scalar(9.0)}});
  EXPECT_EQ(r.column("a").get(1).as_double(), 9.0);
  EXPECT_TRUE(r.column("b").is_na(0));
  EXPECT_TRUE(f.column("a").is_na(1));
  // Unlike the soft drop, a name that is not in the frame is an error here.
  EXPECT_THROW(replace_missing(f, {{"zz", framekit::Scalar(1.0)}}), KeyError);
}

TEST_F(MungingTest, GeneOutputNamesDropsAndDescriptions) {
  Frame raw{{"a", Column::from_vector(std::vector<double>{1, 2})},
            {"b", Column::from_vector(std::vector<double>{3, 4})},
            {"c", Column::from_vector(std::vector<double>{5, 6})}};
  // The drop list uses names with the gene prefix. A repeated entry and one that matches no column
  // do no harm, and the returned names still include the dropped 3_b.
  auto [kept, names] = genify_fix_X_munged("fit_transform", "3", std::nullopt, raw, {"3_b", "9_x", "3_b"});
  EXPECT_EQ(kept.names(), (Names{"3_a", "3_c"}));
  EXPECT_EQ(names, (Names{"3_a", "3_b", "3_c"}));
  // The raw frame was not renamed by the first call, so it can be used again. With this action and
  // 0 as third argument the drop list has no effect.
  auto [all, names0] = genify_fix_X_munged("transform", "3", 0, raw, {"3_b"});
  EXPECT_EQ(all.names(), (Names{"3_a", "3_b", "3_c"}));
  EXPECT_EQ(names_text({"a", "b"}), "['a', 'b']");
  EXPECT_EQ(names_text({}), "[]");
}

TEST(ColumnUniques, MissingValuesCountOnce) {
  Frame f{{"na", Column::from_vector(std::vector<double>{NAN, NAN})},
          {"mixed", Column::from_vector(std::vector<double>{1, NAN})},
          {"one", Column::from_vector(std::vector<double>{1, 1})}};
  // A column of missing values alone counts as one value, like a constant column; beside a real
  // value the missing one adds a second.
  EXPECT_EQ(count_column_uniques(f, "na"), 1u);
  EXPECT_EQ(count_column_uniques(f, "mixed"), 2u);
  EXPECT_EQ(count_column_uniques(f, "one"), 1u);
}

}  // namespace
}  // namespace vennelcore::evolution

namespace vennelcore::evolution {
namespace {

class OutputCheckTest : public test_support::EngineTest {
 protected:
  OutputCheckTest() : EngineTest("vz_outcheck_") {}
  // Column a varies and b does not, so the test can select either one as a varying or a constant
  // input.
  static Frame varying() {
    return Frame{{"a", Column::from_vector(std::vector<double>{1, 2, 3})},
                 {"b", Column::from_vector(std::vector<double>{4, 4, 4})}};
  }
  static Frame constant() { return Frame{{"o", Column::from_vector(std::vector<double>{7, 7, 7})}}; }
  // Counts by file name prefix, so other files in the directory do not disturb the result.
  size_t reproducers() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      n += e.path().filename().string().rfind("cache_", 0) == 0 ? 1 : 0;
    return n;
  }
};

TEST_F(OutputCheckTest, ConstantOutputFromVaryingInputLeavesAPrivateReproducer) {
  auto t = std::make_shared<transformers::FilterTransformer>(std::vector<std::string>{"a"});
  // The target holds the same values as column a of varying(), which the case of a single column
  // equal to the target needs.
  const transformers::Target y = Column::from_vector(std::vector<double>{1, 2, 3});
  // Off by default: nothing happens.
  check_transformer_output(std::nullopt, t, varying(), constant(), std::nullopt, y, {}, dir_);
  // The frames here would trigger the check, so the zero shows that the setting is what holds it
  // back.
  EXPECT_EQ(reproducers(), 0u);
  set("debug_feature_cache_files", Value(true));
  // Not firing: constant input, empty output, a single column equal to the target.
  check_transformer_output(std::nullopt, t, varying().select_one("b"), constant(), std::nullopt, y, {}, dir_);
  // An empty frame has no columns and must not pass for one whose columns are all constant.
  check_transformer_output(std::nullopt, t, varying(), Frame(), std::nullopt, y, {}, dir_);
  // Column a varies and the output is constant, yet nothing is written, because the input is the
  // target itself.
  check_transformer_output(std::nullopt, t, varying().select_one("a"), constant(), std::nullopt, y, {}, dir_);
  EXPECT_EQ(reproducers(), 0u);
  check_transformer_output(std::nullopt, t, varying(), constant(), std::nullopt, y, {}, dir_);
  // One firing leaves two files. The assertion is fatal because the loop below would otherwise
  // check nothing and still pass.
  ASSERT_EQ(reproducers(), 2u);
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    if (e.path().filename().string().rfind("cache_", 0) != 0) continue;
    // The mask keeps the nine permission bits, which must be exactly read and write for the owner,
    // since the files hold training data.
    EXPECT_EQ(std::filesystem::status(e.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    if (e.path().extension() == ".pkl") {
      const auto rep = storage::load_obj<TransformerReproducer>(e.path().string());
      // The whole input is stored, including the constant column b, not just the column the
      // transformer was built on.
      EXPECT_EQ(rep.train_X.names(), varying().names());
      EXPECT_FALSE(rep.gene.has_value());
    }
  }
  set("hard_asserts", Value(true));
  try {
    // With hard_asserts on, the same finding is raised as an error after the files are written.
    check_transformer_output(std::string("g:active"), t, varying(), constant(), std::nullopt, y, {}, dir_);
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    // Comparing the start of the message is enough, as the file path that follows differs from run
    // to run.
    EXPECT_EQ(
        e.message().rfind(
            "Transformer generated all constant columns from non-constant input: g:active FilterTransformer pickle_file=",
            0),
        0u);
  }
  // The failing call added its own two files to the earlier two, so the reproducer named in the
  // error does exist.
  EXPECT_EQ(reproducers(), 4u);
}

}  // namespace
}  // namespace vennelcore::evolution
