#pragma once
// The wall-clock timer of one named phase of an experiment, with the models
// the phase trained against those it was expected to train.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::experiment {

class Timer {
 public:
  explicit Timer(std::string name) : _name(std::move(name)) {}
  void start(std::int64_t expected_models = 0);
  void stop(std::int64_t models = 0);
  std::optional<double> length() const;
  // None until started, stopped and given a model count.
  std::optional<std::pair<std::string, std::string>> get();
  // An empty map until complete, else (name, {"length", "models", "expected_models"}).
  std::optional<std::pair<std::string, ValueMap>> get_dict();

  const std::string& name() const { return _name; }
  std::optional<std::int64_t> _expected_models;

 private:
  std::string _name;
  std::optional<double> _start, _stop;
  std::optional<std::int64_t> _models;
};

inline constexpr std::string_view python_timer_key = "Python scorer building";
inline constexpr std::string_view vexo_timer_key = "Vexo scorer building";
// The label of the summary's one timing line for the two scorer builds.
inline constexpr std::string_view python_vexo_timer_key = "Python / VEXO scorer building";

// The driver's six timers, in their order.
using Timers = std::vector<Timer>;
Timers make_phase_timers();
Timer& timer_of(Timers& timers, std::string_view name);

}  // namespace vennelcore::experiment
