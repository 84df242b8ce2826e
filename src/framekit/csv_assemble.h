#pragma once
// Joining the per-chunk parts of a CSV read into the frame's columns
// (internal to the CSV reader).
#include <string>
#include <vector>

#include "framekit/csv_chunk.h"
#include "framekit/frame.h"

namespace framekit::csv {

// Final types per column: the widest over the chunks (only missing values:
// bool8; integers: int32 when every value fits, else int64; reals: float64;
// text: str32, or str64 beyond 2 GiB of text). Parts are copied into the
// column buffers in parallel. Every chunk must hold the same columns in
// types that widen to the final ones without the original text (chunks that
// would need text again have been parsed again by the caller).
Frame assemble_frame(std::vector<ChunkResult>& chunks, const std::vector<std::string>& names);

}  // namespace framekit::csv
