// The target transforms written into the scoring pipeline, run by the
// runtime against their in-process maps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/target/catalogue.h"
#include "vennelcore/experiment/target/kinds.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/clip_op.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::experiment {
namespace {

using framekit::Column;
using framekit::Frame;
using framekit::NdArray;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Routes the check to one direction of a transform.
struct Direction : vexo::VexoExporter {
  const vexo::VexoExporter& t;
  bool inverse;
  Direction(const vexo::VexoExporter& tt, bool inv) : t(tt), inverse(inv) {}
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& v, const vexo::VexoFrame& f) const override {
    return inverse ? t.write_inverse_to_vexo(v, f) : t.write_to_vexo(v, f);
  }
};

Frame column_frame(const NdArray& a) {
  Frame f;
  if (a.dtype() == framekit::DType::float32) {
    std::vector<float> v;
    for (std::size_t i = 0; i < a.size(); ++i) v.push_back(static_cast<float>(a.get(i)));
    f.set_column("y", Column::from_vector(v));
  } else {
    std::vector<double> v;
    for (std::size_t i = 0; i < a.size(); ++i) v.push_back(a.get(i));
    f.set_column("y", Column::from_vector(v));
  }
  return f;
}

// Targets on and between the fitted bounds, beyond them, NA; model outputs
// below 0, at 0 and 1, large.
const std::vector<double> kTarget = {3, 4.5, 10, 7.25, 3.5};
const std::vector<double> kProbes = {3, 10, 2, 11, 5.5, kNaN, 0, -1, 1, 0.5, 1e-3, 0.999, 40};

void check_kind(const TargetMapEntry& e, framekit::DType dtype, const vexo::ExportTolerance& tol) {
  metrics::ScopedDtypeGlobal scope(dtype);
  const auto t = e.make();
  t->fit(NdArray::from_vector(kTarget));
  const NdArray probes = NdArray::from_vector(kProbes).astype(dtype);
  const Frame in = column_frame(probes);
  EXPECT_TRUE(vexo::check_export(Direction(*t, true), in, column_frame(t->inverse_transform(probes)), tol))
      << e.name << " inverse";
  if (e.forward_export) {
    const NdArray mapped = t->transform(probes);
    std::vector<double> want;
    for (std::size_t i = 0; i < mapped.size(); ++i) want.push_back(mapped.get(i));
    // The reciprocal's record carries no guard: the pipeline's 1 / 0 is
    // infinite where the map gives 1e15 (its inverse clips both alike).
    if (e.name == TargetTransformer_inverse::kName)
      for (std::size_t i = 0; i < kProbes.size(); ++i)
        if (kProbes[i] == 0) want[i] = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(vexo::check_export(Direction(*t, false), in,
                                   column_frame(NdArray::from_vector(want).astype(dtype)), tol))
        << e.name << " forward";
    // Against an infinite value a tolerance admits anything: 0 alone, exactly.
    if (e.name == TargetTransformer_inverse::kName) {
      const NdArray zero = NdArray::from_vector(std::vector<double>{0}).astype(dtype);
      const NdArray inf = NdArray::from_vector(std::vector<double>{std::numeric_limits<double>::infinity()});
      EXPECT_TRUE(vexo::check_export(Direction(*t, false), column_frame(zero), column_frame(inf.astype(dtype)),
                                     {.rtol = 0, .atol = 0}))
          << e.name << " forward at 0";
    }
  } else {
    vexo::VexoWriter w;
    EXPECT_THROW(t->write_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("y", "float64")}), NotImplementedError);
    EXPECT_TRUE(w.ops().empty());
  }
}

TEST(TargetTransformExport, EveryKindMatchesItsMapsThroughTheRuntime) {
  for (const auto& e : target_map_catalogue()) check_kind(e, framekit::DType::float64, {});
}

TEST(TargetTransformExport, EveryKindMatchesWithTheSinglePrecisionType) {
  for (const auto& e : target_map_catalogue())
    check_kind(e, framekit::DType::float32, {.rtol = 2e-6, .atol = 1e-6});
}

