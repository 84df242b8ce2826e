/*
 * Reads the weights of a linear XGBoost booster out of its text dump. booster_weights fetches the
 * dump and read_linear_dump parses it; subprocess_booster_weights does the same between two files,
 * from stored model bytes to a stored list.
 */
#include "vennelcore/models/glm/booster_weights.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/glm/messages.h"
#include "vennelcore/models/xgboost/booster.h"
#include "vennelcore/models/xgboost/library_model.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace {

// Text ending in a line feed yields a final empty piece, and empty text yields one empty piece, so
// the result is never empty.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Python's float() of one line: surrounding blanks allowed, nothing else.
double parse_line(std::string_view line) {
  // strtod needs a terminated string, which a view into the dump is not.
  const std::string s(line);
  const char* begin = s.c_str();
  char* end = nullptr;
  const double d = std::strtod(begin, &end);
  while (end && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
  if (end == begin || !end || *end != '\0')
    throw ValueError(pyformat(glm_messages::kBadWeightLine, Value(s)));
  return d;
}

}  // namespace

LinearDump read_linear_dump(std::string_view dump) {
  LinearDump out;
  const std::size_t head_end = dump.find("\nweight:");
  const std::vector<std::string_view> head = split_lines(dump.substr(0, head_end));
  // For "bias:\n0.5\nweight:\n0.1\n-0.2\n" the head has two lines, so n_models is 1 and the
  // weights start at line index 1 + 2 = 3. Without a weight section the whole text is head and no
  // weight is read.
  out.n_models = head.size() - 1;
  const std::vector<std::string_view> lines = split_lines(dump);
  // The last piece is the empty text after the final line feed.
  for (std::size_t i = out.n_models + 2; i + 1 < lines.size(); ++i) {
    const double w = parse_line(lines[i]);
    // Six decimals as the text "{:.6f}" gives them, read back.
    const double rounded = std::isfinite(w) ? std::strtod(fmt::format("{:.6f}", w).c_str(), nullptr) : w;
    // Only the magnitude is kept: -0.12345678 is stored as 0.123457, and minus infinity as
    // infinity.
    out.weights.push_back(std::fabs(rounded));
  }
  return out;
}

std::vector<double> booster_weights(const XgbBooster& booster) {
  const std::vector<std::string> dumps = booster.get_dump();
  // Only the first dump is read. An empty list is parsed as empty text and gives no weights.
  return read_linear_dump(dumps.empty() ? std::string_view() : std::string_view(dumps.front())).weights;
}

bool dump_has_nonfinite(std::string_view dump) {
  // The line feeds on both sides make a word match only as a whole line, not inside a longer one.
  for (const std::string_view word : {"\nnan\n", "\n-nan\n", "\ninf\n", "\n-inf\n"})
    if (dump.find(word) != std::string_view::npos) return true;
  return false;
}

void subprocess_booster_weights(const std::string& model_path, const std::string& weight_dest) {
  // The model file must hold the booster's bytes as a single stored value.
  const Value stored = storage::load_obj<Value>(model_path);
  const auto lib = XgbLibraryModel::from_bytes(stored.as_bytes());
  Value::List out;
  for (const double w : booster_weights(lib->estimator().get_booster())) out.emplace_back(w);
  storage::save_obj(Value::list(std::move(out)), weight_dest);
}

}  // namespace vennelcore::models
