#pragma once
// The parity check of an export: what an object computes in process against
// what the runtime computes on the pipeline the object writes of itself.
//
//   EXPECT_TRUE(vexo::check_export(transformer, frame));  // transform(frame)
//   EXPECT_TRUE(vexo::check_export(model, frame));        // predict(frame)
//   EXPECT_TRUE(vexo::check_export(exporter, frame, expected));
//
// The pipeline's input is one column per column of `frame`, typed by its
// storage type; the object's write_to_vexo appends its ops; the pipeline is
// saved as the engine saves it (a real archive in a scratch folder), opened
// by the runtime and run on `frame`. Its outputs are compared with the
// in-process result position by position: the same number of columns and
// rows, missing values in the same places, numbers within rtol/atol, texts
// equal. The failure names the first column and row that differ.
//
// Test binaries that include this header link the runtime library
// (cmake/VexoRuntime.cmake lists them).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/vexo/archive/save.h"
#include "vennelcore/vexo/base/exporter.h"
#include "vennelcore/vexo/base/writer.h"
#include "vexo_runtime/io.h"
#include "vexo_runtime/runtime.h"

namespace vennelcore::vexo {

struct ExportTolerance {
  double rtol = 1e-6;
  double atol = 1e-9;
};

namespace detail {

inline framekit::Frame ndarray_frame(const framekit::NdArray& a) {
  framekit::Frame f;
  const std::size_t rows = a.shape().empty() ? 0 : a.shape()[0];
  const std::size_t cols = a.ndim() == 2 ? a.cols() : 1;
  for (std::size_t j = 0; j < cols; ++j) {
    std::vector<double> v(rows);
    for (std::size_t i = 0; i < rows; ++i) v[i] = a.get(i * cols + j);
    f.set_column(fmt::format("C{}", j), framekit::Column::from_vector(v));
  }
  return f;
}

inline ::testing::AssertionResult compare(const framekit::Frame& got, const framekit::Frame& want,
                                          const ExportTolerance& tol) {
  if (got.ncols() != want.ncols() || got.nrows() != want.nrows())
    return ::testing::AssertionFailure() << "the runtime gives " << got.nrows() << " x " << got.ncols()
                                         << ", in process " << want.nrows() << " x " << want.ncols();
  for (std::size_t j = 0; j < got.ncols(); ++j) {
    const auto& g = got.columns()[j];
    const auto& w = want.columns()[j];
    const bool text = framekit::is_string(w.stype());
    for (std::size_t i = 0; i < got.nrows(); ++i) {
      const bool gna = g.is_na(i), wna = w.is_na(i);
      bool same = gna == wna;
      if (same && !gna) {
        if (text || framekit::is_string(g.stype())) {
          same = g.get(i).to_string() == w.get(i).to_string();
        } else {
          const double a = g.get(i).as_double(), b = w.get(i).as_double();
          same = a == b || std::abs(a - b) <= tol.atol + tol.rtol * std::abs(b);
        }
      }
      if (!same)
        return ::testing::AssertionFailure()
               << "column " << j << " ('" << got.names()[j] << "'), row " << i << ": the runtime gives "
               << (gna ? "NA" : g.get(i).repr()) << ", in process " << (wna ? "NA" : w.get(i).repr());
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace detail

// The export of `object` run by the runtime on `frame`, against `expected`.
inline ::testing::AssertionResult check_export(const VexoExporter& object, const framekit::Frame& frame,
                                               const framekit::Frame& expected, const ExportTolerance& tol = {}) {
  auto writer = std::make_shared<VexoWriter>();
  std::vector<VexoColumn> cols;
  for (std::size_t j = 0; j < frame.ncols(); ++j)
    cols.emplace_back(frame.names()[j], typemap(frame.columns()[j].stype()));
  const VexoFrame iframe(cols);
  const VexoFrame oframe = object.write_to_vexo(*writer, iframe);
  writer->add_frame(iframe, "input");
  writer->add_frame(oframe, "output");
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("check_export_{:08x}{:08x}", rd(), rd());
  std::filesystem::create_directories(dir);
  struct Cleanup {
    std::filesystem::path p;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  } cleanup{dir};
  try {
    save_pipeline_archive(*writer, dir / "pipeline.vexo");
    const auto p = vexo_runtime::Pipeline::open_file((dir / "pipeline.vexo").string());
    const auto outputs = p.run(vexo_runtime::inputs_from_frame(p, frame, "the frame"));
    return detail::compare(vexo_runtime::outputs_to_frame(p, outputs), expected, tol);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "the export does not run: " << e.what();
  }
}

// The object's own result on `frame`: transform() for a transformer,
// predict() for a model.
template <class T>
  requires(std::is_base_of_v<VexoExporter, T>)
::testing::AssertionResult check_export(const T& object, const framekit::Frame& frame, const ExportTolerance& tol = {}) {
  if constexpr (requires { object.transform(frame); }) {
    return check_export(static_cast<const VexoExporter&>(object), frame, object.transform(frame), tol);
  } else {
    return check_export(static_cast<const VexoExporter&>(object), frame, detail::ndarray_frame(object.predict(frame)),
                        tol);
  }
}

}  // namespace vennelcore::vexo