// In single precision the unit box scales by its width rounded to that
// precision, as its exported chain does: both give the same values to the
// last place, over a range whose width a float cannot hold exactly.
TEST(TargetTransformExport, UnitBoxMatchesItsChainExactlyInSinglePrecision) {
  metrics::ScopedDtypeGlobal scope(framekit::DType::float32);
  TargetTransformer_unit_box t;
  t.fit(NdArray::from_vector(std::vector<double>{0.1, 7.3}));
  std::vector<double> targets, outputs;
  for (int i = 0; i < 2000; ++i) {
    targets.push_back(0.1 + 7.2 * i / 1999.0);
    outputs.push_back(1e6 * i / 1999.0);
  }
  const NdArray y = NdArray::from_vector(targets).astype(framekit::DType::float32);
  const NdArray o = NdArray::from_vector(outputs).astype(framekit::DType::float32);
  EXPECT_TRUE(vexo::check_export(Direction(t, false), column_frame(y), column_frame(t.transform(y)),
                                 {.rtol = 0, .atol = 0}));
  EXPECT_TRUE(vexo::check_export(Direction(t, true), column_frame(o), column_frame(t.inverse_transform(o)),
                                 {.rtol = 0, .atol = 0}));
}

TEST(TargetTransformExport, IdentityCastsClipsAndRefusesTwoColumns) {
  metrics::ScopedDtypeGlobal scope(framekit::DType::float64);
  TargetTransformer_identity t;
  t.fit(NdArray::from_vector(std::vector<double>{1, 9}));
  vexo::VexoWriter w;
  const vexo::VexoColumn in("p", "int64");
  const auto out = t.write_inverse_to_vexo(w, vexo::VexoFrame{in});
  ASSERT_EQ(w.ops().size(), 2u);  // the cast, the clip
  EXPECT_EQ(w.ops()[1]->class_name(), "VqT_Clip");
  EXPECT_EQ(w.ops()[1]->params().at(Value("min")), Value(1.0));
  EXPECT_EQ(out.names(), std::vector<std::string>{"p"});
  EXPECT_FALSE(out.get_column(0) == in);
  vexo::VexoWriter w2;
  const vexo::VexoFrame f64{vexo::VexoColumn("p", "float64")};
  EXPECT_TRUE(t.write_to_vexo(w2, f64).get_column(0) == f64.get_column(0));
  EXPECT_THROW(
      t.write_inverse_to_vexo(w2, vexo::VexoFrame{f64.get_column(0), vexo::VexoColumn("q", "float64")}),
      AssertionError);
  EXPECT_TRUE(w2.ops().empty());
}

