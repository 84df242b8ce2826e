#include "vennelcore/transformers/categorical/rare_category.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers::testing {
namespace {

using framekit::SType;

constexpr int64_t kInt64Lowest = std::numeric_limits<int64_t>::min() + 1;

TEST_F(TransformersTest, RareValuesGetTheReplacementAndUnseenOnesBecomeMissing) {
  // x in 3 rows (exactly freq: kept), y in 2 and z in 1 (rare), one NA.
  Frame train{{"t", Column::from_strings(
                        std::vector<std::optional<std::string>>{"x", "y", "x", "z", "y", "x", std::nullopt})},
              {"n", ints({7, 8, 7, 9, 8, 7, 7})},
              {"other", ints({1, 2, 3, 4, 5, 6, 7})}};
  UnfreqCategoryReplaceTransformer tr({"t", "n"}, 3);
  EXPECT_EQ(tr.input_feature_names(), (std::vector<std::string>{"n", "t"}));
  const Frame fitted = tr.fit_transform(train);
  ASSERT_EQ(fitted.names(), (std::vector<std::string>{"n", "t"}));
  EXPECT_EQ(values(fitted, "t"), (std::vector<Scalar>{"x", "OTHER", "x", "OTHER", "OTHER", "x", Scalar()}));
  // The numeric replacement is neither the NA code nor a real category.
  EXPECT_EQ(values(fitted, "n"), (std::vector<Scalar>{7, kInt64Lowest, 7, kInt64Lowest, kInt64Lowest, 7, 7}));
  EXPECT_EQ(fitted.column("n").stype(), SType::int64);

  // New data: columns in another order, an unseen value, an NA.
  Frame fresh{{"other", ints({0, 0, 0})},
              {"t", Column::from_strings(std::vector<std::optional<std::string>>{"w", std::nullopt, "y"})},
              {"n", Column::from_scalars({Scalar(7), Scalar(10), Scalar()}, SType::int64)}};
  const Frame out = tr.transform(fresh);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"n", "t"}));
  EXPECT_EQ(values(out, "t"), (std::vector<Scalar>{Scalar(), Scalar(), "OTHER"}));
  EXPECT_EQ(values(out, "n"), (std::vector<Scalar>{7, Scalar(), Scalar()}));
}

