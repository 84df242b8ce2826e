#pragma once
// Joining the per-chunk parts of a CSV read into the frame's columns
// (internal to the CSV reader).
#include <memory>
#include <string>
#include <vector>

#include "framekit/base/buffer.h"
#include "framekit/csv/csv_chunk.h"
#include "framekit/frame/frame.h"

namespace framekit::csv {

// Final column buffers that the chunks were parsed into: chunk k owns rows
// [slot0[k], slot0[k + 1]) of each.
struct DirectPlan {
    std::vector<Sink> sinks;                    // per output column; part: no buffer
    std::vector<std::shared_ptr<Buffer>> bufs;  // per output column
    std::vector<size_t> slot0;                  // per chunk, and the total
    // Per output column, the buffer whose regions took the chunks' text
    // (null: none), and where chunk k's region starts in it (and the end).
    std::vector<std::shared_ptr<Buffer>> text_bufs;
    std::vector<std::vector<size_t>> text_at;
};

// Final types per column: the widest over the chunks (only missing values:
// bool8; integers: int32 when every value fits, else int64; reals: float64;
// text: str32, or str64 beyond 2 GiB of text). A column that every chunk
// wrote into its final buffer, with no rows missing between the slots, is
// that buffer; the others are copied together from the parts and the final
// buffers' slots, in parallel. A text column whose chunks wrote into regions
// of one buffer is closed up in that buffer, chunk after chunk. Every chunk must hold the same columns in
// types that widen to the final ones without the original text (chunks that
// would need text again have been parsed again by the caller). The copies
// run on at most max_threads threads (0: framekit's setting).
Frame assemble_frame(std::vector<ChunkResult>& chunks, const std::vector<std::string>& names,
                     const DirectPlan* plan = nullptr, size_t max_threads = 0);

}  // namespace framekit::csv
