/*
 * Stores a data set as a frame file in the given directory and logs its path; the message follows
 * the write, so a write that throws is not logged as a kept copy.
 */
#include "vennelcore/experiment/outputs/input_copy.h"

#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::experiment {

void keep_input_copy(const std::string& tmp_dir, const framekit::Frame& data, std::string_view name,
                     const logging::LoggerArg& logger) {
  const std::string path = files::in_dir(tmp_dir, name);
  storage::write_dataframe(data, path);
  logging::loggerdebug(logger, core::pyformat(kKeptInputCopy, Value(path)));
}

}  // namespace vennelcore::experiment
