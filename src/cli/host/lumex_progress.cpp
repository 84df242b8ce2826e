#include "cli/host/lumex_progress.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vennelcore/core/pytext.h"

namespace vennel::host {

namespace {

using vennelcore::Value;

const Value* entry(const Value& map, const char* key) {
  if (!map.is_dict()) return nullptr;
  const Value* v = map.as_dict().find(Value(key));
  return v && !v->is_null() ? v : nullptr;
}

}  // namespace

vennelcore::Value LumexProgressLines::as_shown(const Value& progress) const {
  const Value* type = entry(progress, "type");
  if (!type || !type->is_string() || (type->as_string() != "qiro" && type->as_string() != "lumex"))
    return progress;
  const Value* data = entry(progress, "data");
  const Value* fraction = data ? entry(*data, "progress") : nullptr;
  if (!fraction || !fraction->is_number()) return progress;
  Value shown = progress.deep_copy();
  Value new_data = data->deep_copy();
  new_data.set(Value("progress"), Value(shown_));
  shown.set(Value("data"), std::move(new_data));
  return shown;
}

std::optional<std::string> LumexProgressLines::line(const Value& progress, Clock::time_point now) {
  const Value* type = entry(progress, "type");
  if (!type || !type->is_string()) return std::nullopt;
  const Value* msg = nullptr;
  if (type->as_string() == "update") {
    // The engine's own steps ("Writing out FrameKit files ...") at the share reached.
    msg = entry(progress, "message");
  } else {
    const bool job = type->as_string() == "lumex";
    const Value* data = entry(progress, "data");
    if ((!job && type->as_string() != "qiro") || !data) return std::nullopt;
    const Value* fraction = entry(*data, "progress");
    if (!fraction || !fraction->is_number()) return std::nullopt;
    msg = entry(*data, "msg");
    job_seen_ = job_seen_ || job;
    // Work reported after the job started belongs to its end, not to the first half again.
    const double part = std::clamp(fraction->as_double(), 0.0, 1.0);
    const double whole = job ? 0.5 + 0.5 * part : job_seen_ ? shown_ : 0.5 * part;
    if (!std::isnan(whole)) shown_ = std::max(shown_, whole);
  }
  if (!msg) return std::nullopt;
  const std::string text = msg->is_string() ? msg->as_string() : vennelcore::core::py_str(*msg);
  if (text.empty() || text == last_text_) return std::nullopt;
  // A step's counts follow its name and a colon: new counts of the same
  // step wait for their turn, a new step is shown at once.
  const std::string step = text.substr(0, text.find(':'));
  if (step == last_step_ && last_at_ && now - *last_at_ < every_) return std::nullopt;
  last_text_ = text;
  last_step_ = step;
  last_at_ = now;
  return fmt::format("[{:3.0f}%] {}", std::floor(shown_ * 100.0), text);
}

}  // namespace vennel::host