TEST_F(TransformersTest, NumericAndBooleanReplacementIsTheTypesLeastValue) {
  struct Case {
    const char* what;
    Column column;
    std::vector<Scalar> want;
  } cases[] = {
      // -127 is the lowest int8 that is not NA; a category equal to it shares its code.
      {"int8", Column::from_scalars({-127, -127, 5, 6}, SType::int8), {-127, -127, -127, -127}},
      {"float64", reals({1.5, 1.5, 2.5, NAN}), {1.5, 1.5, std::numeric_limits<double>::lowest(), Scalar()}},
      {"bool", Column::from_scalars({false, false, true}), {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnfreqCategoryReplaceTransformer tr({"v"}, 2);
    const Frame out = tr.fit_transform(Frame{{"v", c.column}});
    EXPECT_EQ(values(out, "v"), c.want);
    EXPECT_EQ(out.column("v").stype(), c.column.stype());
  }
}

TEST_F(TransformersTest, RareReplacerCastsToTheTrainingTypeBeforeTheLookup) {
  UnfreqCategoryReplaceTransformer tr({"v"}, 1);
  tr.fit(Frame{{"v", ints({1, 2})}});
  // 1.0 is the category 1; 1.5 and "x" are no integer category at all.
  const Frame out = tr.transform(Frame{{"v", reals({1.0, 1.5, 2.0})}});
  EXPECT_EQ(out.column("v").stype(), SType::int64);
  EXPECT_EQ(values(out, "v"), (std::vector<Scalar>{1, Scalar(), 2}));
  const Frame none = tr.transform(Frame{{"v", Column::make_na(SType::int64, 0)}});
  EXPECT_EQ(none.nrows(), 0u);
}

TEST_F(TransformersTest, RareReplacerFromParametersAndStoredForm) {
  auto tr = std::dynamic_pointer_cast<UnfreqCategoryReplaceTransformer>(make_transformer(
      "UnfreqCategoryReplaceTransformer",
      core::ValueMap{{core::Value("cat_cols"),
                      core::Value::list({core::Value::list({core::Value("c"), core::Value("a")}),
                                         core::Value::list({core::Value("b")})})},
                     {core::Value("freq"), core::Value(2)},
                     {core::Value("replace_value"), core::Value("RARE")}}));
  ASSERT_TRUE(tr);
  // Groups sort as lists, then flatten.
  EXPECT_EQ(tr->input_feature_names(), (std::vector<std::string>{"b", "c", "a"}));
  Frame f{{"a", texts({"p", "p", "q"})}, {"b", texts({"u", "u", "u"})}, {"c", texts({"k", "m", "k"})}};
  tr->fit(f);
  const auto back = round_trip(tr);
  EXPECT_TRUE(back->transform(f).equals(tr->transform(f)));
  EXPECT_EQ(values(back->transform(f), "a"), (std::vector<Scalar>{"p", "p", "RARE"}));
}

TEST_F(TransformersTest, RareReplacerRefitReplacesItsTablesColumnByColumn) {
  UnfreqCategoryReplaceTransformer tr({"a", "b"}, 2);
  const Frame both{{"a", texts({"p", "p", "q"})}, {"b", texts({"u", "v", "u"})}};
  tr.fit(both);
  ASSERT_EQ(tr.joins().size(), 2u);
  // The mapped column is named anew at every fit, with a version-4 UUID.
  const std::string first = tr.joins()[0].second.names()[1];
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first[14], '4');
  tr.fit(both);
  EXPECT_NE(tr.joins()[0].second.names()[1], first);
  EXPECT_NE(tr.joins()[0].second.names()[1], tr.joins()[1].second.names()[1]);

  // A frame without b: a is fitted anew from it before the lookup of b fails,
  // and the earlier fit's table of b is gone.
  EXPECT_THROW(tr.fit(Frame{{"a", texts({"q", "q", "p"})}}), framekit::KeyError);
  ASSERT_EQ(tr.joins().size(), 1u);
  EXPECT_EQ(tr.joins()[0].first, "a");
  try {
    tr.transform(both);
    ADD_FAILURE() << "a column without a table was transformed";
  } catch (const KeyError& e) {
    EXPECT_STREQ(e.what(), "'b'");
  }
}

TEST_F(TransformersTest, RareReplacerExportMatchesTransform) {
  // Text, int64 (replacement next to the NA code), real with infinities, and
  // a missing value in every column.
  const double inf = std::numeric_limits<double>::infinity();
  Frame train{{"t", Column::from_strings(
                        std::vector<std::optional<std::string>>{"x", "y", "x", "z", "x", std::nullopt})},
              {"n", ints({7, 8, 7, 9, 7, 7})},
              {"r", reals({inf, inf, -inf, 1.5, inf, std::nan("")})}};
  UnfreqCategoryReplaceTransformer tr({"t", "n", "r"}, 2);
  tr.fit(train);
  const Frame score{{"r", reals({inf, -inf, 1.5, 2.0, std::nan(""), inf})},
                    {"t", Column::from_strings(
                              std::vector<std::optional<std::string>>{"x", "y", "q", std::nullopt, "z", "x"})},
                    {"n", ints({7, 8, 9, 10, 7, 7})}};
  EXPECT_TRUE(vexo::check_export(tr, score));
  EXPECT_TRUE(vexo::check_export(tr, train));
}

TEST_F(TransformersTest, RareReplacerExportTablesEveryCountedValue) {
  UnfreqCategoryReplaceTransformer tr({"t"}, 2);
  tr.fit(Frame{{"t", texts({"a", "b", "a"})}});
  const vexo::VexoFrame in{vexo::VexoColumn("x", "float64"), vexo::VexoColumn("t", "str")};
  vexo::VexoWriter w;
  const vexo::VexoFrame out = tr.write_to_vexo(w, in);
  ASSERT_EQ(w.ops().size(), 1u);
  const auto& op = *w.ops()[0];
  EXPECT_EQ(op.class_name(), "VqT_Map");
  // The kept value maps to itself, the rare one to the replacement; no row for anything else.
  const core::Value both = core::Value::list({core::Value::list({core::Value::list({"a"}), core::Value::list({"a"})}),
                                              core::Value::list({core::Value::list({"b"}), core::Value::list({"OTHER"})})});
  EXPECT_EQ(core::py_repr(*op.params().find(core::Value("map"))), core::py_repr(both));
  EXPECT_EQ(core::py_repr(*op.params().find(core::Value("missing"))), "[None]");
  // A new column of the input's name and type.
  ASSERT_EQ(out.names(), std::vector<std::string>{"t"});
  EXPECT_EQ(out.types(0), vexo::VexoType::STR);
  EXPECT_NE(out.get_column(0).id(), in.get_column(1).id());
  EXPECT_EQ(op.iframe().get_column(0).id(), in.get_column(1).id());
  // Each call writes its own op; no input column, no op.
  tr.write_to_vexo(w, in);
  EXPECT_EQ(w.ops().size(), 2u);
  UnfreqCategoryReplaceTransformer none(std::vector<std::string>{}, 2);
  none.fit(Frame{{"t", texts({"a"})}});
  vexo::VexoWriter empty;
  EXPECT_TRUE(none.write_to_vexo(empty, in).empty());
  EXPECT_TRUE(empty.ops().empty());
}

}  // namespace
}  // namespace vennelcore::transformers::testing
