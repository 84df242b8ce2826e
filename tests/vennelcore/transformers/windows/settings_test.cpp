// The constructors of the two window generators and the training-window
// builder: checks in their order with the exact messages, and the normal
// forms they store.
#include <functional>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/windows/make_train_dataset.h"
#include "vennelcore/transformers/windows/messages.h"
#include "vennelcore/transformers/windows/time_transfomer.h"
#include "vennelcore/transformers/windows/time_transfomerv2.h"
#include "windows_test_util.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;
namespace msg = windows_msg;
using V = core::Value;

TimeTransfomerSettings v1(std::vector<V> lags) {
  TimeTransfomerSettings s;
  s.datetimecol = "ds";
  s.lags = std::move(lags);
  s.targets = std::vector<std::string>{"y"};
  s.logger = logging::LoggerArg::discard();
  return s;
}

TimeTransfomerV2Settings v2(std::vector<V> lags) {
  TimeTransfomerV2Settings s;
  s.datetimecol = "ds";
  s.lags = std::move(lags);
  s.targets = std::vector<std::string>{"y"};
  s.logger = logging::LoggerArg::discard();
  return s;
}

std::string texts(const std::vector<V>& v) {
  std::string out;
  for (const auto& x : v) out += (out.empty() ? "" : ",") + core::py_str(x);
  return out;
}

// The kind and text of the failure of `f`, or "" when it passes.
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.kind() + ":" + e.message();
  }
  return "";
}

TEST_F(WindowsTest, FirstGeneratorSettingsConvertLagsToSeconds) {
  {
    const time_transfomer t(v1({V(7), V(1), V(7), V(3)}));
    EXPECT_EQ(t.timeinterval(), "day");
    EXPECT_EQ(t.measures(), std::vector<std::string>{"mean"});
    EXPECT_EQ(t.groups(), std::vector<std::string>{""});
    EXPECT_DOUBLE_EQ(t.alpha(), 0.95);
    EXPECT_EQ(t.lags(), (std::vector<double>{86400, 259200, 604800}));
    EXPECT_EQ(texts(t.initial_lags()), "1,3,7");
  }
  struct Case {
    std::string unit;
    double gap;
    std::vector<V> lags;
    std::vector<double> seconds;
    double gap_seconds;
    std::string labels;
  };
  const std::vector<Case> cases = {
      {.unit = "day",
       .gap = 1,
       .lags = {V(7), V(1), V(7), V(3)},
       .seconds = {172800, 345600, 691200},
       .gap_seconds = 86400,
       .labels = "1,3,7"},
      {.unit = "second",
       .gap = 5,
       .lags = {V(10), V(20)},
       .seconds = {10, 20},
       .gap_seconds = 5,
       .labels = "10,20"},
      {.unit = "minute",
       .gap = 5,
       .lags = {V(10), V(20)},
       .seconds = {900, 1500},
       .gap_seconds = 300,
       .labels = "10,20"},
      {.unit = "month", .gap = 0, .lags = {V(1)}, .seconds = {2635200.0}, .gap_seconds = 0, .labels = "1"},
      {.unit = "quarter", .gap = 0, .lags = {V(1)}, .seconds = {7884000.0}, .gap_seconds = 0, .labels = "1"},
      {.unit = "year", .gap = 0, .lags = {V(1)}, .seconds = {31536000.0}, .gap_seconds = 0, .labels = "1"},
      {.unit = "day",
       .gap = 0,
       .lags = {V(1), V(2.0)},
       .seconds = {86400, 172800},
       .gap_seconds = 0,
       .labels = "1.0,2.0"},
      {.unit = "day",
       .gap = 0,
       .lags = {V(2), V(1.5), V(2)},
       .seconds = {129600, 172800},
       .gap_seconds = 0,
       .labels = "1.5,2.0"},
  };
  for (const Case& c : cases) {
    auto s = v1(c.lags);
    s.timeinterval = c.unit;
    s.firstgap = c.gap;
    const time_transfomer t(s);
    EXPECT_EQ(t.lags(), c.seconds) << c.unit;
    EXPECT_DOUBLE_EQ(t.firstgap(), c.gap_seconds) << c.unit;
    EXPECT_EQ(texts(t.initial_lags()), c.labels) << c.unit;
  }
  auto s = v1({V(1)});
  s.groups = std::vector<std::string>{"b", "A", "a"};
  s.targets = std::vector<std::string>{"t10", "t2", "t2"};
  s.measures = std::vector<std::string>{"mean", "sum", "mean"};
  const time_transfomer t(s);
  EXPECT_EQ(t.groups(), (std::vector<std::string>{"A", "a", "b"}));
  EXPECT_EQ(t.targets(), (std::vector<std::string>{"t2", "t10"}));
  EXPECT_EQ(t.measures(), (std::vector<std::string>{"mean", "sum"}));
  s.groups = std::vector<std::string>{};
  EXPECT_TRUE(time_transfomer(s).groups().empty());
}