// The operations each chain appends, in order, for an input column of the
// floating type: with the 32-bit type a float64 result (root, power, exp,
// log) is cast back at once; with the 64-bit type those casts are not
// written.
TEST(TargetTransformExport, ChainsAppendTheirOperationsInOrder) {
  const char* const C = "VqT_AsType";
  const char* const K = "VqT_ConstBinaryOp";
  const char* const L = "VqT_Clip";
  const struct {
    std::string_view kind;
    std::vector<std::string_view> forward, inverse;
  } cases[] = {
      {.kind = "TargetTransformer_identity", .forward = {}, .inverse = {L}},
      {.kind = "TargetTransformer_unit_box", .forward = {K, K}, .inverse = {K, K, L}},
      {.kind = "TargetTransformer_log", .forward = {}, .inverse = {"VqT_ExpM1", C, K, L}},
      {.kind = "TargetTransformer_square",
       .forward = {K, L, "VqT_Power", C},
       .inverse = {L, "VqT_Sqrt", C, K, L}},
      {.kind = "TargetTransformer_sqrt",
       .forward = {K, L, "VqT_Sqrt", C},
       .inverse = {L, "VqT_Power", C, K, L}},
      {.kind = "TargetTransformer_double_sqrt",
       .forward = {K, L, "VqT_Power", C},
       .inverse = {L, "VqT_Power", C, K, L}},
      {.kind = "TargetTransformer_inverse", .forward = {K}, .inverse = {K, L}},
      {.kind = "TargetTransformer_Anscombe",
       .forward = {K, L, "VqT_Sqrt", C, K},
       .inverse = {K, "VqT_Power", C, K, L}},
      {.kind = "TargetTransformer_logit", .forward = {}, .inverse = {L, K, "VqT_Exp", C, K, K}},
      {.kind = "TargetTransformer_sigmoid", .forward = {}, .inverse = {L, K, K, "VqT_Log", C, K, K, K, L}},
  };
  const auto appended = [](const vexo::VexoWriter& w) {
    std::vector<std::string_view> out;
    for (const auto& op : w.ops()) out.push_back(op->class_name());
    return out;
  };
  for (const auto dtype : {framekit::DType::float32, framekit::DType::float64}) {
    metrics::ScopedDtypeGlobal scope(dtype);
    const vexo::VexoFrame in{
        vexo::VexoColumn("y", dtype == framekit::DType::float32 ? "float32" : "float64")};
    for (const auto& c : cases) {
      auto want = [&](std::vector<std::string_view> ops) {
        if (dtype == framekit::DType::float64) std::erase(ops, std::string_view(C));
        return ops;
      };
      const auto t = target_map(c.kind).make();
      t->fit(NdArray::from_vector(std::vector<double>{2, 6}));
      vexo::VexoWriter wi;
      EXPECT_EQ(t->write_inverse_to_vexo(wi, in).names(), std::vector<std::string>{"y"}) << c.kind;
      EXPECT_EQ(appended(wi), want(c.inverse)) << c.kind << " inverse";
      if (!t->has_forward_export()) continue;
      vexo::VexoWriter wf;
      EXPECT_EQ(t->write_to_vexo(wf, in).names(), std::vector<std::string>{"y"}) << c.kind;
      EXPECT_EQ(appended(wf), want(c.forward)) << c.kind << " forward";
    }
  }
}

// An unfitted transform writes nothing: the bounds are read before the
// first op. The forward chains of the identity and the reciprocal read no
// state and are written.
// Unfitted, an export fails at the first step that needs a bound, and what
// the chain appended before that step stays in the writer: a constant
// operation refuses the missing bound, arithmetic on it or a clip to the
// fitted range fails as a TypeError, the sigmoid meets its unfitted scaler.
// A 64-bit column under the 32-bit type: each chain begins with a cast.
TEST(TargetTransformExport, UnfittedExportsFailWhereTheyFirstNeedABound) {
  metrics::ScopedDtypeGlobal scope(framekit::DType::float32);
  const vexo::VexoFrame in{vexo::VexoColumn("y", "float64")};
  enum class Fails { no, assertion, type, attribute };
  struct Case {
    std::string_view name;
    Fails forward;  // no for a stateless forward map; unread without a forward export
    std::size_t forward_ops;
    Fails inverse;
    std::size_t inverse_ops;
  };
  const Case cases[] = {
      {TargetTransformer_identity::kName, Fails::no, 1, Fails::type, 1},
      {TargetTransformer_unit_box::kName, Fails::assertion, 1, Fails::assertion, 1},
      {TargetTransformer_log::kName, Fails::no, 0, Fails::assertion, 3},
      {TargetTransformer_square::kName, Fails::assertion, 1, Fails::assertion, 4},
      {TargetTransformer_sqrt::kName, Fails::assertion, 1, Fails::assertion, 4},
      {TargetTransformer_double_sqrt::kName, Fails::assertion, 1, Fails::assertion, 4},
      {TargetTransformer_inverse::kName, Fails::no, 2, Fails::type, 2},
      {TargetTransformer_Anscombe::kName, Fails::type, 1, Fails::type, 4},
      {TargetTransformer_logit::kName, Fails::no, 0, Fails::type, 5},
      {TargetTransformer_sigmoid::kName, Fails::no, 0, Fails::attribute, 7},
  };
  const auto expect_fails = [](Fails f, const std::function<void()>& call, std::string_view what) {
    switch (f) {
      case Fails::no:
        EXPECT_NO_THROW(call()) << what;
        break;
      case Fails::assertion:
        EXPECT_THROW(call(), AssertionError) << what;
        break;
      case Fails::type:
        EXPECT_THROW(call(), TypeError) << what;
        break;
      case Fails::attribute:
        EXPECT_THROW(call(), AttributeError) << what;
        break;
    }
  };
  ASSERT_EQ(std::size(cases), target_map_catalogue().size());
  for (const Case& c : cases) {
    const auto t = target_map(c.name).make();
    vexo::VexoWriter inverse;
    expect_fails(c.inverse, [&] { t->write_inverse_to_vexo(inverse, in); }, c.name);
    EXPECT_EQ(inverse.ops().size(), c.inverse_ops) << c.name;
    if (!target_map(c.name).forward_export) continue;
    vexo::VexoWriter forward;
    expect_fails(c.forward, [&] { t->write_to_vexo(forward, in); }, c.name);
    EXPECT_EQ(forward.ops().size(), c.forward_ops) << c.name;
  }
}

