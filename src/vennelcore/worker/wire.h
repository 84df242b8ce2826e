#pragma once
// What the server and the worker nodes exchange through Redis lists: the
// request a node pops, the reply a task pushes back, their msgpack framing,
// and the counter that numbers the nodes.
//
// Text and bytes stay apart on the wire: text is the msgpack str family
// (str8 for 32 to 255 bytes), bytes the bin family. Unpacking refuses a str
// that is not UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/system/redis_client.h"

namespace vennelcore::worker {

// Types of synchronization messages. A reply carries the integer value.
enum class Join : std::int64_t { Ping = 1, Sync = 2, Failed = 3, Aborted = 4, Done = 5 };

// msgpack of a value (maps in insertion order, shortest integers, float64).
std::string pack(const Value& d);
// The reverse; ValueError for bytes that are not one msgpack value or hold a
// str that is not UTF-8.
Value unpack(std::string_view m);

// One task request. `payload` is the JSON text of the recipe's keyword map.
struct Request {
  std::int64_t cid = 0;
  std::string key;
  std::string func;
  std::string payload;

  // {"X": cid, "K": key, "F": func, "P": payload}, not yet packed.
  Value dump() const;
  // The request of packed bytes, or nothing when they are not a map with an
  // integer "X" and text "K", "F" and "P" (other entries are ignored).
  static std::optional<Request> unpack(std::string_view msg);
  // From a map keyed by the constructor's names: cid, key, func_name, payload
  // (exactly those). TypeError otherwise.
  static Request load(const Value& d);
};

// What can still be read of a request that `Request::unpack` refused: its
// id and its key, when the bytes are a map whose "X" is an integer and whose
// "K" is text. The node answers such a request on its own reply list; one
// without a readable id is dropped unanswered.
struct RequestHead {
  std::int64_t cid = 0;
  std::string key;
};
std::optional<RequestHead> readable_head(std::string_view msg);

// One reply of a task; `payload` is a map, or null for a Ping.
struct Response {
  std::int64_t cid = 0;
  std::int64_t typ = 0;
  Value payload;

  // pack of {"X": cid, "T": typ, "P": JSON text of payload}, the JSON with
  // the super-robust encoder's fallbacks.
  std::string pack() const;
  // The reply of packed bytes with its payload decoded, or nothing on any
  // failure (a payload that is not JSON included).
  static std::optional<Response> unpack(std::string_view msg);
  static Response load(const Value& d);
};

// The next number of the counter "ID:" + key, as decimal text: "1" on a
// fresh server. A failed increment (a key that is not an integer, a dropped
// connection) fails: resetting the counter would hand out a number twice.
std::string guid(system::RedisClient& rc, std::string_view key);

}  // namespace vennelcore::worker
