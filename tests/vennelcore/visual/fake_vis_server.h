/*
 * Runs an HTTP server on a background thread for as long as the object lives, so a test can point
 * a client at address() and look at the traffic afterwards. The constructor returns once the
 * server is listening, and the destructor stops it and waits for the thread. A POST is first
 * recorded, then answered from the reply queue or by computing over a CSV file, depending on the
 * mode fixed at construction. Handlers run on the server's threads while the test queues replies
 * and reads requests, so one mutex guards both containers.
 */
#pragma once
// A stand-in for the visualisation data server on 127.0.0.1 (ephemeral
// port) that keeps every request. Scripted, it answers queued replies in
// order (then "null"); mini, it answers the stats, histobar, histogram,
// scatterplot and outliers requests from the aggregated frame the request
// names (the ".agg" CSV the aggregation writes) and "null" to the rest.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framekit/csv/csv_reader.h"
#include "framekit/frame/frame.h"

namespace vennelcore::visual {

class FakeVisServer {
 public:
  enum class Mode { scripted, mini };

  explicit FakeVisServer(Mode mode = Mode::scripted) : mode_(mode) {
    // The pattern matches any path, so a request to an unexpected one is recorded for the test to
    // see.
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // Held for the whole handler, including the CSV work in mini mode, so requests are answered
      // one at a time and recorded in the order they are answered.
      const std::lock_guard lock(m_);
      requests_.push_back({req.path, req.body, req.get_header_value("Content-Type")});
      res.status = 200;
      if (mode_ == Mode::mini) {
        res.body = mini_answer(req.body);
        return;
      }
      // The conditional yields a copy of the front entry, so status and body remain valid after
      // the pop below.
      const auto [status, body] = replies_.empty() ? std::pair<int, std::string>{200, "null"} : replies_.front();
      if (!replies_.empty()) replies_.pop_front();
      res.status = status;
      res.body = body;
    });
    // Binding comes before the thread starts, so the port is already known when the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the loop runs would be lost and the join would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeVisServer() {
    // The order matters: the thread sits in the listen loop until stop() ends it, so joining first
    // would wait forever.
    server_.stop();
    thread_.join();
  }
  // Replies are used up first in, first out, one per request. In mini mode the queue is never
  // read.
  void reply(int status, std::string body) {
    const std::lock_guard lock(m_);
    replies_.emplace_back(status, std::move(body));
  }
  struct Seen {
    std::string path, body, content_type;
  };
  // Returns a copy taken under the lock, so the caller can walk it while further requests arrive.
  std::vector<Seen> requests() {
    const std::lock_guard lock(m_);
    return requests_;
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  using json = nlohmann::ordered_json;

  // The weighted values of one numeric column of the aggregated frame.
  struct Weighted {
    // Parallel vectors: weights[i] is the number of data rows that values[i] stands for. Both
    // bounds stay 0 when there are no values.
    std::vector<double> values, weights;
    double lo = 0, hi = 0;
  };
  static Weighted weighted(const framekit::Frame& f, const std::string& name) {
    Weighted w;
    const framekit::Column& c = f.column(name);
    const framekit::Column& n = f.column("members_count");
    for (size_t i = 0; i < f.nrows(); ++i) {
      // A missing value is left out of both vectors, so its members are absent from the bar counts
      // too.
      if (c.is_na(i)) continue;
      w.values.push_back(c.get(i).as_double());
      w.weights.push_back(n.get(i).as_double());
    }
    if (!w.values.empty()) {
      w.lo = *std::min_element(w.values.begin(), w.values.end());
      w.hi = *std::max_element(w.values.begin(), w.values.end());
    }
    return w;
  }
  // Adds up weights, not entries, in equal bars from lo to hi. With lo 0, hi 6 and three bars the
  // width is 2, so 3 lands in bar 1, while 6 computes to bar 3 and is clamped into the last, bar
  // 2. A request for zero or fewer bars gets one. When all values are equal the width falls back
  // to 1, which avoids dividing by zero and puts everything in bar 0.
  static std::vector<std::int64_t> bar_counts(const Weighted& w, std::int64_t bars) {
    std::vector<std::int64_t> counts(static_cast<size_t>(std::max<std::int64_t>(bars, 1)), 0);
    const double width = w.hi > w.lo ? (w.hi - w.lo) / static_cast<double>(counts.size()) : 1.0;
    for (size_t i = 0; i < w.values.size(); ++i) {
      const auto b = std::clamp<std::int64_t>(static_cast<std::int64_t>((w.values[i] - w.lo) / width), 0,
                                              static_cast<std::int64_t>(counts.size()) - 1);
      counts[static_cast<size_t>(b)] += static_cast<std::int64_t>(w.weights[i]);
    }
    return counts;
  }

  static std::string mini_answer(const std::string& body) {
    // The at() lookups throw when a key is absent, whereas "parameters" is optional, since stats
    // and outliers need none.
    const json req = json::parse(body).at("req");
    const json& graphic = req.at("graphic");
    const std::string type = graphic.at("type").get<std::string>();
    const json params = graphic.value("parameters", json::object());
    // The uri is used directly as a file path and read afresh for each request, even for a type
    // that ends in "null".
    const framekit::Frame f = framekit::read_csv(req.at("data").at("uri").get<std::string>());
    json out;
    if (type == "stats") {
      std::int64_t rows = 0;
      // An aggregated row stands for several data rows, so counts of 3 and 1 report 4 rows, not 2.
      for (size_t i = 0; i < f.nrows(); ++i) rows += f.column("members_count").get(i).as_int();
      out["number_of_columns"] = f.ncols() - 1;
      out["number_of_rows"] = rows;
      out["column_names"] = json::array();
      out["column_is_categorical"] = json::array();
      for (const auto& name : f.names()) {
        if (name == "members_count") continue;
        out["column_names"].push_back(name);
        const auto lt = f.column(name).ltype();
        // Whatever is neither int nor real counts as categorical, booleans included.
        out["column_is_categorical"].push_back(lt != framekit::LType::int_ && lt != framekit::LType::real);
      }
    } else if (type == "histobar" || type == "histogram") {
      const std::string name = params.at("variable_name").get<std::string>();
      const Weighted w = weighted(f, name);
      const auto counts = bar_counts(w, params.at("number_of_bars").get<std::int64_t>());
      out["variable_name"] = name;
      if (type == "histobar") {
        out["bins"] = json::array();
        for (size_t b = 0; b < counts.size(); ++b) out["bins"].push_back(b);
        out["counts"] = counts;
      } else {
        // Replaces the whole object, including the name set above, so the key order written here
        // is the order of the reply.
        out = json{{"counts", counts},       {"variable_name", name}, {"number_of_bars", counts.size()},
                   {"number_of_ticks", 5}, {"scale_max", w.hi},     {"scale_min", w.lo}};
      }
    } else if (type == "scatterplot") {
      const std::string x = params.at("x_variable_name").get<std::string>();
      const std::string y = params.at("y_variable_name").get<std::string>();
      out = json{{"x_variable_name", x}, {"x_values", json::array()}, {"y_variable_name", y},
                 {"y_values", json::array()}, {"counts", json::array()}};
      // One point per aggregated row, with its member count alongside, so the three arrays stay
      // equal in length.
      for (size_t i = 0; i < f.nrows(); ++i) {
        out["x_values"].push_back(f.column(x).get(i).as_double());
        out["y_values"].push_back(f.column(y).get(i).as_double());
        out["counts"].push_back(f.column("members_count").get(i).as_int());
      }
    } else if (type == "outliers") {
      out["row_indices"] = json::array();
    } else {
      return "null";
    }
    return out.dump();
  }

  Mode mode_;
  httplib::Server server_;
  int port_ = 0;
  // Started in the constructor's body, when the mutex and containers declared below it already
  // exist for the handler to use.
  std::thread thread_;
  std::mutex m_;
  std::deque<std::pair<int, std::string>> replies_;
  std::vector<Seen> requests_;
};

}  // namespace vennelcore::visual
