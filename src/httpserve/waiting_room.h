#pragma once
// Where the listener's connections wait while no worker serves them: before
// each request's headers are in (the first request and every later one of a
// kept connection), then while the body they state arrives (where the
// listener asks for it: a long one is kept in a file), and while a
// closed connection drains. One thread polls them all, so a client that
// opens connections and drips or withholds its headers or its body holds a
// socket here, never a worker: the workers serve only requests whose
// headers (and such a body) have arrived.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "httpserve/body_spool.h"
#include "httpserve/request_head.h"

namespace httpserve {

using Clock = std::chrono::steady_clock;

// A connection between requests.
struct Connection {
  int sock = -1;
  // What the client has sent of its next request (the request line and
  // headers, perhaps the body's start).
  std::string bytes;
  // When the request's first byte arrived.
  Clock::time_point started{};
  // The requests the connection may still carry.
  std::size_t requests_left = 1;
  // The headers did not end within the header limit (or grew over the
  // size a head may have): the request is answered from `bytes` alone.
  bool expired = false;
  // The body's bytes after those in `bytes`, where the room kept them in a
  // file (null: the body, if any, follows `bytes` on the socket).
  std::shared_ptr<const SpooledBody> spooled;
  // The room holds as many bodies as it may: the request is answered 503,
  // its body unread.
  bool turned_away = false;
};

struct WaitingTimes {
  // How long a connection may wait for its next request's first byte.
  std::chrono::milliseconds idle{std::chrono::seconds(5)};
  // How long the request line and headers may take from the first byte.
  std::chrono::milliseconds header{std::chrono::seconds(5)};
  // How long a closed connection's input is drained before the close.
  std::chrono::milliseconds linger{std::chrono::seconds(1)};
};

// The body the room waits for, once a request's head is in: its length
// and when it must be in.
struct BodyWait {
  // Of a body of a stated length; of a chunked one, the most data it may
  // have (past it, its worker refuses it).
  std::uint64_t length = 0;
  bool chunked = false;  // a chunked body: its end tells its length
  // The client waits for "100 Continue" before it sends the body: the room
  // sends it, and drops the wish from the head the worker gets.
  bool send_continue = false;
  Clock::time_point deadline{};
};
// Given a connection whose `bytes` begin with a whole head: the body to
// wait for, or nullopt (the worker reads the body, if there is one).
using BodyRule = std::function<std::optional<BodyWait>(const Connection&)>;

class WaitingRoom {
 public:
  // The most connections waiting at once; a further one pushes out the
  // one that has waited longest.
  static constexpr std::size_t kCapacity = 512;
  // The most bytes a head may have.
  static constexpr std::size_t kMaxHead = 64 * 1024;
  // The longest body the room holds in memory, and the most body bytes it
  // holds so for every connection together. A longer body of a stated
  // length, or one that finds them held, is kept in a file: at most
  // kSpoolBudget stated bytes for every connection together; so is a
  // chunked body past the memory bounds, counting the bytes it has sent. A
  // body that finds those held too is turned away; one stated longer than
  // the spool budget is read by its worker.
  static constexpr std::uint64_t kMaxBody = 1 << 20;
  static constexpr std::uint64_t kBodyBudget = 64 << 20;
  static constexpr std::uint64_t kSpoolBudget = std::uint64_t{1} << 30;

  WaitingRoom() = default;
  ~WaitingRoom();
  WaitingRoom(const WaitingRoom&) = delete;
  WaitingRoom& operator=(const WaitingRoom&) = delete;

  // Starts the polling thread; `ready` gets each connection whose headers
  // are in (or whose header time ran out), on that thread; where `body`
  // names a body to wait for, once that is in too (or its time ran out).
  void start(WaitingTimes times, std::function<void(Connection)> ready, BodyRule body = {});
  // Closes every waiting connection and ends the thread; a connection handed
  // in afterwards is closed at once.
  void stop();

  // Waits for the headers of the connection's next request.
  void wait_for_head(Connection c);
  // Ends the sending side, drains the input until the client closes or the
  // linger time is over, then closes.
  void linger(int sock);

 private:
  enum class Phase { idle, head, body, linger };
  struct Waiting {
    Connection c;
    Phase phase;
    Clock::time_point since;
    Clock::time_point deadline;
    // In the body phase: the bytes the request has, head and body (for a
    // chunked body, the most the room holds of it); where its head ends;
    // whether the body is chunked, and how far its chunks were read.
    std::size_t whole = 0;
    std::size_t head_size = 0;
    bool chunked = false;
    std::size_t parsed = 0;
    // Where the body is kept in a file: the file (its bytes follow `c.bytes`).
    std::shared_ptr<SpooledBody> spool;
    // A chunked body kept in a file: how far its chunks were read, and the
    // most data it may have.
    ChunkedScan scan{};
    std::uint64_t limit = 0;
  };

  void run();
  void admit(Waiting w);
  // Reads what the socket has; false when the connection is done with
  // (closed or handed on).
  bool on_input(Waiting& w);
  // The head of `w` has ended at `head_size`: hands the request on, or
  // waits for its body (true).
  bool wait_for_body(Waiting& w, std::size_t head_size);
  // Moves the chunked body `w` has in memory to a file, where the rest will
  // follow; false when the connection is handed on.
  bool keep_in_file(Waiting& w);
  // Whether the body `w` waits for is in.
  bool body_complete(Waiting& w) const;
  // Hands the request on to a worker.
  void hand_on(Waiting& w);
  // Hands it on to be answered that the room holds as many bodies as it
  // may, its body unread; false.
  bool turn_away(Waiting& w);
  void wake();

  WaitingTimes times_;
  std::function<void(Connection)> ready_;
  BodyRule body_;
  std::mutex mu_;
  bool running_ = false;
  std::vector<Waiting> incoming_;
  std::vector<Waiting> waiting_;  // the polling thread's own
  // The bytes of the requests waiting for their body (the polling thread's).
  std::uint64_t body_held_ = 0;
  // The stated bytes of the bodies kept in files (the polling thread's).
  std::uint64_t spool_held_ = 0;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace httpserve
