#pragma once
// The three containers of an object file: the envelope as it is (plain), one
// bzip2 stream, or one gzip member. Readers tell them apart by their first
// bytes, so a file loads whichever container the writer ended up using.

#include <string>
#include <string_view>

namespace vennelcore::storage {

enum class Container { plain, bzip2, gzip };

std::string_view container_name(Container c);  // "plain", "bzip2", "gzip"

// The container the leading bytes announce (plain for anything else).
Container detect_container(std::string_view head);
// True when `data` is a non-empty proper prefix of a gzip or bzip2 signature:
// a compressed file whose writer has not got past its first bytes.
bool is_partial_container_signature(std::string_view data);

// Compresses at `level` (gzip: 0-9; bzip2: 1-9). A level the compressor
// refuses is a ValueError, so that a writer can fall back to another
// container.
std::string compress_bytes(Container c, std::string_view data, int level);

// Decompresses one stream. A stream that ends early is an EOFError (its
// writer may still be at work); damaged data is a ValueError. `what` names
// the source in messages.
std::string decompress_bytes(Container c, std::string_view data, std::string_view what);

}  // namespace vennelcore::storage
