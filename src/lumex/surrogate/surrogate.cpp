#include "lumex/surrogate/surrogate.h"

#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "lumex/messages.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace lumex::surrogate {

namespace fs = std::filesystem;
using vennelcore::ValueError;

namespace {

// A variance that rounds to 0.0 at 10 decimal places, its exact value
// rounded: below 0.5e-10, which no double equals (the double nearest 5e-11
// lies above it and rounds up). NaN never does.
bool rounds_to_zero(double v) {
  return std::fabs(v) < 5e-11;
}

}  // namespace

bool is_text_type(const std::string& type) {
  return type == "ltype.str" || type == "ltype.obj";
}

const std::vector<std::string>& SurrogateModel::common_parameters() {
  static const std::vector<std::string> names = {"fold_column", "ignored_columns", "response_column",
                                                 "weights_column", "seed"};
  return names;
}

SurrogateModel::SurrogateModel(const Kwargs& kwargs) : Explainer("Surrogate Explainer", "surrogate") {
  set_params(common_parameters(), kwargs);
}

void SurrogateModel::set_param(const std::string& name, const Value& value) {
  const auto& names = common_parameters();
  if (std::find(names.begin(), names.end(), name) != names.end()) {
    parms_.set(Value(name), value);
    return;
  }
  Explainer::set_param(name, value);
}

void SurrogateModel::fit(const std::shared_ptr<InterpretableModel>& model, const Kwargs& overrides) {
  if (!model) throw vennelcore::TypeError("Argument `model` should be an InterpretableModel, got None");
  Value work = parms_.deep_copy();
  for (const auto& [name, value] : overrides) work.set(Value(name), value);
  _validate(*model, work);
  _fit_impl(model, work);
}

void SurrogateModel::_validate(const InterpretableModel& model, const Value& parms) {
  const Value response = parms.get(Value("response_column"), Value());
  // A response that tests false is none: the column index 0 cannot be a response.
  if (!response.truthy()) throw ValueError(std::string(messages::kResponseRequired));
  // Only the singular key names weights here; `weights_column` goes to the subclass unchecked.
  const Value weights = parms.get(Value("weight_column"), Value());
  const bool weights_present = weights.truthy();
  if (weights_present && is_text_type(model.col_type(weights))) throw ValueError(std::string(messages::kWeightType));
  const auto columns = model.columns();
  const auto total = static_cast<std::int64_t>(columns.size());
  if (response.is_int() && response.as_int() >= total) {
    throw ValueError(fmt::format(fmt::runtime(messages::kColumnIndex), response.as_int(), total));
  }
  if (response.is_string() && std::find(columns.begin(), columns.end(), response.as_string()) == columns.end()) {
    throw ValueError(fmt::format(fmt::runtime(messages::kColumnMissing), response.as_string()));
  }
  if (!is_text_type(model.col_type(response))) {
    const double v = model.col_variance(response);
    if (rounds_to_zero(v)) {
      throw ValueError(fmt::format(fmt::runtime(messages::kConstantPrediction), vennelcore::core::py_float_repr(v)));
    }
  }
  if (weights_present) {
    // The data set's own look-up with the weight column as its key: a table
    // in memory finds its columns by label only (an integer key names no
    // column there), a backend frame takes an integer as a position.
    const bool in_memory = std::holds_alternative<framekit::Frame>(model.data_as_model);
    const auto positive = [weights, in_memory](const framekit::Frame& table) {
      if (!weights.is_string() && in_memory) throw vennelcore::KeyError::with_key_repr(vennelcore::core::py_repr(weights));
      const auto& c = weights.is_string() ? table.column(weights.as_string()) : table.column(weights.as_int());
      std::vector<bool> keep(table.nrows());
      for (std::size_t i = 0; i < table.nrows(); ++i) keep[i] = !c.is_na(i) && c.get(i).as_double() > 0;
      return keep;
    };
    if (rounds_to_zero(model.col_variance(response, positive))) throw ValueError(std::string(messages::kConstantTarget));
  }
  _validate_impl(model, parms);
}

std::shared_ptr<SurrogateModel> SurrogateModel::load_checked(const std::string& work_dir, const std::string& name,
                                                             const std::string& type, const std::string& class_name) {
  const std::string path = (fs::path(work_dir) / name / type / (type + ".pickle")).string();
  if (!fs::is_regular_file(path)) {
    throw vennelcore::FileNotFoundError(fmt::format(fmt::runtime(messages::kSurrogateMissing), path));
  }
  const auto env = vennelcore::storage::load_envelope(path);
  // Only the class asked for is built from the file.
  if (env.type_name != class_name) {
    throw vennelcore::TypeError(fmt::format(fmt::runtime(messages::kSurrogateType), path, env.type_name, class_name));
  }
  auto obj = vennelcore::storage::loads_envelope<std::shared_ptr<SurrogateModel>>(env, path);
  obj->load_internal(work_dir);
  return obj;
}

}  // namespace lumex::surrogate
