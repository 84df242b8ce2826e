// The extension `_vennel` of the scoring package's `vennel` wheel: the
// engine's own scoring of a stored model (`NativeScorer`), the rule that
// sanitises test-frame names, the HTTP server the package's http_server.py
// runs (cpp-httplib; each request handed to a Python callable under the
// GIL), and the peer-user lookup its TCP server keeps room for its owner by.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "httpserve/listener.h"

#include <optional>
#include <span>

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framekit/csv/csv_values.h"
#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/init.h"
#include "vennelcore/init_wiring.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/scoring/lumex_archive.h"
#include "vennelcore/scoring/numeric_inputs.h"
#include "vennelcore/scoring/package_scorer.h"
#include "vennelcore/system/console_fd.h"

namespace py = pybind11;
namespace scoring = vennelcore::scoring;

namespace {

// The folder this extension was loaded from: the wheel's libraries and its
// worker program lie beside it.
std::filesystem::path own_dir() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&own_dir), &info) == 0 || !info.dli_fname) return {};
  return std::filesystem::absolute(info.dli_fname).parent_path();
}

void start_engine() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Standard output is the host program's: the engine's console lines (the
    // settings it overrides from the environment, the names it sanitises)
    // go to standard error.
    vennelcore::system::keep_standard_output_for_the_host();
    // Worker processes are the wheel's own program, loading the wheel's
    // libraries (the search path goes before the program's built-in one).
    const std::filesystem::path dir = own_dir();
    if (!dir.empty() && std::filesystem::exists(dir / "vennel")) {
      vennelcore::pools::set_worker_program(dir / "vennel");
      const char* old = std::getenv("LD_LIBRARY_PATH");
      const std::string path = dir.string() + (old && *old ? ":" + std::string(old) : std::string());
      ::setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    }
    vennelcore::install_engine_wiring();
    vennelcore::InitOptions opts;
    opts.use_redis = false;
    vennelcore::init(opts);
    scoring::use_package_settings();
  });
}

py::tuple scored(const scoring::ScoredRows& r) {
  const std::size_t cols = r.names.size();
  py::array_t<double> values({r.rows, cols});
  auto m = values.mutable_unchecked<2>();
  for (std::size_t i = 0; i < r.rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) m(i, j) = r.values[i * cols + j];
  return py::make_tuple(r.names, values);
}

py::object value_to_py(const vennelcore::Value& v) {
  if (v.is_null()) return py::none();
  if (v.is_bool()) return py::bool_(v.as_bool());
  if (v.is_int()) return py::int_(v.as_int());
  if (v.is_double()) return py::float_(v.as_double());
  if (v.is_string()) return py::str(v.as_string());
  return py::str(vennelcore::core::py_str(v));
}

py::list columns(const std::vector<scoring::SchemaColumn>& cols) {
  py::list out;
  for (const auto& c : cols) {
    py::dict d;
    d["name"] = c.name;
    d["raw_name"] = c.raw_name;
    d["dtype"] = c.dtype;
    out.append(d);
  }
  return out;
}

// The cells of an object array as texts: None, a float NaN, pandas' NA and
// NaT, and NumPy's NaT are missing; a text is taken as it is, anything else as its str().
std::vector<std::optional<std::string>> texts_of(const py::array& data) {
  const py::array a = py::array::ensure(data, py::array::c_style);
  if (!a) throw std::runtime_error("a text column must be a one-dimensional object array");
  const auto n = static_cast<std::size_t>(a.size());
  PyObject* const* cells = static_cast<PyObject* const*>(a.data());
  std::vector<std::optional<std::string>> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* o = cells[i];
    if (o == nullptr || o == Py_None) continue;
    if (PyUnicode_Check(o)) {
      Py_ssize_t len = 0;
      const char* text = PyUnicode_AsUTF8AndSize(o, &len);
      if (!text) throw py::error_already_set();
      out[i].emplace(text, static_cast<std::size_t>(len));
      continue;
    }
    const std::string_view type = Py_TYPE(o)->tp_name;
    if (PyFloat_Check(o) || type.find("float") != std::string_view::npos) {
      const double v = PyFloat_AsDouble(o);
      if (v != v) continue;
    }
    if (type == "NAType" || type == "NaTType") continue;
    std::string text = py::str(py::handle(o)).cast<std::string>();
    // NumPy's not-a-time values (datetime64, timedelta64) are missing as pandas counts them.
    if (text == "NaT" && type.find("64") != std::string_view::npos) continue;
    out[i] = std::move(text);
  }
  return out;
}

