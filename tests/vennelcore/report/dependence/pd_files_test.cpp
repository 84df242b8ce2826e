// The files of the report's partial dependence: feature names as file-name
// parts (names that would share a file kept apart, the same part in every
// report) and the stored PD frame, read back only when it was made for the
// same rows, settings and feature and holds every column.
#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/core/pytext.h"
#include "vennelcore/report/dependence/figure_names.h"
#include "vennelcore/report/dependence/pd_cache.h"

namespace vennelcore::report {
namespace {

using core::py_repr;

TEST(FigureNames, PartsStayReadableAndNamesThatWouldShareAFileAreKeptApart) {
  const std::string long_name(300, 'q');
  const FigureNames names({"age", "unit price/kg", "a b", "a_b", "oor_age", "residual_age", "{x}", "../up",
                           "", long_name, "c:\\d"});
  struct Case {
    std::string name, part;
  };
  const std::vector<Case> cases = {
      {.name = "age", .part = "age"},
      {.name = "unit price/kg", .part = "unit_priceXkg"},
      // "a_b" is its own form and keeps it; "a b" moves aside.
      {.name = "a_b", .part = "a_b"},
      {.name = "a b", .part = "a_b_" + short_hash("a b")},
      // "pdp_vaz_oor_age.png" is the out-of-range figure of "age".
      {.name = "oor_age", .part = "oor_age_" + short_hash("oor_age")},
      {.name = "residual_age", .part = "residual_age_" + short_hash("residual_age")},
      {.name = "{x}", .part = "{x}"},
      {.name = "../up", .part = "..Xup"},
      {.name = "", .part = "_" + short_hash("")},
      {.name = long_name, .part = std::string(180, 'q') + "_" + short_hash(long_name)},
      {.name = "c:\\d", .part = "c:\\d"},
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.name), c.part) << c.name;
  // The part follows from the set alone, whatever its order.
  const FigureNames reversed({"a_b", "a b", "age"});
  EXPECT_EQ(reversed("a b"), names("a b"));
  // Alone, "a b" needs no hash.
  EXPECT_EQ(FigureNames({"a b"})("a b"), "a_b");
  EXPECT_EQ(short_hash("a b").size(), 8u);
}

ReportTable frame() {
  // Rows out of grid order, a missing number, flags, an ICE column per row.
  return ReportTable({{"x", {Value(3.5), Value(1.0), Value(2.0)}},
                      {"mean", {Value(0.3), Value(0.1), Value(std::nan(""))}},
                      {"sd", {Value(0.0), Value(0.0), Value(0.0)}},
                      {"residuals_mean", {Value(1), Value(2), Value(3)}},
                      {"residuals_sd", {Value(0.5), Value(0.5), Value(0.5)}},
                      {"out_of_range", {Value(true), Value(false), Value(false)}},
                      {"0", {Value(0.7), Value(0.8), Value(0.9)}}});
}

const std::vector<std::string> kRequired = {"mean", "sd", "residuals_mean", "residuals_sd", "out_of_range"};

TEST(PdCache, StoredFrameReadsBackInGridOrderWithItsCellKinds) {
  const Value key = Value::dict({{"rows", Value::list({0})}, {"out_of_range", Value(3)}});
  const std::string text = pd_frame_json(frame(), key);
  EXPECT_EQ(
      text.rfind(R"({"feature_x": {"0": 3.5, "1": 1.0, "2": 2.0}, "mean": {"0": 0.3, "1": 0.1, "2": null})",
                 0),
      0u)
      << text;
  std::string why;
  const auto back = read_pd_frame(text, "x", key, kRequired, &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(back->names(), (std::vector<std::string>{"x", "mean", "sd", "residuals_mean", "residuals_sd",
                                                     "out_of_range", "0"}));
  EXPECT_EQ(py_repr(Value::list(back->column(0))), "[1.0, 2.0, 3.5]");
  EXPECT_TRUE(std::isnan(back->cell(1, 1).as_double()));
  EXPECT_EQ(py_repr(Value::list(back->column(5))), "[False, False, True]");
  EXPECT_EQ(py_repr(Value::list(back->column(6))), "[0.8, 0.9, 0.7]");
  // A categorical grid keeps its texts.
  const ReportTable levels(
      {{"s", {Value("b"), Value("UNSEEN"), Value("a")}}, {"mean", {Value(1.0), Value(2.0), Value(3.0)}}});
  const auto cat = read_pd_frame(pd_frame_json(levels, key), "s", key, {"mean"}, nullptr);
  ASSERT_TRUE(cat);
  EXPECT_EQ(py_repr(Value::list(cat->column(0))), "['UNSEEN', 'a', 'b']");
}

TEST(PdCache, FramesThatDoNotFitAreMisses) {
  const Value key = Value::dict({{"rows", Value::list({0})}, {"out_of_range", Value(3)}});
  const std::string good = pd_frame_json(frame(), key);
  struct Case {
    const char* what;
    std::string text, feature;
    Value key;
  };
  const std::vector<Case> cases = {
      {.what = "other rows",
       .text = good,
       .feature = "x",
       .key = Value::dict({{"rows", Value::list({0, 1})}, {"out_of_range", Value(3)}})},
      {.what = "other setting",
       .text = good,
       .feature = "x",
       .key = Value::dict({{"rows", Value::list({0})}, {"out_of_range", Value(2)}})},
      {.what = "another feature of the same file", .text = good, .feature = "x ", .key = key},
      {.what = "cut short", .text = good.substr(0, good.size() / 2), .feature = "x", .key = key},
      {.what = "not an object", .text = "[1, 2]", .feature = "x", .key = key},
      {.what = "no key (an older file)",
       .text = R"({"feature_x": {"0": 1}, "mean": {"0": 1}, "sd": {"0": 1}, "residuals_mean": {"0": 1},)"
               R"( "residuals_sd": {"0": 1}, "out_of_range": {"0": false}})",
       .feature = "x",
       .key = key},
      {.what = "a column of other length",
       .text = R"({"feature_x": {"0": 1, "1": 2}, "mean": {"0": 1}, "vennel_cache_key": )" +
               core::py_repr(Value(1)) + "}",
       .feature = "x",
       .key = Value(1)},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(read_pd_frame(c.text, c.feature, c.key, kRequired, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // A frame without the residual statistics.
  ReportTable partial({{"x", {Value(1.0)}}, {"mean", {Value(1.0)}}});
  std::string why;
  EXPECT_FALSE(read_pd_frame(pd_frame_json(partial, key), "x", key, kRequired, &why));
  EXPECT_EQ(why, "no column sd");
}

}  // namespace
}  // namespace vennelcore::report
