#pragma once
// The messages between a pool's owner and a worker, over their socket pair.
// A message is a frame: the payload length (4 bytes, little-endian), the
// message type (1 byte), then the payload: one Value in the engine's object
// form (its envelope carries a checksum, so a torn or foreign frame is
// refused, never half-read). Large data never travels here: tasks pass
// file paths, as the engine does everywhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::pools {

enum class MessageType : std::uint8_t {
  Bootstrap = 1,  // owner -> worker, once, first
  Task = 2,       // owner -> worker: {"id", "task", "args", "kwargs", "seed"}
  Result = 3,     // worker -> owner: {"id", "value"}
  Error = 4,      // worker -> owner: {"id", "kind", "message", "stack", ...}
  Exit = 5,       // owner -> worker: finish the current task, then end
  Park = 6,       // owner -> worker: the pool is done with you; wait idle for
                  // another bootstrap: {"idle_seconds"}
  Ready = 7,      // worker -> owner: a parked worker took on its new bootstrap
  // worker -> owner, during a task: a call on the stand-in of the owner's
  // task handle {"call", "key", "progress"} (owner_handle.h)
  HandleCall = 8,
  // owner -> worker: the answer to a call that waits for one {"value"}
  HandleAnswer = 9,
};

struct Message {
  MessageType type = MessageType::Exit;
  Value body;
};

// Frames larger than this are refused on both sides.
inline constexpr std::uint32_t kMaxMessageBytes = 1u << 30;

// Writes one whole frame (never raising SIGPIPE). OSError when the peer is
// gone or the descriptor fails.
void send_message(int fd, MessageType type, const Value& body);
// The same with a payload encoded beforehand (`encode_payload`), so that one
// encoding serves several workers.
std::string encode_payload(const Value& body);
void send_payload(int fd, MessageType type, std::string_view payload);

// A task's keyword map as it may cross to a worker process: a task handle
// ("task") that the object form cannot carry (a handle that lives in this
// process only) is left out as none, so that the task runs without one
// instead of failing to encode; a handle of a registered type travels.
Value kwargs_for_worker(Value kwargs);

// Reads one whole frame, blocking. nullopt when the peer closed the socket
// at a frame boundary; OSError when it fails or closes mid-frame; ValueError
// for a frame that does not decode.
std::optional<Message> recv_message(int fd);

}  // namespace vennelcore::pools
