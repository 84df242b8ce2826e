#pragma once
// The save strategy of this process's frame and CSV files.

#include "framekit/file/frame_file.h"

namespace vennelcore::storage {

// The strategy ("auto" or "write") that every frame or CSV file this process
// writes is saved with: the one fixed at start-up, "auto" before any. Any
// other value is framekit's ValueError naming it.
framekit::SaveStrategy process_save_strategy();

}  // namespace vennelcore::storage
