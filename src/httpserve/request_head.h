#pragma once
// What a request's raw head (its request line and headers, as the client
// sent them) says, read before any worker parses it: a header's value, the
// body's stated length, and when the body must be in at the least rate.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace httpserve {

// The value of the head's first `name` header (any case), its blanks around
// dropped; nullopt without one.
std::optional<std::string_view> head_header(std::string_view head, std::string_view name);

// The number a "Content-Length" value is; nullopt when it is no whole number.
std::optional<std::uint64_t> content_length_value(std::string_view value);

// The body's length a "Content-Length" header states: 0 without one; nullopt
// when it is no whole number.
std::optional<std::uint64_t> stated_body_length(std::string_view head);

// Whether the head's `name` header holds `token` among its comma-separated
// values (any case): "Transfer-Encoding: gzip, chunked" holds "chunked".
bool header_has_token(std::string_view head, std::string_view name, std::string_view token);

// The head without its `name` header lines (any case).
std::string without_header(std::string_view head, std::string_view name);

// Where a chunked body that begins at `bytes[0]` ends, read on from
// `*parsed` (where an earlier call stopped: the start of a chunk's size
// line; 0 at first, advanced past every whole chunk): its length with the
// last chunk and the trailers, nullopt while it goes on. A body that breaks
// the chunked form ends at once (its length is where it broke): the worker
// that reads it answers it.
std::optional<std::size_t> chunked_body_end(std::string_view bytes, std::size_t* parsed);

// Reads a chunked body as it comes, piece by piece, keeping none of its data: for
// a body longer than is held in memory.
struct ChunkedScan {
  enum class State { size, data, data_end, trailer };
  State state = State::size;
  // In `data` and `data_end`: the bytes of the chunk (or of its CRLF) to come.
  std::uint64_t left = 0;
  // The size or trailer line read so far.
  std::string line;
  // The chunks' data bytes so far.
  std::uint64_t data = 0;
  // The last chunk and the trailers are in; the body breaks the chunked form.
  bool done = false;
  bool broken = false;
  // Reads `bytes` up to the body's end (or where it breaks): how many of
  // them are the body's.
  std::size_t feed(std::string_view bytes);
};

// The time a body of `length` bytes may take once its head is in: the
// header limit, and length / rate seconds more (rate 0: none more); nullopt
// when that reaches the request limit.
std::optional<std::chrono::milliseconds> body_time(std::uint64_t length, std::size_t rate,
                                                   std::chrono::milliseconds header_limit,
                                                   std::chrono::milliseconds request_limit);

}  // namespace httpserve
