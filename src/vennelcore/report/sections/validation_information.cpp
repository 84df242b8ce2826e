/*
 * Works out from the run arguments how many validation datasets an experiment had and, for
 * repeated folds with a single model kept, draws the scheme. The constructor does all the work, so
 * a built object is complete and its image file, if there is one, is already written. The getter
 * table at the end exposes the fields by name.
 */
#include "vennelcore/report/sections/validation_information.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/plot/run_figures.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

namespace {

// A missing key, a null and arguments that are no map look the same to the callers. The result
// refers into args or to the shared null, so it must not outlive args.
const Value& arg(const Value& args, std::string_view key) {
  static const Value none;
  if (!args.is_dict()) return none;
  const Value* v = args.find(Value(key));
  return v ? *v : none;
}

[[noreturn]] void unsupported(std::string_view op, const Value& a, const Value& b) {
  throw TypeError("unsupported operand type(s) for " + std::string(op) + ": '" + a.type_name() + "' and '" +
                  b.type_name() + "'");
}

}  // namespace

ValidationInformation::ValidationInformation(Value internal_args, std::string images_dir)
    : _internal_args(std::move(internal_args)), _images_dir(std::move(images_dir)) {
  set_validation_schema_plot();
  set_num_validation_datasets();
}

void ValidationInformation::set_validation_schema_plot() {
  if (!arg(_internal_args, "time_column").is_null()) return;
  if (!arg(_internal_args, "valid_data").is_null()) return;
  const Value& first = arg(_internal_args, "only_first_fold_model");
  if (!first.is_number() || first.as_double() != 1.0) return;
  const Value& reps = arg(_internal_args, "fold_reps");
  // Checked only after the earlier conditions hold, so a bad "fold_reps" raises no error here for
  // a run that gets no picture anyway.
  if (!reps.is_number())
    throw TypeError("'>' not supported between instances of '" + reps.type_name() + "' and 'int'");
  // Written as a negated comparison so that NaN also ends here, without a drawing.
  if (!(reps.as_double() > 1)) return;
  const Value& folds = arg(_internal_args, "num_folds");
  // The drawing works out (num_folds - 1) / num_folds: no number is the
  // subtraction's TypeError, 0 the drawing's own ZeroDivisionError.
  if (!folds.is_number()) unsupported("-", folds, Value(1));
  const std::string name(msg::kValidationSchemaName);
  const std::string file = name + ".png";
  plot_validation_schema(folds.as_double(), reps.as_int(), storage::join_path(_images_dir, file));
  _plots.set(Value(name), Value::dict({{Value("desc"), Value(msg::kValidationSchemaDesc)},
                                       {Value("filename"), Value(name)},
                                       {Value("relative_path"), Value("images/" + file)}}));
}

void ValidationInformation::set_num_validation_datasets() {
  if (!arg(_internal_args, "valid_data").is_null()) {
    _num_validation_datasets = Value(1);
    return;
  }
  const Value& reps = arg(_internal_args, "fold_reps");
  // One fold model per repetition means one dataset per repetition: with 5 folds and 2 repetitions
  // the count is 2 here, and 5 * 2 = 10 below. The value is stored as it came, with no check that
  // it is a number.
  if (arg(_internal_args, "only_first_fold_model").truthy()) {
    _num_validation_datasets = reps;
    return;
  }
  const Value& folds = arg(_internal_args, "num_folds");
  if (!folds.is_number() || !reps.is_number()) unsupported("*", folds, reps);
  // Two whole numbers keep the count an integer; one real factor makes it a real number.
  if (folds.is_integral() && reps.is_integral())
    _num_validation_datasets = Value(folds.as_int() * reps.as_int());
  else
    _num_validation_datasets = Value(folds.as_double() * reps.as_double());
}

namespace {

using V = ValidationInformation;
constexpr Getter<V> kValidationGetters[] = {
    {.name = "_internal_args", .get = [](const V& v) { return v._internal_args; }},
    {.name = "_images_dir", .get = [](const V& v) { return Value(v._images_dir); }},
    {.name = "_plots", .get = [](const V& v) { return v._plots; }},
    {.name = "_num_validation_datasets", .get = [](const V& v) { return v._num_validation_datasets; }},
};
constexpr std::span<const Method<V>> kValidationMethods{};

}  // namespace

const std::span<const Getter<V>> V::kGetters = kValidationGetters;
const std::span<const Method<V>> V::kMethods = kValidationMethods;

}  // namespace vennelcore::report