// A frame of named columns from Python: a float64 array (NaN missing), an
// object array or a list of texts and Nones per column.
framekit::Frame frame_of(const py::list& columns) {
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  for (const py::handle item : columns) {
    const auto pair = item.cast<py::tuple>();
    names.push_back(pair[0].cast<std::string>());
    const py::object data = pair[1];
    if (py::isinstance<py::array>(data) && data.cast<py::array>().dtype().kind() == 'O') {
      cols.push_back(framekit::Column::from_strings(texts_of(data.cast<py::array>())));
    } else if (py::isinstance<py::array>(data)) {
      const auto a = data.cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
      cols.push_back(framekit::Column::from_values<double>(framekit::SType::float64,
                                                           std::span<const double>(a.data(), a.size())));
    } else {
      cols.push_back(framekit::Column::from_strings(data.cast<std::vector<std::optional<std::string>>>()));
    }
  }
  return framekit::Frame(std::move(cols), std::move(names));
}

// The HTTP server's workers; one address may hold half of them, and other
// users than the server's own hold half of them at most.
constexpr std::size_t kHttpThreads = 8;
// The server's own user's requests that may wait in line for a worker.
constexpr std::size_t kHttpQueue = 256;

// Who goes to the handler (the scorer). Requests of the server's own user
// go at once, together, so that the handler may score their rows as one
// batch; another user's request goes alone, and only while no request of
// the owner's is there: however long other users' requests take, one of
// them at most is beside the owner's.
class HandlerTurns {
 public:
  void enter(bool own) {
    std::unique_lock lock(mu_);
    if (!own) turn_.wait(lock, [this] { return others_in_ == 0 && owners_in_ == 0; });
    ++(own ? owners_in_ : others_in_);
  }
  void leave(bool own) {
    {
      std::lock_guard lock(mu_);
      --(own ? owners_in_ : others_in_);
    }
    turn_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable turn_;
  std::size_t owners_in_ = 0, others_in_ = 0;
};

// A turn at the handler, for the time of one request.
class HandlerTurn {
 public:
  HandlerTurn(HandlerTurns& turns, bool own) : turns_(turns), own_(own) { turns_.enter(own_); }
  ~HandlerTurn() { turns_.leave(own_); }
  HandlerTurn(const HandlerTurn&) = delete;
  HandlerTurn& operator=(const HandlerTurn&) = delete;

