#pragma once
// The linear booster's text dump, read one way for every reader (the fit's
// non-finite check, the importance, the coefficients): a bias section of K
// lines (K output groups), the line "weight:", then F x K weight lines,
// feature-major. The weight list is the absolute value of each weight
// rounded to six decimals, in dump order, biases left out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::models {

class XgbBooster;

struct LinearDump {
  // The output groups K (the lines between the header and "weight:").
  std::size_t n_models = 0;
  // |weight| rounded to six decimals, F x K values in dump order; a weight
  // line that reads nan stays NaN, an infinity becomes +inf.
  std::vector<double> weights;
};

// ValueError naming a weight line that is not a number. A dump without a
// weight section gives no weights and no error.
LinearDump read_linear_dump(std::string_view dump);

// The weight list of the booster's first text dump.
std::vector<double> booster_weights(const XgbBooster& booster);

// True when a whole line of the dump reads nan, -nan, inf or -inf.
bool dump_has_nonfinite(std::string_view dump);

// The worker's job behind the coefficients: the model bytes stored at
// `model_path` (an object file holding the bytes) become the weight list,
// stored at `weight_dest`. Neither file is removed here.
void subprocess_booster_weights(const std::string& model_path, const std::string& weight_dest);

}  // namespace vennelcore::models
