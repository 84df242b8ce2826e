/*
 * Frames and unframes the messages that pool processes exchange over a socket: a five-byte header,
 * then one encoded Value. send_message encodes the body and hands it to send_payload, which writes
 * the frame; recv_message checks the header before it allocates or decodes the payload. Nothing is
 * remembered between calls, so the position in the byte stream alone tells where a frame starts.
 */
#include "vennelcore/pools/wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::pools {

namespace {

constexpr std::size_t kHeaderBytes = 5;
constexpr std::string_view kWhat = "worker message";

[[noreturn]] void raise_errno(std::string_view what) {
  throw OSError(fmt::format(fmt::runtime(messages::kSocketFailed), what, std::strerror(errno)));
}

// Reads exactly n bytes. Returns the count read before an orderly EOF.
std::size_t read_full(int fd, char* data, std::size_t n) {
  std::size_t got = 0;
  // A stream socket may hand over fewer bytes than asked for, so the loop goes on from `got`. A
  // read interrupted by a signal is tried again; EOF gives the short count, which the caller
  // judges.
  while (got < n) {
    const ssize_t r = ::read(fd, data + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      return got;
    } else if (errno != EINTR) {
      raise_errno("read");
    }
  }
  return got;
}

}  // namespace

std::string encode_payload(const Value& body) {
  return storage::dumps_obj(body);
}

void send_message(int fd, MessageType type, const Value& body) {
  send_payload(fd, type, encode_payload(body));
}

void send_payload(int fd, MessageType type, std::string_view payload) {
  if (payload.size() > kMaxMessageBytes) {
    throw ValueError(fmt::format(fmt::runtime(messages::kMessageTooLarge), payload.size(), kMaxMessageBytes));
  }
  std::string frame(kHeaderBytes, '\0');
  const auto len = static_cast<std::uint32_t>(payload.size());
  // Lowest byte first, whatever the host's byte order: a length of 300 becomes 44, 1, 0, 0, and
  // recv_message gets 44 + 1 * 256 back.
  for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<char>((len >> (8 * i)) & 0xff);
  frame[4] = static_cast<char>(type);
  frame += payload;
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t w = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (w >= 0) {
      sent += static_cast<std::size_t>(w);
    } else if (errno != EINTR) {
      raise_errno("send");
    }
  }
}

std::optional<Message> recv_message(int fd) {
  unsigned char header[kHeaderBytes];
  const std::size_t got = read_full(fd, reinterpret_cast<char*>(header), kHeaderBytes);
  if (got == 0) return std::nullopt;
  if (got < kHeaderBytes) throw OSError(std::string(messages::kPeerClosedMidMessage));
  std::uint32_t len = 0;
  for (int i = 0; i < 4; ++i) len |= static_cast<std::uint32_t>(header[i]) << (8 * i);
  // Tested before the buffer is allocated, as four bytes could ask for almost 4 GiB. The payload
  // stays unread, so after this throw the stream is no longer at a frame boundary.
  if (len > kMaxMessageBytes) {
    throw ValueError(fmt::format(fmt::runtime(messages::kMessageTooLarge), len, kMaxMessageBytes));
  }
  const std::uint8_t type = header[4];
  // Relies on Bootstrap and HandleAnswer being the lowest and highest values: a type added outside
  // them is refused until these bounds move.
  if (type < static_cast<std::uint8_t>(MessageType::Bootstrap) ||
      type > static_cast<std::uint8_t>(MessageType::HandleAnswer)) {
    throw ValueError(fmt::format(fmt::runtime(messages::kUnknownMessageType), type));
  }
  std::string payload(len, '\0');
  if (read_full(fd, payload.data(), len) < len) throw OSError(std::string(messages::kPeerClosedMidMessage));
  Message m;
  m.type = static_cast<MessageType>(type);
  m.body = storage::loads_envelope<Value>(storage::decode_envelope(payload, kWhat), kWhat);
  return m;
}

Value kwargs_for_worker(Value kwargs) {
  if (!kwargs.is_dict()) return kwargs;
  const Value* task = kwargs.find(Value("task"));
  if (task == nullptr || !task->is_object()) return kwargs;
  const auto& obj = task->as_object();
  // A null object pointer is not dereferenced and passes unchanged. For an unregistered type the
  // key stays, with an empty Value.
  if (obj && !storage::registered_type_name(typeid(*obj))) kwargs.set("task", Value());
  return kwargs;
}

}  // namespace vennelcore::pools
