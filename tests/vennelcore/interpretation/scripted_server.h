#pragma once
// A scripted HTTP server on 127.0.0.1 for the client tests: each request is
// answered by the test's handler and recorded as one line "METHOD path"
// followed by one indented line per query or form field, in the order sent.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "vennelcore/interpretation/form_encoding.h"

namespace vennelcore::interpretation::scripted {

struct Call {
  std::string method;
  std::string path;  // without the leading "/" and the query
  DecodedForm fields;
};

class ScriptedServer {
 public:
  // Answers with (status, body).
  using Handler = std::function<std::pair<int, std::string>(const Call&)>;

  explicit ScriptedServer(Handler handler) : handler_(std::move(handler)) {
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      Call call;
      call.method = req.method;
      call.path = req.path.substr(1);
      const auto q = req.target.find('?');
      if (q != std::string::npos) call.fields = decode_form(req.target.substr(q + 1));
      if (req.method == "POST") call.fields = decode_form(req.body);
      {
        std::lock_guard lock(mu_);
        calls_.push_back(call);
      }
      const auto [status, body] = handler_(call);
      res.status = status;
      res.set_content(body, "application/json");
    };
    server_.Get(".*", serve);
    server_.Post(".*", serve);
    server_.Delete(".*", serve);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ScriptedServer() {
    server_.stop();
    thread_.join();
  }

  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // The recorded requests as text, with every `replace` occurrence written as `by`.
  std::string transcript(const std::string& replace = {}, const std::string& by = {}) const {
    std::string out;
    const auto clean = [&](std::string s) {
      if (replace.empty()) return s;
      for (auto p = s.find(replace); p != std::string::npos; p = s.find(replace, p + by.size())) {
        s.replace(p, replace.size(), by);
      }
      return s;
    };
    for (const auto& c : calls()) {
      out += c.method + " " + clean(c.path) + "\n";
      for (const auto& [k, v] : c.fields) out += "  " + k + "=" + clean(v) + "\n";
    }
    return out;
  }

 private:
  Handler handler_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

}  // namespace vennelcore::interpretation::scripted
