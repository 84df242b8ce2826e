#pragma once
// Reading memory-mapped frame files without dying of SIGBUS. A file that is
// cut short after it was mapped (another program rewriting it in place)
// makes any access to the lost pages raise SIGBUS; the guarded copy turns
// that into a false return that the reader reports as an error. Internal to
// the frame_file_* sources.
#include <cstddef>

namespace framekit::frame_file_detail {

// Copies [src, src + size) into dst. False when a page of the source could
// not be read; dst then holds part of the data. Installs, once per process,
// a SIGBUS handler that passes every fault outside such a copy on to the
// handler that was there before (or to the default action).
bool copy_from_mapping(std::byte* dst, const std::byte* src, size_t size);

}  // namespace framekit::frame_file_detail
