/*
 * Compares leading bytes with the header magic; fewer than eight never match.
 */
#include "framekit/file/frame_file_sniff.h"

#include "framekit/file/frame_file_layout.h"

namespace framekit {

bool starts_like_frame_file(std::string_view head) {
    return head.starts_with(frame_file_detail::kHeaderMagic);
}

}  // namespace framekit