TEST_F(WindowsTest, ConstructorFailuresInTheirOrder) {
  const std::string E = "Exception:", A = "AssertionError:";
  using Edit1 = std::function<void(TimeTransfomerSettings&)>;
  const std::vector<std::pair<Edit1, std::string>> first = {
      {[](auto& s) { s.datetimecol.reset(), s.lags.reset(), s.targets.reset(); },
       E + std::string(msg::kNoDatetimecol)},
      {[](auto& s) { s.timeinterval = "Day"; }, A},
      {[](auto& s) { s.timeinterval.reset(); }, A},
      {[](auto& s) { s.firstgap = -1, s.timeinterval = "second"; }, E + std::string(msg::kNegativeGap)},
      {[](auto& s) { s.alpha = 1; }, E + std::string(msg::kAlphaRange)},
      {[](auto& s) { s.alpha = 0; }, E + std::string(msg::kAlphaRange)},
      {[](auto& s) { s.alpha = 0.999; }, ""},
      {[](auto& s) { s.lags.reset(); }, E + std::string(msg::kNoLags)},
      {[](auto& s) { s.lags = std::vector<V>{}; }, E + std::string(msg::kEmptyLags)},
      {[](auto& s) { s.lags = std::vector<V>{V(0.5)}; }, E + std::string(msg::kLagBelowOne)},
      {[](auto& s) { s.lags = std::vector<V>{V(-0.5)}; }, E + std::string(msg::kLagBelowOne)},
      {[](auto& s) { s.lags = std::vector<V>{V(1.5)}; }, ""},
      {[](auto& s) { s.measures.reset(); }, E + std::string(msg::kNoMeasures)},
      {[](auto& s) { s.measures = std::vector<std::string>{}; }, E + std::string(msg::kEmptyMeasures)},
      {[](auto& s) { s.measures = std::vector<std::string>{"Mean"}; }, A},
      {[](auto& s) { s.measures = std::vector<std::string>{"exact"}; }, A},
      {[](auto& s) {
         s.measures = std::vector<std::string>{"serial_corr", "corr"};
       },
       ""},
      {[](auto& s) { s.targets.reset(); }, E + std::string(msg::kNoTargets)},
  };
  for (const auto& [edit, want] : first) {
    auto s = v1({V(1)});
    edit(s);
    EXPECT_EQ(failure([&] { time_transfomer t(s); }), want);
  }
  using Edit2 = std::function<void(TimeTransfomerV2Settings&)>;
  const std::vector<std::pair<Edit2, std::string>> second = {
      {[](auto& s) { s.datetimecol.reset(); }, E + std::string(msg::kNoDatetimecol)},
      {[](auto& s) { s.lags.reset(); }, E + std::string(msg::kNoLags)},
      {[](auto& s) { s.lags = std::vector<V>{V(0)}; }, E + std::string(msg::kLagBelowOne)},
      {[](auto& s) { s.firstgap = -1; }, E + std::string(msg::kNegativeGap)},
      {[](auto& s) { s.measures.reset(); }, E + std::string(msg::kNoMeasuresV2)},
      {[](auto& s) { s.measures = std::vector<std::string>{}; }, E + std::string(msg::kEmptyMeasuresV2)},
      {[](auto& s) { s.measures = std::vector<std::string>{"average"}; }, A},
      {[](auto& s) { s.measures = std::vector<std::string>{"exact"}; }, ""},
      {[](auto& s) { s.timeinterval = "quarter"; }, ""},
  };
  for (const auto& [edit, want] : second) {
    auto s = v2({V(1)});
    edit(s);
    EXPECT_EQ(failure([&] { time_transfomerv2 t(s); }), want);
  }
  using Edit3 = std::function<void(MakeTrainDatasetSettings&)>;
  const std::vector<std::pair<Edit3, std::string>> builder = {
      {[](auto& s) { s.window_size = 0; }, A},
      {[](auto& s) { s.no_of_windows = 0; }, A},
      {[](auto& s) { s.window_size = 0, s.generator.firstgap = -1; }, A},
      {[](auto& s) { s.generator.firstgap = -1; }, E + std::string(msg::kNegativeGap)},
      {[](auto& s) { s.generator.datetimecol.reset(), s.generator.lags = std::vector<V>{}; },
       E + std::string(msg::kNoDatetimecol)},
      {[](auto& s) { s.generator.measures.reset(); }, E + std::string(msg::kNoMeasuresBuilder)},
      {[](auto& s) { s.generator.measures = std::vector<std::string>{}; },
       E + std::string(msg::kEmptyMeasuresBuilder)},
      {[](auto& s) { s.generator.timeinterval = "days"; }, A},
  };
  for (const auto& [edit, want] : builder) {
    MakeTrainDatasetSettings s{.generator = v2({V(1)}), .window_size = 3};
    edit(s);
    EXPECT_EQ(failure([&] { make_train_dataset b(s); }), want);
  }
}