// An unfitted square fails at its constant op's check, which refuses the
// missing bound; the ops appended before it stay in the writer.
TEST(TargetTransformExport, UnfittedSquareFailsAtItsConstantOp) {
  struct Case {
    framekit::DType global;
    bool inverse;
    std::vector<std::string> kept;
  } cases[] = {
      {framekit::DType::float64, false, {}},
      {framekit::DType::float32, false, {"VqT_AsType"}},
      {framekit::DType::float64, true, {"VqT_Clip", "VqT_Sqrt"}},
      {framekit::DType::float32, true, {"VqT_AsType", "VqT_Clip", "VqT_Sqrt", "VqT_AsType"}},
  };
  for (const auto& c : cases) {
    metrics::ScopedDtypeGlobal scope(c.global);
    TargetTransformer_square t;
    vexo::VexoWriter w;
    const vexo::VexoFrame in{vexo::VexoColumn("y", "float64")};
    EXPECT_THROW(c.inverse ? t.write_inverse_to_vexo(w, in) : t.write_to_vexo(w, in), AssertionError);
    std::vector<std::string> kept;
    for (const auto& op : w.ops()) kept.emplace_back(op->class_name());
    EXPECT_EQ(kept, c.kept) << c.inverse;
  }
}

TEST(MinMaxScalerExport, InverseMapsTheRangeBackAndKeepsSinglePrecision) {
  for (const auto& range : {std::pair{0.0, 1.0}, std::pair{-6.0, 6.0}, std::pair{-10.0, 10.0}}) {
    MinMaxScaler s(range);
    s.fit(NdArray::from_vector(std::vector<double>{2, 8, 5}).reshape({-1, 1}));
    const Frame in{{"y", Column::from_vector(std::vector<double>{range.first, range.second, 0.25, kNaN})}};
    const Frame want{
        {"y", Column::from_vector(std::vector<double>{
                  2, 8, s.inverse_transform(NdArray::from_vector(std::vector<double>{0.25})).get(0), kNaN})}};
    EXPECT_TRUE(vexo::check_export(Direction(s, true), in, want)) << range.first;
  }
  MinMaxScaler s;
  vexo::VexoWriter w;
  EXPECT_ANY_THROW(s.write_inverse_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("y", "float64")}));
  // Two columns are refused, not pooled into one range; the scaler stays unfitted.
  const NdArray two = NdArray::from_vector(std::vector<double>{1, 10, 2, 20, 3, 30}).reshape({3, 2});
  EXPECT_THROW(s.fit(two), ValueError);
  EXPECT_FALSE(s.fitted());
  EXPECT_ANY_THROW(s.write_inverse_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("y", "float64")}));
  EXPECT_TRUE(w.ops().empty());
  s.fit(NdArray::from_vector(std::vector<double>{2, 8}).reshape({-1, 1}));
  EXPECT_THROW(s.transform(two), ValueError);
  EXPECT_THROW(s.inverse_transform(two), ValueError);
  const auto f32 = s.write_inverse_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("y", "float32")});
  EXPECT_EQ(w.ops().size(), 2u);
  EXPECT_EQ(f32.types(0), vexo::VexoType::FLOAT32);
  const auto i64 = s.write_inverse_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("y", "int64")});
  EXPECT_EQ(w.ops().size(), 5u);
  EXPECT_EQ(i64.types(0), vexo::VexoType::FLOAT64);
}

}  // namespace
}  // namespace vennelcore::experiment
