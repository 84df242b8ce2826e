#pragma once
// The two long-lived scorer programs of an interpretation's on-demand
// environment, as Python text: "lumex_shapley_ondemand.py" (Shapley
// contributions and predictions of the experiment's scoring package) and
// "lumex_klime_ondemand.py" (K-LIME reason codes of the interpretation's
// package, with the experiment's prediction). Both read one request per
// line on standard input and answer each with one line of text and an
// empty line; they load their packages once, at start.
//
// A "predict" answer of the Shapley program is the second class's value for
// two target labels and the label of the largest value for more; a scorer
// that has no target labels (a regression) answers its value, a list of
// one value as that value, rather than the error of asking a missing label
// list for its length.
//
// A request's record is read with its values as the JSON holds them: a text
// stays a text ("007", "1e5", "2020-01-01" are not made numbers or times),
// so the row scored is the row sent.
//
// Only module keys are put into the text, and only keys that can name a
// Python module: check_module_key refuses anything but A-Z, a-z, 0-9 and _.
#include <string>
#include <string_view>

namespace vennelcore::interpretation {

// ValueError naming `what` and the key unless it is 1 or more of
// [A-Za-z0-9_].
void check_module_key(std::string_view what, const std::string& key);

std::string shapley_script_text(const std::string& vaz_key);
std::string klime_script_text(const std::string& vaz_key, const std::string& lumex_key, bool standalone_mode);

}  // namespace vennelcore::interpretation
