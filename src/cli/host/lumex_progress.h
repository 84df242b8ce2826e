#pragma once
// The interpretation's progress for a reader of the console: each step's
// text beside one share of the whole run that never falls, a step's counts
// at most once every few seconds, and no line that says nothing new. The
// engine's and the backend's work before the interpretation job ("qiro"
// maps) fill the first half, the job itself ("lumex" maps) the second; the
// engine's "update" messages are shown at the share reached.
#include <chrono>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"

namespace vennel::host {

class LumexProgressLines {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LumexProgressLines(Clock::duration every = std::chrono::seconds(5)) : every_(every) {}
  // The line to show for one progress map of the run, or none: a map of
  // another kind, an empty text or the one shown last, or new counts of the
  // step shown less than `every` ago.
  std::optional<std::string> line(const vennelcore::Value& progress, Clock::time_point now);
  // The map as standard output shows it, after `line` has seen it: the
  // fraction of a "qiro" or "lumex" map replaced by the share of the whole
  // run, so that the fractions printed never fall either (each job starts
  // its own scale again). Other maps unchanged.
  vennelcore::Value as_shown(const vennelcore::Value& progress) const;

 private:
  Clock::duration every_;
  double shown_ = 0.0;
  bool job_seen_ = false;
  std::string last_text_;
  std::string last_step_;
  std::optional<Clock::time_point> last_at_;
};

}  // namespace vennel::host
