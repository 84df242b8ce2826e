#pragma once
// The simple experiment API called the way a worker node calls it: the
// arguments as values, by position (in the call's order) and by name from
// the keyword map of its request. Objects that have no plain value form (a
// task handle, a logger, a frame, a scorer, benchmark settings) travel
// wrapped in `ArgObject`; benchmark settings may also be a dict with
// "num_individuals" and "seed".
//
//   ValueMap kw{{"experiment_id", "exp1"}, {"train_data", "train.csv"},
//               {"target", "y"}, {"classification", true}, {"task", Value()}};
//   RundriverReturn r = do_runpresets_api(Value::List{}, kw);

#include <memory>
#include <string>
#include <utility>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/api/runpresets.h"

namespace vennelcore::experiment {

template <class T>
class ArgObject final : public ValueObject {
 public:
  ArgObject(T value, std::string type) : value_(std::move(value)), type_(std::move(type)) {}
  const T& get() const { return value_; }
  std::string type_name() const override { return type_; }
  std::string repr() const override { return "<" + type_ + " object>"; }

 private:
  T value_;
  std::string type_;
};

template <class T>
Value arg_object(T value, std::string type) {
  return Value(std::make_shared<ArgObject<T>>(std::move(value), std::move(type)));
}

// Binds and checks the arguments before anything runs. TypeError naming the
// function for more than 47 positional arguments, a required one missing, one
// given both ways, or a name the call does not take; TypeError naming the
// argument and both types for a text argument that is neither text nor None.
RunpresetsArgs bind_runpresets_args(const Value::List& args, const ValueMap& kwargs);

RundriverReturn do_runpresets_api(const Value::List& args, const ValueMap& kwargs);

}  // namespace vennelcore::experiment
