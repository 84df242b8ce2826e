/*
 * Times phases by wall clock: start and stop each store a time and a model count, which get turns
 * into a text line and get_dict into a map. Both give none until start and stop have been called.
 * Either may raise the stored expected count, so neither is const.
 */
#include "vennelcore/experiment/driver/phase_timer.h"

#include <chrono>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"

namespace vennelcore::experiment {

namespace {
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

void Timer::start(std::int64_t expected_models) {
  _start = now_seconds();
  _expected_models = expected_models;
}

void Timer::stop(std::int64_t models) {
  _stop = now_seconds();
  _models = models;
}

std::optional<double> Timer::length() const {
  if (!_start || !_stop) return std::nullopt;
  return *_stop - *_start;
}

std::optional<std::pair<std::string, std::string>> Timer::get() {
  const auto len = length();
  if (!_models || !len) return std::nullopt;
  const std::int64_t expected = _expected_models.value_or(0);
  if (expected > 0) {
    // Raising the count drops the "of" part once the plan is met: with 10 expected, 7 gives "7 of
    // 10 models trained", 12 gives "12 models trained".
    if (*_models > expected) _expected_models = *_models;
    const std::string suffix = *_models > 1 ? "s" : "";
    if (*_models < *_expected_models)
      return std::pair{
          _name, core::pyformat("%.2f secs (%d of %d model%s trained)",
                                {Value(*len), Value(*_models), Value(*_expected_models), Value(suffix)})};
    return std::pair{_name, core::pyformat("%.2f secs (%d model%s trained)",
                                           {Value(*len), Value(*_models), Value(suffix)})};
  }
  // With 0 expected, the default of start, the text leaves out the models even if some were
  // trained.
  return std::pair{_name, core::pyformat("%.2f secs", Value(*len))};
}

std::optional<std::pair<std::string, ValueMap>> Timer::get_dict() {
  const auto len = length();
  if (!_models || !len) return std::nullopt;
  // The same raise as in get, so the order of the two calls does not matter; 0 stays 0.
  if (_expected_models.value_or(0) > 0 && *_models > *_expected_models) _expected_models = *_models;
  ValueMap m;
  m["length"] = Value(*len);
  m["models"] = Value(*_models);
  m["expected_models"] = _expected_models ? Value(*_expected_models) : Value();
  return std::pair{_name, std::move(m)};
}

Timers make_phase_timers() {
  Timers t;
  for (std::string_view k :
       {std::string_view("Data preparation"), std::string_view("Model and feature tuning"),
        std::string_view("Feature evolution"), std::string_view("Final pipeline training"), python_timer_key,
        vexo_timer_key})
    t.emplace_back(std::string(k));
  return t;
}

// Needs the exact name; the reference points into the vector, so adding timers can invalidate it.
Timer& timer_of(Timers& timers, std::string_view name) {
  for (auto& t : timers)
    if (t.name() == name) return t;
  throw KeyError(std::string(name));
}

}  // namespace vennelcore::experiment
