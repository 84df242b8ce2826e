/*
 * Builds the context record, reads its fields by name and converts it to and from a dict value.
 * Two fields are held as optional text and checked on the way in, while the two temporary
 * directories stay as whatever value was given and become text only on request. A new record takes
 * the pid of the calling process, a restored one keeps the saved pid. The field names are spelled
 * out separately in `has_field`, `get`, `to_value` and `from_value`, so a change to one must be
 * made in the others.
 */
#include "vennelcore/system/runtime_context.h"

#include <unistd.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::system {

namespace {

// Null becomes nullopt, while an empty string stays a text; `opt_value` is the inverse.
std::optional<std::string> text_or_none(const Value& v, std::string_view name) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) {
    throw TypeError(std::string(name) + " must be a str or None, not " + v.type_name());
  }
  return v.as_string();
}

Value opt_value(const std::optional<std::string>& s) {
  return s ? Value(*s) : Value();
}

}  // namespace

RundriverRuntimeContext::RundriverRuntimeContext(const Value& working_dir_arg, const Value& experiment_id_arg,
                                                 Value tmp_dir_arg, Value experiment_tmp_dir_arg) {
  // Both checks run into locals first, so a TypeError comes before any member is assigned. When
  // both arguments are wrong, `working_dir` is the one named.
  std::optional<std::string> wd = text_or_none(working_dir_arg, "working_dir");
  std::optional<std::string> eid = text_or_none(experiment_id_arg, "experiment_id");
  experiment_id = std::move(eid);
  experiment_tmp_dir = std::move(experiment_tmp_dir_arg);
  working_dir = std::move(wd);
  tmp_dir = std::move(tmp_dir_arg);
  pid = ::getpid();
}

std::shared_ptr<RundriverRuntimeContext> RundriverRuntimeContext::make(
    std::optional<std::string> working_dir, std::optional<std::string> experiment_id,
    std::optional<std::string> tmp_dir, std::optional<std::string> experiment_tmp_dir) {
  // Goes through the public constructor, so the record gets this process's pid; an omitted text
  // becomes a null value.
  return std::make_shared<RundriverRuntimeContext>(opt_value(working_dir), opt_value(experiment_id),
                                                   opt_value(tmp_dir), opt_value(experiment_tmp_dir));
}

bool RundriverRuntimeContext::has_field(std::string_view name) {
  return name == "experiment_id" || name == "experiment_tmp_dir" || name == "working_dir" ||
         name == "tmp_dir" || name == "pid" || name == "logger";
}

Value RundriverRuntimeContext::get(std::string_view name) const {
  if (name == "experiment_id") return opt_value(experiment_id);
  if (name == "experiment_tmp_dir") return experiment_tmp_dir;
  if (name == "working_dir") return opt_value(working_dir);
  if (name == "tmp_dir") return tmp_dir;
  if (name == "pid") return Value(static_cast<std::int64_t>(pid));
  // Null whatever the `logger` pointer holds, in line with `to_value`.
  if (name == "logger") return Value();
  throw KeyError(std::string(name));
}

Value RundriverRuntimeContext::to_value() const {
  return Value::dict({{"experiment_id", opt_value(experiment_id)},
                      {"experiment_tmp_dir", experiment_tmp_dir},
                      {"working_dir", opt_value(working_dir)},
                      {"tmp_dir", tmp_dir},
                      {"pid", Value(static_cast<std::int64_t>(pid))},
                      {"logger", Value()}});
}

RundriverRuntimeContext RundriverRuntimeContext::from_value(const Value& saved) {
  // The private default constructor leaves pid at 0 and does not ask for the current one, so the
  // saved pid is what the record ends up with.
  RundriverRuntimeContext c;
  c.experiment_id = text_or_none(saved.get(Value("experiment_id")), "experiment_id");
  c.experiment_tmp_dir = saved.get(Value("experiment_tmp_dir"));
  c.working_dir = text_or_none(saved.get(Value("working_dir")), "working_dir");
  c.tmp_dir = saved.get(Value("tmp_dir"));
  c.pid = static_cast<pid_t>(saved.get(Value("pid")).as_int());
  return c;
}

// Null and an empty text both give "" here, which is why `save` writes a separate flag for null. A
// value that is not a string is saved as its `py_str` text and comes back from `load` as a string.
std::string RundriverRuntimeContext::tmp_dir_text() const {
  return tmp_dir.is_null() ? "" : core::py_str(tmp_dir);
}
std::string RundriverRuntimeContext::experiment_tmp_dir_text() const {
  return experiment_tmp_dir.is_null() ? "" : core::py_str(experiment_tmp_dir);
}

}  // namespace vennelcore::system
