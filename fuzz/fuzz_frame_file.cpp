// A fuzzed file opened as a binary frame file: schema, open, every cell of
// every column, and the full check. A damaged file must give a
// framekit::Error (FrameFileError for the file itself), never a crash or a
// read outside the mapping.
//
// Random bytes almost never carry a matching footer checksum, which would
// stop every input at that check; so each input is tried as it is and again
// with the checksum in its tail recomputed, to reach the footer decoder and
// the column checks behind it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "framekit/base/errors.h"
#include "framekit/file/frame_file.h"
#include "framekit/file/frame_file_layout.h"

namespace {

namespace ff = framekit::frame_file_detail;

std::filesystem::path scratch_path() {
    // One file per fuzzing process (-jobs runs several).
    return std::filesystem::temp_directory_path() / ("vennel_fuzz_frame_" + std::to_string(getpid()) + ".jay");
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

void try_file(const std::filesystem::path& path) {
    try {
        (void)framekit::read_frame_file_info(path);
    } catch (const framekit::Error&) {
    }
    try {
        framekit::Frame frame = framekit::open_frame_file(path);
        size_t sum = 0;
        for (const auto& col : frame.columns()) {
            for (size_t i = 0; i < col.nrows(); ++i) sum += col.get(i).to_string().size();
        }
        volatile size_t sink = sum;
        (void)sink;
    } catch (const framekit::Error&) {
    }
    try {
        framekit::verify_frame_file(path);
    } catch (const framekit::Error&) {
    }
}

// The input with the footer checksum of its tail recomputed; false when the
// tail does not point at a footer inside the input.
bool with_footer_hash(std::string& bytes) {
    if (bytes.size() < ff::kHeaderSize + ff::kTailSize) return false;
    char* t = bytes.data() + bytes.size() - ff::kTailSize;
    uint64_t offset = 0, size = 0, hash = 0;
    std::memcpy(&offset, t, 8);
    std::memcpy(&size, t + 8, 8);
    const uint64_t body = bytes.size() - ff::kTailSize;
    if (offset > body || size > body - offset) return false;
    uint64_t want = ff::hash_bytes(bytes.data() + offset, size);
    std::memcpy(&hash, t + 16, 8);
    if (hash == want) return false;
    std::memcpy(t + 16, &want, 8);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path path = scratch_path();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    write_file(path, bytes);
    try_file(path);
    if (with_footer_hash(bytes)) {
        write_file(path, bytes);
        try_file(path);
    }
    return 0;
}
