#pragma once
// Bytes of an input, ready for a text reader. A regular file is read into
// memory with read(2), a large one in pieces on several threads (so a file cut short while a reader works on
// it cannot fault the reader: it either reads whole or fails); a pipe (also a shell's process substitution)
// is read as a stream up to a bound; devices and sockets are refused before they are opened. A compressed
// input (gzip, bzip2, xz, or a zip archive) is decoded in memory, up to a bound on the decoded size. The kind
// is told by the first bytes, not by the name, so a misnamed file still reads.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/base/errors.h"

namespace framekit {

enum class Compression { none, gzip, bzip2, xz, zip };

// The compression that the leading bytes announce; none for anything else.
Compression detect_compression(std::string_view head);
std::string_view compression_name(Compression c);

// Bounds on what reading an input may cost; 0 leaves a bound off.
struct InputLimits {
    // Bytes read from a pipe or other stream (whose size is not known before
    // it ends).
    size_t max_stream_bytes = 0;
    // Bytes one data source may decode to.
    size_t max_decoded_bytes = 0;
    // How long a named pipe is given for a writer to open it (one started
    // together with the reader opens it at once); without one by then it
    // reads as empty.
    std::chrono::milliseconds writer_wait{2000};
    // Threads that read a large regular file, a piece each at a time (0:
    // framekit's thread setting).
    size_t read_threads = 1;
    // Bytes one line of the text may hold (a text reader's memory grows
    // with its longest line). A line ends at a line feed, or at a carriage
    // return alone.
    size_t max_line_bytes = 0;
    // Judges the text before the rest is read or decoded: called once with
    // its first kSniffBytes (text_sniff.h; all of it when shorter), before a
    // regular file is read past them and as soon as a decoder has produced
    // them. It throws to refuse the input.
    std::function<void(std::string_view head)> check_head{};
};

enum class InputLimit { stream, decoded, line };

// An input stopped at one of its InputLimits.
class InputLimitError : public IOError {
  public:
    InputLimitError(InputLimit limit, const std::string& message) : IOError(message), limit_(limit) {}
    InputLimit limit() const { return limit_; }

  private:
    InputLimit limit_;
};

// One data source: the bytes and the object that keeps them alive.
struct InputSource {
    // The path for a plain or single-stream file; "archive.zip/member.csv"
    // for a member of a zip archive.
    std::string name;
    std::string_view bytes;
    std::shared_ptr<const void> owner;
};

// An input opened once: its raw bytes and the names of its data sources,
// each decoded only when it is asked for. Copies share the bytes.
class Input {
  public:
    // Reads `path`: a regular file whole, a pipe up to
    // `limits.max_stream_bytes`. Throws IOError naming the path when it
    // cannot be read, is a directory, a device or a socket, or changed while
    // it was read, and InputLimitError past a bound. A zip archive without
    // files is an IOError; its members are listed, not decoded.
    static Input open(const std::string& path, const InputLimits& limits = {});
    // Bytes already in memory; `name` is used in messages and member names.
    static Input from_bytes(std::string name, std::string_view bytes, std::shared_ptr<const void> owner,
                            const InputLimits& limits = {});

    const std::string& name() const;
    // The bytes as read, before any decoding.
    std::string_view raw() const;
    // True when the bytes came from a stream rather than a regular file.
    bool streamed() const;
    Compression compression() const;
    // One name per data source, in order: the input's own name for a plain
    // or single-stream input, "name/member" for each file of a zip archive
    // (directories and the "__MACOSX/" entries macOS adds are skipped).
    const std::vector<std::string>& source_names() const;
    size_t size() const { return source_names().size(); }
    // Data source `i`, decoded (IOError when the data are damaged,
    // InputLimitError past the decoded bound). Each call decodes again.
    InputSource source(size_t i) const;

    // Defined with the reading code.
    struct State;

  private:
    static Input make_input(std::string name, std::string_view bytes, std::shared_ptr<const void> owner,
                            const InputLimits& limits, bool streamed);
    std::shared_ptr<const State> state_;
};

// Every data source of `path`, decoded, in order (an empty file gives one
// empty source).
std::vector<InputSource> open_input(const std::string& path, const InputLimits& limits = {});

// Every data source of bytes already in memory, decoded, with the same rules.
std::vector<InputSource> decode_input(std::string name, std::string_view bytes,
                                      std::shared_ptr<const void> owner, const InputLimits& limits = {});

}  // namespace framekit
