// The parity check on a small exporter of its own: a scaler that writes one
// Scale op per column, and the same scaler with an in-process result that
// is off in one row.
#include "check_export.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/vexo/ops/scaling_ops.h"

namespace vennelcore::vexo {
namespace {

struct TestScaler : VexoExporter {
  double mean = 0.5, scale = 2.0;
  bool off = false;

  VexoFrame write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const override {
    std::vector<VexoColumn> out;
    for (const auto& c : iframe) {
      out.emplace_back(c.name(), "float64");
      vexo += make<VqT_Scale>(VexoFrame{c}, VexoFrame{out.back()}, {{"mean", Value(mean)}, {"scale", Value(scale)}});
    }
    return VexoFrame(out);
  }
  framekit::Frame transform(const framekit::Frame& X) const {
    framekit::Frame f;
    for (std::size_t j = 0; j < X.ncols(); ++j) {
      std::vector<double> v;
      for (std::size_t i = 0; i < X.nrows(); ++i) v.push_back((X.columns()[j].get(i).as_double() - mean) / scale);
      if (off && j == 1) v[2] += 1e-3;
      f.set_column(X.names()[j], framekit::Column::from_vector(v));
    }
    return f;
  }
};

TEST(VexoCheckExport, PassesAnExportThatMatchesAndNamesTheFirstDifference) {
  const framekit::Frame X{{"a", framekit::Column::from_vector(std::vector<double>{1, 2, std::nan(""), 4})},
                          {"b", framekit::Column::from_vector(std::vector<std::int32_t>{5, 6, 7, 8})}};
  TestScaler good;
  EXPECT_TRUE(check_export(good, X));
  TestScaler off;
  off.off = true;
  const auto r = check_export(off, X);
  ASSERT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("column 1 ('b'), row 2"), std::string::npos) << r.message();
}

}  // namespace
}  // namespace vennelcore::vexo
