#pragma once
// Who is shown an experiment's preview as soon as it is made, beside its file
// and its log line: the program driving the run, for its console. The
// preview never travels through the task handle; with no listener set it
// reaches only the file and the log. A listener that fails never fails the
// experiment (the driver logs it).

#include <functional>
#include <string>
#include <vector>

namespace vennelcore::experiment {

// The preview's lines as "preview.txt" holds them, one element a line.
using PreviewListener = std::function<void(const std::vector<std::string>& lines)>;

void set_preview_listener(PreviewListener listener);
const PreviewListener& preview_listener();

}  // namespace vennelcore::experiment
