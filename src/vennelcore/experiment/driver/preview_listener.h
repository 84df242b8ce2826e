#pragma once
// Who is shown an experiment's preview as soon as it is made, beside its file
// and its log line: the program driving the run, for its console. The
// preview never travels through the task handle; with no listener set it
// reaches only the file and the log. A listener that fails never fails the
// experiment (the driver logs it).

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vennelcore::experiment {

// The preview's lines as "preview.txt" holds them, one element a line, and
// the runtime model's estimate of the run in seconds, before the preview's
// text rounds it (none when the preview made no estimate).
using PreviewListener =
    std::function<void(const std::vector<std::string>& lines, std::optional<double> estimated_seconds)>;

void set_preview_listener(PreviewListener listener);
const PreviewListener& preview_listener();

}  // namespace vennelcore::experiment
