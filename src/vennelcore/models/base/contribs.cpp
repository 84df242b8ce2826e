/*
 * Realigns contribution matrices from the fitted feature order to the expected one, and separately
 * replaces non-finite numbers in a matrix. The realignment checks the matrix shape and both name
 * lists first, then copies column by column into a zeroed result.
 */
#include "vennelcore/models/base/contribs.h"

#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/messages.h"

namespace vennelcore::models {

namespace {

Value names_value(const std::vector<std::string>& names) {
  Value::List out;
  for (const std::string& n : names) out.emplace_back(n);
  return Value::list(std::move(out));
}

// A set drops repeats, so a smaller size means a duplicate name.
bool unique(const std::vector<std::string>& names) {
  return std::set<std::string>(names.begin(), names.end()).size() == names.size();
}

}  // namespace

framekit::NdArray fixup_pred_contribs(const std::vector<std::string>& expected, std::int64_t num_classes,
                                      const std::vector<std::string>& fitted, bool binary,
                                      const framekit::NdArray& contribs) {
  // This return precedes the checks, so with equal lists the matrix shape is not examined.
  if (expected == fitted) return contribs;
  // A two-class model without the binary flag still has two blocks.
  const std::size_t blocks = (num_classes == 2 && binary) ? 1 : static_cast<std::size_t>(num_classes);
  // Has to come before the division and remainder below, which zero classes would make undefined.
  VZ_ASSERT(blocks > 0, "");
  const std::size_t rows = contribs.rows();
  const std::size_t width = contribs.cols() / blocks;
  if (contribs.cols() % blocks != 0)
    throw ValueError(pyformat(messages::kContribReshape, Value(static_cast<std::int64_t>(contribs.size())),
                              Value(static_cast<std::int64_t>(rows)),
                              Value(static_cast<std::int64_t>(blocks)),
                              Value(static_cast<std::int64_t>(width))));
  // A repeated name would make the name-to-column mapping ambiguous, since the map below keeps
  // only the first position.
  VZ_ASSERT(unique(expected), pyformat(messages::kNonUniqueNeeded, names_value(expected)));
  VZ_ASSERT(unique(fitted), pyformat(messages::kNonUniqueHaves, names_value(fitted)));
  VZ_ASSERT(width == fitted.size() + 1,
            pyformat(messages::kContribWidth, Value(static_cast<std::int64_t>(width)),
                     Value(static_cast<std::int64_t>(fitted.size() + 1))));
  std::unordered_map<std::string, std::size_t> fitted_pos;
  for (std::size_t i = 0; i < fitted.size(); ++i) fitted_pos.emplace(fitted[i], i);

  const std::size_t out_width = expected.size() + 1;
  // Starting from zeros is what gives expected names without a fitted column their zero
  // contribution.
  framekit::NdArray out = framekit::NdArray::zeros(framekit::DType::float64, {rows, blocks * out_width});
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t b = 0; b < blocks; ++b) {
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto it = fitted_pos.find(expected[i]);
        if (it == fitted_pos.end()) continue;
        // With expected b, c and fitted a, b, both widths are 3. In block 1, b goes to column 3
        // from column 4, c leaves column 4 at zero, and the bias goes to column 5 from column 5.
        out.set<double>(r, b * out_width + i, contribs.get(r, b * width + it->second));
      }
      out.set<double>(r, b * out_width + expected.size(), contribs.get(r, b * width + fitted.size()));
    }
  }
  return out;
}

framekit::NdArray naninf_to_num(const framekit::NdArray& X) {
  framekit::NdArray out = X.astype(X.dtype());
  if (X.dtype() == framekit::DType::float64) {
    // The negative limit is lowest(), because min() of a floating type is its smallest positive
    // normal value.
    for (double& v : out.mutable_values<double>()) {
      if (std::isnan(v))
        v = 0;
      else if (std::isinf(v))
        v = v > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
    }
  } else if (X.dtype() == framekit::DType::float32) {
    // Uses the limits of float, as those of double do not fit the element type.
    for (float& v : out.mutable_values<float>()) {
      if (std::isnan(v))
        v = 0;
      else if (std::isinf(v))
        v = v > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    }
  }
  return out;
}

}  // namespace vennelcore::models