TEST_F(WindowsTest, SecondGeneratorAndBuilderNormalForms) {
  auto s = v2({V(4), V(1), V(4), V(2)});
  s.timeinterval = "week";
  s.targets = std::vector<std::string>{"sales10", "sales2"};
  const time_transfomerv2 t(s);
  EXPECT_EQ(texts(t.lags()), "1,2,4");
  EXPECT_EQ(t.firstgap(), 0);
  EXPECT_EQ(t.measures(), std::vector<std::string>{"mean"});
  EXPECT_EQ(t.groups(), std::vector<std::vector<std::string>>{{}});
  EXPECT_EQ(t.targets(), (std::vector<std::string>{"sales2", "sales10"}));
  EXPECT_EQ(t.missing(), -1.0);
  EXPECT_EQ(t.min_date(), 0);
  EXPECT_EQ(t.max_date(), 0);
  EXPECT_FALSE(t.date_to_index());
  EXPECT_TRUE(t.list_of_group_mappings().empty());

  // Groupings are kept as given: repeats and empty ones included.
  s.groups = std::vector<std::vector<std::string>>{{"store", "dept"}, {}, {"store", "dept"}};
  s.measures = std::vector<std::string>{
      "sum",  "weighted_mean", "exp_smoothing", "first", "exact", "corr",   "serial_corr", "skew",
      "kurt", "min",           "max",           "std",   "range", "median", "mean",        "freq"};
  const time_transfomerv2 u(s);
  EXPECT_EQ(u.groups().size(), 3u);
  EXPECT_EQ(u.measures(), (std::vector<std::string>{"corr", "exact", "exp_smoothing", "first", "freq", "kurt",
                                                    "max", "mean", "median", "min", "range", "serial_corr",
                                                    "skew", "std", "sum", "weighted_mean"}));

  MakeTrainDatasetSettings b{.generator = v2({V(3), V(1), V(3), V(2)}), .window_size = 2};
  b.generator.datetimecol = "5";
  const make_train_dataset d(b);
  EXPECT_EQ(*d.generator_settings().datetimecol, "5");
  EXPECT_EQ(texts(*d.generator_settings().lags), "1,2,3");
  EXPECT_FALSE(d.max_row_size());
  EXPECT_TRUE(d.datsets().empty());
}

}  // namespace
}  // namespace vennelcore::transformers
