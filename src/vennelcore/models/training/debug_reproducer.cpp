/*
 * Writes the inputs of one XGBoost fit or prediction to an object file for replay and deletes that
 * file again once it is no longer wanted. pickle_model asks reproducers_on first, turns frames and
 * arrays into plain lists through the two value helpers, saves them and returns the path. The
 * caller keeps that path and hands it to remove_path_pickle after the call has succeeded. Both
 * ends read the live configuration, so the debug level at removal time decides whether the file
 * stays.
 */
#include "vennelcore/models/training/debug_reproducer.h"

#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/training/messages.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = training_messages;

// No array gives a null value, while an array of size zero gives an empty list, so a replay can
// tell the two apart.
Value reproducer_array_value(const std::optional<fk::NdArray>& a) {
  if (!a) return Value();
  Value::List data;
  for (std::size_t i = 0; i < a->size(); ++i) data.emplace_back(a->get(i));
  return Value::list(std::move(data));
}

Value reproducer_frame_value(const fk::Frame* X) {
  if (!X) return Value();
  ValueMap cols;
  for (std::size_t j = 0; j < X->ncols(); ++j) {
    Value::List cells;
    // The missing test comes first because a missing cell can sit in a column of any type and must
    // become null before a typed read. Whatever is neither text nor real is stored as an integer.
    for (const fk::Scalar& s : X->column(static_cast<std::int64_t>(j)).to_scalars()) {
      if (s.is_na())
        cells.emplace_back();
      else if (s.is_str())
        cells.emplace_back(s.as_string());
      else if (s.is_real())
        cells.emplace_back(s.as_double());
      else
        cells.emplace_back(s.as_int());
    }
    cols.set(Value(X->names()[j]), Value::list(std::move(cells)));
  }
  return Value::dict(std::move(cols));
}

bool reproducers_on() {
  const auto& cfg = config::config();
  if (cfg.get_int("debug_tvnmodel_level") >= 2) return true;
  return cfg.get_bool("hard_asserts");
}

std::optional<std::string> pickle_model(const ReproducerInputs& in, ValueMap& kwargs) {
  if (!reproducers_on()) return std::nullopt;
  const Value booster = in.params.get("booster");
  logging::print_debug(pyformat(msg::kPicklingXgboost, booster));
  // Without a directory, the current one.
  const std::filesystem::path dir = in.tmp_dir.value_or(".");
  std::filesystem::create_directories(dir);
  // The fresh uuid keeps the "before" and "after" records of one fit, or those of parallel fits,
  // from overwriting each other in a shared directory.
  const std::string path = (dir / (logging::uuid4_text() + "_" + in.which + "xgbobj.dat")).string();
  logging::print_debug(pyformat(msg::kOutputPickle, path));

  const bool fit_call = in.which == "before" || in.which == "after";
  // What cannot be stored (a task handle, callables) stays out of the record.
  ValueMap saved_kwargs;
  for (const auto& [k, v] : kwargs)
    if (!v.is_object() && !v.is_callable()) saved_kwargs.set(k, v);
  // A fit's "verbose" is true while the record is taken; it gets its value
  // back once the record is written (a failure leaves it true).
  std::optional<Value> verbose;
  if (fit_call) {
    // A missing "verbose" throws here, before a file has been written.
    verbose = kwargs.at("verbose");
    kwargs.set("verbose", true);
  }

  const bool linear = booster == Value("gblinear");
  ValueMap record{{"which", in.which},
                  {"model", in.model_bytes ? Value::bytes(*in.model_bytes) : Value()},
                  {"X", reproducer_frame_value(in.X)},
                  {"y", reproducer_array_value(in.y)},
                  {"sample_weight", in.sample_weight ? reproducer_array_value(in.sample_weight) : in.sample_weight_value},
                  {"kwargs", Value::dict(saved_kwargs)},
                  {"proba", in.proba}};
  // Records of other boosters lack these two keys altogether, so a reader has to test for them.
  if (linear) {
    record.set("params", in.params);
    record.set("scaler", in.scaler);
  }
  storage::save_obj(Value::dict(std::move(record)), path);
  // The record holds the caller's rows: readable by the owner only.
  storage::restrict_to_owner(path);
  const bool known = fit_call || in.which == "predict" || in.which == "predict_nan";
  if (!known) throw ValueError(pyformat(linear ? msg::kNoSuchWhich1 : msg::kNoSuchWhich2, in.which));
  if (verbose) kwargs.set("verbose", *verbose);
  return path;
}

// The comparison is strict where the writing gate uses 2 or more: level 2 writes and removes,
// level 3 writes and keeps, and hard_asserts at level 0 writes and removes. The companion path
// ending in ".py" goes with the record.
void remove_path_pickle(const std::optional<std::string>& path_pickle) {
  if (!path_pickle || config::config().get_int("debug_tvnmodel_level") > 2) return;
  storage::remove(*path_pickle);
  storage::remove(*path_pickle + ".py");
}

}  // namespace vennelcore::models
