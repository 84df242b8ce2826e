/*
 * Checks the regression target maps against hand-worked numbers and through the catalogue: forward
 * and inverse values, clipping at the fitted bounds, errors, 32-bit arithmetic, saving, tracing
 * and the choice of candidates. Values go in through arr, come back as doubles through vals and
 * are compared by expect_near. Many tests pin the global floating type before they build a map,
 * because the output type and the logit's margin follow it. A map is normally fitted before use,
 * since its inverse needs the fitted bounds; the tests that skip the fit do so to pin the
 * resulting error, or because the reciprocal's forward map needs none. The target setting is
 * shared configuration, so the test that changes it puts the old value back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/target/catalogue.h"
#include "vennelcore/experiment/target/choice.h"
#include "vennelcore/experiment/target/kinds.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::experiment {
namespace {

using framekit::DType;
using framekit::NdArray;

NdArray arr(std::vector<double> v) {
  return NdArray::from_vector(v);
}

// Widening to double lets one set of expected values serve both floating types.
std::vector<double> vals(const NdArray& a) {
  return a.to_doubles();
}

// The tolerance is relative for expected values above 1 in size and absolute below that: with tol
// 1e-9 an expected 100 may be off by 1e-7, an expected 0.25 by 1e-9. A tol of 0 asks for exact
// equality.
void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tol,
                 const std::string& what) {
  // A length mismatch leaves this helper before the loop can index past the shorter vector; the
  // calling test carries on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    // NaN needs its own branch because a comparison with NaN is false, so EXPECT_NEAR would fail
    // even when both sides are NaN.
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << what << " [" << i << "]";
    } else {
      EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::abs(want[i]))) << what << " [" << i << "]";
    }
  }
}

// Transformers trace their fits into the engine's directory: each test starts
// its own engine rather than one an earlier test left behind.
class TargetTransform : public testing::EngineTest {};

// Every kind, in both floating types: inverse(transform(y)) gives y back for
// targets inside the fitted range, the result has the floating type, and
// the caller's array is unchanged.
TEST_F(TargetTransform, EveryKindRoundTrips) {
  const std::vector<double> y = {3.0, 10.5, 7.25, 100.0, 42.0, 3.5};
  for (DType g : {DType::float64, DType::float32}) {
    // The type is pinned before the maps are made: the input is built from doubles, yet both
    // results must come out in the pinned type.
    metrics::ScopedDtypeGlobal scope(g);
    for (const TargetMapEntry& e : target_map_catalogue()) {
      TargetTransformerPtr t = e.make();
      const NdArray input = arr(y);
      const NdArray fwd = t->fit_transform(input);
      EXPECT_EQ(fwd.dtype(), g) << e.name;
      const NdArray back = t->inverse_transform(fwd);
      EXPECT_EQ(back.dtype(), g) << e.name;
      // The reciprocal's guard and the float32 unit width cost a few ulps more.
      const double tol = g == DType::float32 ? 2e-4 : 1e-9;
      // For the largest target, 100, this allows an error of 0.02 in 32 bits and 1e-7 in 64 bits.
      expect_near(vals(back), y, tol, std::string(e.name));
      EXPECT_EQ(vals(input), y) << e.name;
      // Object and catalogue entry must agree on the name, as target_map looks entries up by it
      // and the storage registry is asked for the same name.
      EXPECT_EQ(t->name(), e.name);
    }
  }
}

TEST_F(TargetTransform, InverseStaysInTheFittedRangeAndKeepsNaN) {
  metrics::ScopedDtypeGlobal f64(DType::float64);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  for (const TargetMapEntry& e : target_map_catalogue()) {
    TargetTransformerPtr t = e.make();
    t->fit(arr({2, 4, 6}));
    // These are values in the mapped space, many of which no forward map of 2 to 6 would produce;
    // the inverse must still land between the fitted bounds, infinities included.
    const auto back = vals(t->inverse_transform(arr({-inf, -1e6, -1, 0, 0.5, 1e6, inf, nan})));
    // The last element is left out because it is the NaN, which would fail both bound checks.
    for (size_t i = 0; i + 1 < back.size(); ++i) {
      EXPECT_GE(back[i], 2) << e.name << " [" << i << "]";
      EXPECT_LE(back[i], 6) << e.name << " [" << i << "]";
    }
    EXPECT_TRUE(std::isnan(back.back())) << e.name;
  }
}

// The forward maps that clip y - min at its own largest value fail on an
// empty target, which has none; their inverses give an empty result.
TEST_F(TargetTransform, EmptyInputFailsTheForwardMapsThatClipAtTheLargestValue) {
  metrics::ScopedDtypeGlobal f64(DType::float64);
  for (const char* name : {"TargetTransformer_log", "TargetTransformer_square", "TargetTransformer_sqrt",
                           "TargetTransformer_double_sqrt", "TargetTransformer_Anscombe"}) {
    TargetTransformerPtr t = target_map(name).make();
    // The fit comes first so that the failure below stems from the empty input and not from
    // missing bounds, which raise a TypeError instead.
    t->fit(arr({2, 4, 6}));
    EXPECT_EQ(t->inverse_transform(arr({})).size(), 0u) << name;
    try {
      t->transform(arr({}));
      // Reached only if transform returns normally. The try block is used rather than EXPECT_THROW
      // because the message is checked as well as the type.
      ADD_FAILURE() << name;
    } catch (const ValueError& err) {
      EXPECT_EQ(err.message(), "zero-size array to reduction operation maximum which has no identity");
    }
  }
}

TEST_F(TargetTransform, KnownValues) {
  metrics::ScopedDtypeGlobal f64(DType::float64);
  TargetTransformer_unit_box ub(1);
  ub.fit(arr({2, 4, 6}));
  // The map is (y - min) / (max - min) * scale, so 3 gives (3 - 2) / 4 = 0.25. The forward side
  // has no upper clip: 10 gives 8 / 4 = 2.
  expect_near(vals(ub.transform(arr({2, 3, 4, 6, 10}))), {0, 0.25, 0.5, 1, 2}, 1e-12, "unit box");
  // Here 0.5 gives 0.5 * 4 + 2 = 4, while 3 would give 14 and is held at the fitted maximum 6.
  expect_near(vals(ub.inverse_transform(arr({-1, 0.5, 3}))), {2, 4, 6}, 1e-12, "unit box inverse");
  TargetTransformer_unit_box big;
  big.fit(arr({2, 4, 6}));
  // The midpoint 4 maps to 5e5, which fixes the default scale at 1e6.
  expect_near(vals(big.transform(arr({2, 4, 6}))), {0, 5e5, 1e6}, 1e-9, "unit box default scale");
  // A negative scale mirrors the box and still maps back.
  TargetTransformer_unit_box mirrored(-1);
  mirrored.fit(arr({2, 4, 6}));
  expect_near(vals(mirrored.transform(arr({2, 4, 6}))), {0, -0.5, -1}, 1e-12, "unit box negative scale");
  // With scale -1 an input of 3 works out to -3 * 4 + 2 = -10, so it is clipped to the minimum 2,
  // not the maximum.
  expect_near(vals(mirrored.inverse_transform(arr({0, -0.5, -1, 3}))), {2, 4, 6, 2}, 1e-12,
              "unit box negative scale inverse");
  // A scale of 0 is taken: its reciprocal is infinite and every value maps to 0.
  TargetTransformer_unit_box zero(0);
  EXPECT_TRUE(std::isinf(zero.inv_scale));
  zero.fit(arr({2, 4, 6}));
  expect_near(vals(zero.transform(arr({2, 4, 6}))), {0, 0, 0}, 0, "unit box zero scale");
  TargetTransformer_unit_box flat(1);
  flat.fit(arr({5, 5, 5}));
  // A constant target has a range of 0, which is replaced by a width of 1 to avoid dividing by
  // zero: 7 gives (7 - 5) / 1 = 2. Both fitted bounds are 5, so the inverse can return nothing
  // else.
  expect_near(vals(flat.transform(arr({5, 7}))), {0, 2}, 0, "unit box constant");
  expect_near(vals(flat.inverse_transform(arr({-3, 9}))), {5, 5}, 0, "unit box constant inverse");

  TargetTransformer_square sq;
  sq.fit(arr({2, 5}));
  // The difference from the minimum is clipped at 0 before squaring, otherwise 1 would give (1 -
  // 2) squared = 1. Beyond the fitted maximum the map goes on: 7 gives 25.
  expect_near(vals(sq.transform(arr({1, 2, 3, 5, 7}))), {0, 0, 1, 9, 25}, 0, "square");
  // An input of 16 gives 4 + 2 = 6, above the fitted maximum, and is held at 5; the negative input
  // counts as 0 and gives 2.
  expect_near(vals(sq.inverse_transform(arr({-4, 0, 1, 9, 16, 100}))), {2, 2, 3, 5, 5, 5}, 0,
              "square inverse");

  TargetTransformer_double_sqrt ds;
  ds.fit(arr({0, 20}));
  // The result is the fourth root of y - min, so 16 gives 2, and 81 gives 3 although it lies
  // beyond the fitted 20.
  expect_near(vals(ds.transform(arr({0, -3, 16, 1, 81}))), {0, 0, 2, 1, 3}, 1e-12, "double sqrt");

  TargetTransformer_inverse rec;
  // The guard of 1e-15 is added away from zero, following the sign: 1e-15 gives 1 / 2e-15 = 5e14
  // and -1e-15 gives -5e14. Negative zero counts as positive and gives 1e15.
  expect_near(vals(rec.transform(arr({0, -0.0, 1e-15, -1e-15, -2, std::nan("")}))),
              {1e15, 1e15, 5e14, -5e14, -0.5, std::nan("")}, 1e-12, "reciprocal");

  TargetTransformer_Anscombe an;
  an.fit(arr({10, 20}));
  // The map is 2 * sqrt(y - min + 3/8). At the minimum that is sqrt(1.5), not 0, and 12 gives 2 *
  // sqrt(2.375) = 3.0822.
  expect_near(vals(an.transform(arr({10, 5, 12}))), {std::sqrt(1.5), std::sqrt(1.5), 3.0822070}, 1e-7,
              "anscombe");
  // The inverse (z / 2)^2 - 3/8 + min squares its input, so 4 and -4 both give 13.625. An input of
  // 1 gives 9.875, which is lifted to the fitted minimum 10.
  expect_near(vals(an.inverse_transform(arr({4, -4, 1}))), {13.625, 13.625, 10}, 1e-12, "anscombe inverse");

  TargetTransformer_logit lg;
  lg.fit(arr({1, 3}));
  const double top = 1.0 - 1e-15;
  // 10 scales to (10 - 1) / 2 = 4.5 and is held at 1 - 1e-15, because a scaled value of 1 would
  // divide by zero. 0 lies below the fitted minimum and ends at 0 like the minimum itself.
  expect_near(vals(lg.transform(arr({1, 0, 10}))), {0, 0, std::log1p(top / (1 - top))}, 1e-12, "logit");
  TargetTransformer_sigmoid sg;
  sg.fit(arr({1, 3}));
  // The lower value is 1 / (1 + e^10), so in 64 bits the fitted range is stretched to -10 to 10
  // before the sigmoid is applied.
  expect_near(vals(sg.transform(arr({1, 3}))), {4.5397868702434395e-05, 0.9999546021312976}, 1e-12,
              "sigmoid");
  // Inputs at or beyond 0 and 1, where the inverse sigmoid has no finite value, must land exactly
  // on the fitted bounds.
  expect_near(vals(sg.inverse_transform(arr({-1, 0, 1, 2}))), {1, 1, 3, 3}, 0, "sigmoid inverse bounds");
}

// Values below the fitted minimum, NaN, or no values at all give settled
// forward results: a pure lower clip at zero that keeps NaN.
TEST_F(TargetTransform, ForwardClipIsALowerBoundOnly) {
  metrics::ScopedDtypeGlobal f64(DType::float64);
  // Anscombe is not in this list because its value at the clip is sqrt(1.5) and not 0.
  for (const char* name : {"TargetTransformer_log", "TargetTransformer_square", "TargetTransformer_sqrt",
                           "TargetTransformer_double_sqrt"}) {
    TargetTransformerPtr t = target_map(name).make();
    t->fit(arr({10, 20}));
    const auto below = vals(t->transform(arr({1, 2, 3})));
    EXPECT_EQ(below, (std::vector<double>{0, 0, 0})) << name;
    // The batch's own largest value takes part in the clip, so this also checks that one NaN does
    // not spread to its neighbours: 15 stays positive and 5 still goes to 0.
    const auto with_nan = vals(t->transform(arr({15, std::nan(""), 5})));
    EXPECT_GT(with_nan[0], 0) << name;
    EXPECT_TRUE(std::isnan(with_nan[1])) << name;
    EXPECT_EQ(with_nan[2], 0) << name;
  }
}

TEST_F(TargetTransform, Float32Details) {
  {
    // With the 64-bit type the constructor's margin is kept and used.
    metrics::ScopedDtypeGlobal f64(DType::float64);
    TargetTransformer_logit lg(0.001);
    lg.fit(arr({0, 1}));
    // The scaled value 1 is held at 1 - 0.001 = 0.999, giving log1p(999) = ln(1000), about 6.908.
    EXPECT_NEAR(vals(lg.transform(arr({1})))[0], std::log1p(0.999 / 0.001), 1e-9);
    EXPECT_EQ(lg.eps, 0.001);
  }
  metrics::ScopedDtypeGlobal scope(DType::float32);
  TargetTransformer_logit lg(0.001);
  lg.fit(arr({0, 1}));
  // Fitting leaves the margin alone even in 32 bits; it is transform that replaces it.
  EXPECT_EQ(lg.eps, 0.001);
  const auto f = vals(lg.transform(arr({1})));
  // 1 - 2^-24 is the largest 32-bit value below 1, so the margin cannot round away. The result is
  // ln(2^24), about 16.64.
  EXPECT_NEAR(f[0], std::log1p((1 - std::ldexp(1.0, -24)) / std::ldexp(1.0, -24)), 1e-3);
  // The 32-bit margin replaces the constructor's value in the object.
  EXPECT_EQ(lg.eps, std::ldexp(1.0, -24));
  // The sigmoid's stretch is narrower in 32 bits: 6 here, against the 10 implied by the 64-bit
  // values in KnownValues.
  EXPECT_EQ(TargetTransformer_sigmoid().scale, 6);
  TargetTransformer_inverse rec;
  // At 1 the zero guard is lost in 32-bit rounding, so the result can be compared exactly.
  EXPECT_EQ(vals(rec.transform(arr({1})))[0], 1.0);
}

TEST_F(TargetTransform, Errors) {
  metrics::ScopedDtypeGlobal f64(DType::float64);
  for (const TargetMapEntry& e : target_map_catalogue()) {
    TargetTransformerPtr t = e.make();
    // The sigmoid's inverse meets its unfitted scaler before the bounds.
    if (e.name == TargetTransformer_sigmoid::kName) {
      EXPECT_THROW(t->inverse_transform(arr({1})), AttributeError) << e.name;
    } else {
      // This holds for the identity and the reciprocal too: their inverses clip to the fitted
      // range, so they need a fit even where the forward map does not.
      EXPECT_THROW(t->inverse_transform(arr({1})), TypeError) << e.name;
    }
    EXPECT_THROW(t->fit(arr({})), ValueError) << e.name;
  }
  TargetTransformer_sqrt s;
  EXPECT_THROW(s.transform(arr({1})), TypeError);
  EXPECT_THROW(s.fit(NdArray::from_strings({std::string("a")})), TypeError);
}

// The logit and sigmoid forward maps go straight to their scaler: unfitted,
// its own error reaches the caller, and the 32-bit margin is set first.
TEST_F(TargetTransform, UnfittedScaledMapsFailInTheirScaler) {
  metrics::ScopedDtypeGlobal f32(DType::float32);
  TargetTransformer_logit lg(0.001);
  try {
    lg.transform(arr({1}));
    ADD_FAILURE() << "logit";
  } catch (const AttributeError& err) {
    EXPECT_EQ(err.message(), "This MinMaxScaler instance is not fitted yet.");
  }
  // The margin has changed although transform threw, so a failed call still leaves its mark on the
  // object.
  EXPECT_EQ(lg.eps, std::ldexp(1.0, -24));
  EXPECT_THROW(TargetTransformer_sigmoid().transform(arr({1})), AttributeError);
}

// Fitted on 32-bit values, the scaler's range, factor and offset are worked
// out in 32-bit arithmetic, as its in-memory maps and the export use them.
TEST_F(TargetTransform, SinglePrecisionScalerFitsInItsOwnArithmetic) {
  const NdArray y = arr({0.1, 3.0}).astype(DType::float32);
  for (const auto& range : {std::pair{0.0, 1.0}, std::pair{-6.0, 6.0}}) {
    MinMaxScaler s(range);
    s.fit(y);
    // The expected values are worked out in float step by step, in the scaler's order. Working in
    // double and rounding once at the end could differ in the last bit, and the comparisons below
    // are exact.
    const float lo = 0.1f, span = 3.0f - lo;
    const float scale = static_cast<float>(range.second - range.first) / span;
    EXPECT_EQ(s.data_range_, static_cast<double>(span)) << range.first;
    EXPECT_EQ(s.scale_, static_cast<double>(scale)) << range.first;
    // For the range 0 to 1 the offset is -0.1 / 2.9, about -0.034; for -6 to 6 it is -6 - 0.1 * 12
    // / 2.9, about -6.41.
    EXPECT_EQ(s.min_, static_cast<double>(static_cast<float>(range.first) - lo * scale)) << range.first;
  }
}

class TargetTransformFiles : public testing::EngineTest {};

TEST_F(TargetTransformFiles, SavedAndLoadedThroughItsBase) {
  const std::filesystem::path path = this->path("target.pickle");
  // The pointer has the base type when saved and when loaded, so the derived kind has to travel
  // with the object.
  TargetTransformerPtr t = std::make_shared<TargetTransformer_logit>();
  t->fit(arr({1, 2, 7}));
  storage::save_obj(t, path.string());
  auto back = storage::load_obj<TargetTransformerPtr>(path.string());
  EXPECT_EQ(back->name(), "TargetTransformer_logit");
  // Exact equality is asked for, since the fitted state must come back without any rounding.
  EXPECT_EQ(vals(back->inverse_transform(arr({0.3}))), vals(t->inverse_transform(arr({0.3}))));
  for (const TargetMapEntry& e : target_map_catalogue()) EXPECT_TRUE(storage::is_registered_type(e.name));
}

// After start-up every fit_transform runs traced: with DEBUGTRANS the
// attribute file (mode 0600) stays behind, naming the fitted bounds.
TEST_F(TargetTransformFiles, FitTransformIsTraced) {
  ::setenv("DEBUGTRANS", "1", 1);
  TargetTransformer_log t;
  // DEBUGTRANS belongs to the whole process, so it is set around this call alone and cleared
  // before the first assertion that can leave the test early.
  const auto out = vals(t.fit_transform(arr({1, 3})));
  ::unsetenv("DEBUGTRANS");
  EXPECT_EQ(out.size(), 2u);
  const std::filesystem::path tmp = config::load_time().temporary_files_path;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(tmp))
    if (e.path().filename().string().starts_with("FT_TargetTransformer_log_")) files.push_back(e.path());
  // One fit leaves exactly one file. This must stop the test on failure because files[0] is read
  // next.
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(files[0]);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("obj.min = "), std::string::npos);
  EXPECT_EQ(std::filesystem::status(files[0]).permissions() & std::filesystem::perms::group_read,
            std::filesystem::perms::none);
  std::filesystem::remove(files[0]);
}

std::vector<std::string_view> names(const TargetMaps& m) {
  std::vector<std::string_view> out;
  for (const auto* e : m.candidates_restricted) out.push_back(e->name);
  return out;
}

TEST(GetTargetmaps, CandidatesByRangeInterpretabilityAndTuning) {
  const std::vector<std::string_view> all = {"TargetTransformer_identity", "TargetTransformer_unit_box",
                                             "TargetTransformer_log",      "TargetTransformer_square",
                                             "TargetTransformer_sqrt",     "TargetTransformer_double_sqrt",
                                             "TargetTransformer_inverse",  "TargetTransformer_Anscombe",
                                             "TargetTransformer_logit",    "TargetTransformer_sigmoid"};
  // unit_box is the unit box's position among the candidates: 1 behind the identity when the range
  // is unlimited, 0 when it is limited. A higher interp leaves fewer candidates, and at 12 none,
  // so there is no position. With tune false a single candidate remains, the unit box, whatever
  // the range or interp.
  const struct {
    bool unlimited;
    int interp;
    std::optional<bool> tune;
    size_t count;
    std::optional<size_t> unit_box;
  } cases[] = {
      {true, 1, std::nullopt, 10, 1},
      {true, 4, true, 10, 1},
      {true, 5, true, 9, 1},
      {true, 6, true, 8, 1},
      {true, 8, true, 6, 1},
      {true, 9, true, 5, 1},
      {true, 10, true, 3, 1},
      {false, 6, true, 4, 0},
      {false, 7, true, 2, 0},
      {false, 10, true, 2, 0},
      {true, 12, true, 0, std::nullopt},
      {true, 3, false, 1, 0},
      {false, 11, false, 1, 0},
  };
  for (const auto& c : cases) {
    const TargetMaps m = get_targetmaps(c.unlimited, c.interp, c.tune);
    EXPECT_EQ(m.candidates_restricted.size(), c.count) << c.interp;
    EXPECT_EQ(m.unit_box_id, c.unit_box) << c.interp;
  }
  EXPECT_EQ(names(get_targetmaps(true, 1)), all);
  // In the full list index 6 is the reciprocal; at interp 5 one entry up to there has dropped out,
  // so Anscombe moves up from 7.
  EXPECT_EQ(names(get_targetmaps(true, 5)).at(6), "TargetTransformer_Anscombe");
  EXPECT_EQ(names(get_targetmaps(false, 1)),
            (std::vector<std::string_view>{"TargetTransformer_unit_box", "TargetTransformer_log",
                                           "TargetTransformer_logit", "TargetTransformer_sigmoid"}));
  EXPECT_THROW(get_targetmaps(true, std::nullopt), TypeError);
  for (const TargetMapEntry& e : target_map_catalogue()) {
    TargetTransformerPtr t = e.make();
    // The catalogue repeats what each object reports about itself, and the two must not drift
    // apart.
    EXPECT_EQ(t->interpretability(), e.interpretability);
    EXPECT_EQ(t->has_forward_export(), e.forward_export);
    EXPECT_TRUE(t->vexo());
  }
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

class TargetChoice : public testing::EngineTest {};

TEST_F(TargetChoice, CallersTransformElseTheSetting) {
  auto& cfg = config::config();
  const std::string before = cfg.get_string("target_transformer");
  struct Case {
    const char* setting;
    std::string_view kind;
  } cases[] = {{.setting = "identity", .kind = TargetTransformer_identity::kName},
               {.setting = "auto", .kind = TargetTransformer_unit_box::kName},
               {.setting = "log", .kind = TargetTransformer_unit_box::kName}};
  // Naming another kind in the setting does not select it: "log" gives the unit box just as "auto"
  // does.
  for (const Case& c : cases) {
    cfg.set("target_transformer", Value(c.setting));
    EXPECT_EQ(choose_target_transform(nullptr)->name(), c.kind) << c.setting;
  }
  // A given transform wins, as a fresh copy the experiment may fit.
  const auto given = std::make_shared<TargetTransformer_log>();
  // The loop has left the setting at "log", which by itself gives the unit box, so a log map here
  // can only come from the argument.
  const TargetTransformerPtr chosen = choose_target_transform(given);
  EXPECT_EQ(chosen->name(), TargetTransformer_log::kName);
  EXPECT_NE(chosen.get(), given.get());
  // As the pipeline's step it fits and inverts like the transform itself.
  cfg.set("target_transformer", Value("auto"));
  const auto step = regression_target_step(nullptr);
  const framekit::Column y = framekit::Column::from_vector(std::vector<double>{10, 20, 40});
  // The same step must do both: the inverse relies on the bounds that fit_transform has just
  // stored.
  const framekit::Column back = step->inverse_transform(step->fit_transform(y));
  ASSERT_EQ(back.nrows(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(back.get(i).as_double(), y.get(i).as_double(), 1e-6);
  cfg.set("target_transformer", Value(before));
}

}  // namespace
}  // namespace vennelcore::experiment