 private:
  HandlerTurns& turns_;
  const bool own_;
};

// The declared length of a request's body, when it has one.
std::optional<std::uint64_t> declared_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  const std::string text = req.get_header_value("Content-Length");
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Serves POST /rpc on host:port until the process ends; `handler` takes
// the request body (text) and returns the answer (JSON text). A body over
// `body_limit` bytes is refused (413), a client has `request_limit` seconds
// to send a whole request (and a body arrives at the listener's least
// rate), and one client address holds at most `client_limit` connections
// (0: half the workers), the server's own user's counted apart from other
// users': whatever other local users send, half the workers stay free for
// the user who started the server, whose further requests wait in line
// (503 once the line is full); other users' requests go to the handler one
// at a time, and only while none of the owner's is there. The body is the JSON request whatever
// content type the client names (curl names a form's); only a multipart
// body is refused, as it is no JSON text.
// The status and text of a handler's answer: a text (200), or a pair of a
// status and a text.
std::pair<int, std::string> handler_answer(const py::object& answer) {
  if (py::isinstance<py::tuple>(answer) && py::len(answer) == 2) {
    const auto pair = answer.cast<py::tuple>();
    return {pair[0].cast<int>(), pair[1].cast<std::string>()};
  }
  return {200, answer.cast<std::string>()};
}

void serve_http(const std::function<py::object(const std::string&)>& handler, const std::string& host, int port,
                std::size_t body_limit, double request_limit, std::size_t client_limit) {
  if (body_limit == 0) throw py::value_error("body_limit must be at least 1 byte");
  if (!(request_limit > 0)) throw py::value_error("request_limit must be a positive number of seconds");
  HandlerTurns turns;
  httpserve::Listener server(
      {.request_limit = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(request_limit * 1000))),
       .per_client = client_limit > 0 ? client_limit : httpserve::default_per_client(kHttpThreads),
       .others_limit = kHttpThreads - httpserve::default_per_client(kHttpThreads),
       .queue = kHttpQueue});
  server.new_task_queue = [] { return new httplib::ThreadPool(kHttpThreads); };
  server.set_payload_max_length(body_limit);
  // A body over the limit is left unread: its connection ends with the answer.
  server.keeps_connection = [body_limit](const httplib::Request& req) {
    const auto length = declared_length(req);
    return !length || *length <= body_limit;
  };
  server.set_error_handler(httplib::Server::HandlerWithResponse([body_limit](const httplib::Request&, httplib::Response& res) {
    if (res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
    res.set_content("{\"error\": \"the request body is over the limit of " + std::to_string(body_limit) + " bytes\"}",
                    "application/json");
    return httplib::Server::HandlerResponse::Handled;
  }));
  // The body is read here, not by the server library, which parses a body
  // named a form as one and refuses it past its own form limit (8 KiB).
  server.Post("/rpc", [&handler, &turns, body_limit](const httplib::Request& req, httplib::Response& res,
                                                     const httplib::ContentReader& read) {
    if (req.is_multipart_form_data()) {
      res.status = 415;
      res.set_content(
          "{\"error\": \"a multipart body is not taken: post the JSON request itself as the body\"}",
          "application/json");
      return;
    }
    std::string body;
    bool over = declared_length(req).value_or(0) > body_limit;
    // A body without a stated length that grows over the limit is read to
    // its end and dropped, so that the connection's next request begins
    // where it should.
    const bool whole = !over && read([&](const char* data, std::size_t n) {
      over = over || n > body_limit - body.size();
      if (over)
        body.clear();
      else
        body.append(data, n);
      return true;
    });
    if (over) {
      res.status = 413;  // the error handler names the limit
      return;
    }
    if (!whole) {
      res.status = 400;
      res.set_content("{\"error\": \"the request body did not arrive whole\"}", "application/json");
      return;
    }
    // The handler is given text: a body that is none is the caller's error.
    if (!framekit::csv::valid_utf8(body)) {
      res.status = 400;
      res.set_content("{\"error\": \"the request body is not UTF-8 text\"}", "application/json");
      return;
    }
    std::string answer;
    {
      const HandlerTurn turn(turns, httpserve::Listener::serving_kept_user());
      py::gil_scoped_acquire gil;
      // The worker keeps its interpreter thread state from one request to
      // the next: made anew for each, it cost about a millisecond a call.
      static thread_local const bool kept_state = (gil.inc_ref(), true);
      (void)kept_state;
      try {
        std::tie(res.status, answer) = handler_answer(handler(body));
      } catch (const std::exception& e) {
        res.status = 500;
        answer = std::string("{\"error\": ") + vennelcore::core::py_json_quote(e.what()) + "}";
      }
    }
    res.set_content(answer, "application/json");
  });
  py::gil_scoped_release release;
  if (server.bind(host, port) < 0) {
    const int e = errno;
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                             (e ? std::strerror(e) : "cannot bind"));
  }
  if (!server.listen_after_bind())
    throw std::runtime_error("the server on " + host + ":" + std::to_string(port) + " stopped accepting connections");
}

}  // namespace

