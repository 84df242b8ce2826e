// The global Shapley importance file against pandas 1.5.3
// (tests/tools/interpretation/make_shapley_importance.py).
#include <cmath>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "framekit/csv/csv_reader.h"
#include "test_paths.h"
#include "vennelcore/interpretation/shapley.h"

namespace vennelcore::interpretation {
namespace {

TEST(ShapleyImportance, IsByteForByteWhatTheDataFrameLibraryWrites) {
  const std::string dir = std::string(VENNEL_TEST_DATA_DIR) + "/interpretation/";
  const framekit::Frame df = framekit::read_csv(dir + "shapley_contribs.csv");
  framekit::NdArray C = framekit::NdArray::zeros(framekit::DType::float64, {df.nrows(), df.ncols()});
  for (std::size_t j = 0; j < df.ncols(); ++j) {
    const auto& col = df.column(static_cast<int64_t>(j));
    for (std::size_t i = 0; i < df.nrows(); ++i) C.set<double>(i, j, col.is_na(i) ? std::nan("") : col.get(i).as_double());
  }
  std::ifstream in(dir + "shapley_globalvarimp.json");
  const std::string golden(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(global_importance(C, 0, df.names()), golden);
}

}  // namespace
}  // namespace vennelcore::interpretation