PYBIND11_MODULE(_vennel, m) {
  m.doc() = "The engine's scoring of a stored experiment model";
  start_engine();
  // A refused input is the caller's ValueError, as the scorer's own checks raise it.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const vennelcore::ValueError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const vennelcore::NotImplementedError& e) {
      PyErr_SetString(PyExc_NotImplementedError, e.what());
    }
  });
  py::class_<scoring::PackageScorer>(m, "NativeScorer")
      .def(py::init<const std::string&, const std::string&>(), py::arg("fitted_model_path"),
           py::arg("schema_path"))
      .def(
          "score_csv",
          [](const scoring::PackageScorer& s, const std::string& csv, bool output_margin,
             bool pred_contribs) {
            scoring::ScoredRows r;
            {
              py::gil_scoped_release release;
              r = s.score_csv(csv, {.output_margin = output_margin, .pred_contribs = pred_contribs});
            }
            return scored(r);
          },
          py::arg("csv"), py::arg("output_margin") = false, py::arg("pred_contribs") = false)
      .def(
          "score_columns",
          [](const scoring::PackageScorer& s, const py::list& columns, bool output_margin,
             bool pred_contribs) {
            framekit::Frame X = frame_of(columns);
            scoring::ScoredRows r;
            {
              py::gil_scoped_release release;
              r = s.score_frame(std::move(X),
                                {.output_margin = output_margin, .pred_contribs = pred_contribs});
            }
            return scored(r);
          },
          py::arg("columns"), py::arg("output_margin") = false, py::arg("pred_contribs") = false)
      .def(
          "transform_columns",
          [](const scoring::PackageScorer& s, const py::list& columns) {
            framekit::Frame X = frame_of(columns);
            scoring::ScoredRows r;
            {
              py::gil_scoped_release release;
              r = s.transform_frame(std::move(X));
            }
            return scored(r);
          },
          py::arg("columns"))
      .def(
          "transform_csv",
          [](const scoring::PackageScorer& s, const std::string& csv) {
            scoring::ScoredRows r;
            {
              py::gil_scoped_release release;
              r = s.transform_csv(csv);
            }
            return scored(r);
          },
          py::arg("csv"))
      .def("check_names", &scoring::PackageScorer::check_names, py::arg("names"))
      .def(
          "_library_inputs",
          [](const scoring::PackageScorer& s, const py::list& columns) {
            framekit::Frame X = frame_of(columns);
            std::vector<scoring::PackageScorer::LibraryInput> ins;
            {
              py::gil_scoped_release release;
              ins = s.library_inputs(std::move(X));
            }
            py::list out;
            for (const auto& in : ins) out.append(py::make_tuple(py::bytes(in.model_bytes), scored(in.rows)));
            return out;
          },
          py::arg("columns"))
      .def("_library_model_bytes",
           [](const scoring::PackageScorer& s) { return py::bytes(s.library_model_bytes()); })
      .def_property_readonly("inputs", [](const scoring::PackageScorer& s) { return columns(s.inputs()); })
      .def_property_readonly("targets",
                             [](const scoring::PackageScorer& s) {
                               std::vector<scoring::SchemaColumn> out;
                               for (const auto& c : s.schema().columns)
                                 if (s.schema().is_target(c.name)) out.push_back(c);
                               return columns(out);
                             })
      .def_property_readonly("is_classification",
                             [](const scoring::PackageScorer& s) { return s.schema().is_classification; })
      .def_property_readonly("labels",
                             [](const scoring::PackageScorer& s) {
                               py::list out;
                               for (const auto& l : s.schema().labels) out.append(value_to_py(l));
                               return out;
                             })
      .def_property_readonly("missing_values",
                             [](const scoring::PackageScorer& s) { return s.schema().missing_values; })
      .def_property_readonly("transformed_features",
                             [](const scoring::PackageScorer& s) {
                               py::list out;
                               for (const auto& n : s.transformed_features()) out.append(n);
                               return out;
                             })
      .def_property_readonly("has_pred_contribs", &scoring::PackageScorer::has_pred_contribs)
      .def_property_readonly("has_output_margin", &scoring::PackageScorer::has_output_margin);
  m.def(
      "sanitize_names",
      [](const std::vector<std::string>& names) {
        return vennelcore::evolution::sanitize_string_list(vennelcore::logging::LoggerArg::discard(), names);
      },
      py::arg("names"));
  m.def("load_vexo_columns", &scoring::load_vexo_columns, py::arg("vexo_path"));
  m.def(
      "check_repeated_names",
      [](const std::vector<std::string>& inputs, const std::vector<std::string>& names) {
        std::vector<scoring::SchemaColumn> columns(inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) columns[i].name = columns[i].raw_name = inputs[i];
        scoring::check_repeated_inputs(columns, names);
      },
      py::arg("inputs"), py::arg("names"));
  // The TCP server's test of who is on the far end of an accepted connection.
  m.def(
      "peer_is_own_user", [](int sock) { return httpserve::peer_is_own_user(sock); }, py::arg("sock"));
  m.def("serve_http", &serve_http, py::arg("handler"), py::arg("host") = "127.0.0.1", py::arg("port") = 9090,
        py::arg("body_limit") = std::size_t{64} << 20, py::arg("request_limit") = 60.0, py::arg("client_limit") = 0);
}
