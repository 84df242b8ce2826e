/*
 * Answers the backend's HTTP requests. install_routes fills a list of patterns and handlers;
 * dispatch picks the first that matches, and a shared wrapper decodes the fields, calls the
 * handler and turns its value or exception into JSON. The handlers meet in the store: an import
 * leaves a file under a key, a parse makes a frame of it, a model build trains on the frame, and
 * an interpretation needs both model and frame. Parsing, training and interpreting run as jobs, so
 * their requests are answered with a job's key or record while the work goes on.
 */
#include "interp_backend/routes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

#include <nlohmann/json.hpp>

#include "framekit/base/temp_file.h"
#include "interp_backend/data.h"
#include "interp_backend/forest.h"
#include "interp_backend/interpret.h"
#include "interp_backend/route_context.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/interpretation/form_encoding.h"
#include "vennelcore/storage/paths.h"

namespace interp_backend {

namespace fs = std::filesystem;
namespace ix = vennelcore::interpretation;
using vennelcore::core::parse_py_json;
using vennelcore::core::py_json_dumps;

namespace {

// Writes all `n` bytes to `fd`: 0, or the errno of the failure.
int write_fully(int fd, const char* data, std::size_t n) {
  // write may take fewer bytes than it is given, so the loop moves on by what was taken. A call
  // interrupted by a signal before it wrote is repeated with the same bytes.
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

}  // namespace

Value name_of(const std::string& key) {
  return Value::dict({{Value("name"), Value(key)}});
}

Value job_entity(const Job& job) {
  return Value::dict({{Value("job"), job.record()}});
}

namespace {

constexpr std::size_t kMaxLevels = 50;

// Reads a form field holding a JSON list. An empty field is an empty list, and an item that is no
// string is written back as JSON, so ["a", 3] gives "a" and "3".
std::vector<std::string> text_list(const std::string& json) {
  std::vector<std::string> out;
  if (json.empty()) return out;
  const Value v = parse_py_json(json);
  if (!v.is_sequence()) throw HttpError{400, "not a list: " + json};
  for (const auto& item : v.as_sequence()) out.push_back(item.is_string() ? item.as_string() : py_json_dumps(item));
  return out;
}

// Drops one pair of quotes around a column name. The size test keeps a lone quote, which is both
// first and last character, as it is.
std::string unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

Value import_files(Context& c, Request& r) {
  const std::string path = c.confined(r.need("path"));
  if (!fs::is_regular_file(path)) throw HttpError{404, "no file " + path};
  const std::string key = "nfs:/" + path;
  c.store.put(key, RawFile{path});
  return Value::dict({{Value("destination_frames"), Value::list({Value(key)})}});
}

// A key that holds a frame or a model is answered with 404 just as an absent one is.
RawFile raw_file(Context& c, const std::string& key) {
  const auto o = c.store.find(key);
  if (!o || !std::holds_alternative<RawFile>(*o)) throw HttpError{404, "no imported file " + key};
  return std::get<RawFile>(*o);
}

// Proposes names, types and a destination key for an imported file without parsing it into the
// store. The client sends its choice back to parse, which takes the names, types and destination
// from that form, not from this guess.
Value parse_setup(Context& c, Request& r) {
  const auto sources = text_list(r.need("source_frames"));
  if (sources.size() != 1) throw HttpError{400, "one source frame expected"};
  const RawFile raw = raw_file(c, sources[0]);
  const ParseGuess g = guess_setup(raw.path);
  List names, types;
  for (const auto& n : g.names) names.emplace_back(n);
  for (const auto& t : g.types) types.emplace_back(t);
  std::string dest = fs::path(raw.path).filename().string();
  // "my-data.csv" becomes "my_data_csv", to which ".hex" is added for the key. The cast matters
  // for bytes above 127: std::isalnum is undefined for a negative char.
  std::replace_if(dest.begin(), dest.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return Value::dict({{Value("destination_frame"), Value(c.store.new_key(dest + ".hex"))},
                      {Value("parse_type"), Value("CSV")},
                      {Value("separator"), Value(44)},
                      {Value("number_columns"), Value(static_cast<std::int64_t>(g.names.size()))},
                      {Value("single_quotes"), Value(false)},
                      {Value("column_names"), Value::list(std::move(names))},
                      {Value("column_types"), Value::list(std::move(types))},
                      {Value("check_header"), Value(1)},
                      {Value("chunk_size"), Value(4194304)}});
}

// Checks the source and the required fields at once, so that those mistakes are answered with an
// HTTP error, and leaves the reading of the table to a job.
Value parse(Context& c, Request& r) {
  const auto sources = text_list(r.need("source_frames"));
  if (sources.size() != 1) throw HttpError{400, "one source frame expected"};
  const RawFile raw = raw_file(c, sources[0]);
  std::vector<std::string> names;
  for (const auto& n : text_list(r.get("column_names"))) names.push_back(unquote(n));
  const auto types = text_list(r.need("column_types"));
  const std::string dest = r.need("destination_frame");
  const bool delete_on_done = r.get("delete_on_done") == "true";
  const std::string source_key = sources[0];
  // The job can outlive the request, so all it needs from the form is copied into it and r is not
  // captured. The context is held by reference and must outlive the job.
  auto job = c.store.start_job(dest, [&c, raw, names, types, dest, delete_on_done, source_key](Job& j) {
    // The imported file goes when the parse ends, however it ends.
    struct DropSource {
      Context& c;
      const std::string& key;
      bool on;
      ~DropSource() {
        if (on) c.store.remove(key);
      }
    } drop{c, source_key, delete_on_done};
    j.check_cancel();
    j.set_progress(0.1, "Parsing the data");
    FrameObj f = parse_file(raw.path, names, types);
    // parse_file is not handed the job, so a cancel asked for while it reads is looked for here,
    // before the frame is put under its key.
    j.check_cancel();
    c.store.put(dest, std::move(f));
    c.log("parsed " + raw.path + " into " + dest);
  });
  return job_entity(*job);
}

// Describes a frame by its sizes and its columns. types runs parallel to the frame's names, so the
// same index serves both.
Value frame_summary(Context& c, Request& r) {
  const std::string key = r.arg(1);
  const FrameObj f = c.frame(key);
  List columns;
  for (std::size_t j = 0; j < f.frame.ncols(); ++j) {
    columns.push_back(Value::dict({{Value("label"), Value(f.frame.names()[j])}, {Value("type"), Value(f.types[j])}}));
  }
  return Value::dict({{Value("frames"), Value::list({Value::dict(
                                            {{Value("frame_id"), name_of(key)},
                                             {Value("rows"), Value(static_cast<std::int64_t>(f.frame.nrows()))},
                                             {Value("num_columns"),
                                              Value(static_cast<std::int64_t>(f.frame.ncols()))},
                                             {Value("columns"), Value::list(std::move(columns))}})})}});
}

Value column_summary(Context& c, Request& r) {
  const FrameObj f = c.frame(r.arg(1));
  const std::string col = r.arg(2);
  const auto pos = f.frame.find_column(col);
  if (!pos) throw HttpError{404, "no column " + col + " in " + r.arg(1)};
  // A mean that is NaN is answered as null, since JSON has no NaN.
  const double mean = column_mean(f, *pos);
  return Value::dict(
      {{Value("frames"),
        Value::list({Value::dict({{Value("columns"),
                                   Value::list({Value::dict({{Value("label"), Value(col)},
                                                             {Value("type"), Value(summary_type(f, *pos))},
                                                             {Value("mean"), std::isnan(mean) ? Value() : Value(mean)}})})}})})}});
}

// Checks the builder, frame and response column and picks the features while the request waits,
// then trains in a job. The model's key is the job's destination, and the model appears under it
// once training has ended.
Value build_model(Context& c, Request& r) {
  const std::string algo = r.arg(1);
  if (algo != "drf") throw HttpError{400, "unknown model builder " + algo};
  const std::string frame_key = r.need("training_frame");
  const FrameObj f = c.frame(frame_key);
  const std::string response = r.need("response_column");
  if (!f.frame.has_column(response)) throw HttpError{400, "no response column " + response};
  const auto ignored = text_list(r.get("ignored_columns", "[]"));
  const std::string weights = r.get("weights_column");
  ForestParams p;
  p.ntrees = std::stol(r.get("ntrees", "50"));
  p.max_depth = std::stol(r.get("max_depth", "20"));
  p.min_rows = std::stod(r.get("min_rows", "1"));
  p.nthreads = c.s.nthreads;
  // Without the field the seed stays at the default of ForestParams.
  if (const auto seed = ix::form_field(r.fields, "seed")) p.seed = std::stoll(*seed);
  // The fallback is evaluated before the call, so new_key runs even when the client names the
  // model.
  const std::string model_key = r.get("model_id", c.store.new_key("drf"));
  ModelObj m;
  m.frame_key = frame_key;
  m.response = response;
  for (std::size_t j = 0; j < f.frame.ncols(); ++j) {
    const std::string& name = f.frame.names()[j];
    // The response would give the answer away and the weights are no input, so neither becomes a
    // feature; nor do String columns or those the client ignores. The features keep the frame's
    // column order.
    if (name == response || name == weights || f.types[j] == "String") continue;
    if (std::find(ignored.begin(), ignored.end(), name) != ignored.end()) continue;
    m.features.push_back(name);
    // Levels are kept for Enum columns alone, with kMaxLevels passed as the limit; model_artifact
    // later writes them beside the features.
    if (f.types[j] == "Enum") m.levels[name] = top_levels(f.frame.column(name), kMaxLevels);
  }
  // mutable lets the job fit its own copy of m in place and move it into the store at the end. The
  // body can therefore run just once.
  auto job = c.store.start_job(model_key, [&c, f, m, weights, p, model_key](Job& j) mutable {
    j.check_cancel();
    // This is thrown inside the job, so a request that leaves no features is still answered with a
    // job, and the job is what fails.
    if (m.features.empty()) throw vennelcore::ValueError("no columns to train on");
    const std::vector<double> w = weights.empty() ? std::vector<double>{} : numeric_values(f.frame.column(weights));
    const framekit::Frame& data = f.frame;
    j.set_progress(0.1, "Training the surrogate forest");
    fit_forest(m, data, w, p);
    // fit_forest does not get the job either: a cancel during training is looked for here, after
    // the fit and before the model is stored.
    j.check_cancel();
    c.store.put(model_key, std::move(m));
    c.log("trained " + model_key);
  });
  return job_entity(*job);
}

// The library's own estimators are asked first; a key they do not know must be a forest, or
// c.model answers 404.
Value model_info(Context& c, Request& r) {
  if (auto klime = library_model_info(c, r.arg(1))) return *klime;
  const ModelObj m = c.model(r.arg(1));
  // The first entry is taken as the largest, so importance must come in descending order; nothing
  // sorts it here. Gains of 6, 3 and 1 give scaled values 1, 0.5 and 0.17 and shares 0.6, 0.3 and
  // 0.1. An empty list or gains of zero avoid the division.
  double top = m.importance.empty() ? 0.0 : m.importance.front().second;
  double total = 0;
  for (const auto& [n, g] : m.importance) total += g;
  List names, rel, scaled, pct;
  for (const auto& [n, g] : m.importance) {
    names.emplace_back(n);
    rel.emplace_back(g);
    scaled.emplace_back(top > 0 ? g / top : 0.0);
    pct.emplace_back(total > 0 ? g / total : 0.0);
  }
  // The table goes out by column: four lists of equal length, with names, gains, scaled gains and
  // shares at matching positions.
  const Value data = Value::list({Value::list(std::move(names)), Value::list(std::move(rel)),
                                  Value::list(std::move(scaled)), Value::list(std::move(pct))});
  return Value::dict({{Value("models"),
                       Value::list({Value::dict({{Value("model_id"), name_of(r.arg(1))},
                                                 {Value("output"),
                                                  Value::dict({{Value("variable_importances"),
                                                                Value::dict({{Value("data"), data}})}})}})})}});
}

// Declared ahead because install_routes refers to it before its definition at the end.
Value model_artifact(Context& c, Request& r);

// The reader passed to serve is null for GET and DELETE; a POST route reads its body through it.
struct Route {
  std::string method;
  std::shared_ptr<std::regex> pattern;
  std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader*)> serve;
};

// The path of a request as sent, without its leading "/" and its query:
// the server library's own path is decoded, where an encoded "/" (a column
// named "Pri/ce") would split a segment in two.
std::optional<std::string> raw_path(const httplib::Request& req) {
  const std::string& t = req.target;
  if (t.empty() || t[0] != '/') return std::nullopt;
  // "/3/Frames/a%2Fb?x=1" has its "?" at 15, so 14 characters from position 1 give
  // "3/Frames/a%2Fb". A target without a leading "/" gives none, which dispatch turns into 404.
  return t.substr(1, t.find('?') == std::string::npos ? std::string::npos : t.find('?') - 1);
}

}  // namespace

// Shared by the POST handler here and the server's own refusals set up in main, so that a 413
// reads the same wherever the limit is hit.
std::string too_large(std::size_t limit) {
  return py_json_dumps(Value::dict(
      {{Value("msg"), Value("Payload Too Large: the body is over the backend's limit of " + std::to_string(limit) + " bytes")}}));
}

void refuse_unauthorised(httplib::Response& res) {
  res.status = 401;
  res.set_header("WWW-Authenticate", "Bearer");
  res.set_content(py_json_dumps(Value::dict({{Value("msg"), Value("Unauthorized: the request carries no valid token")}})),
                  "application/json");
}

void install_routes(httplib::Server& server, Store& store, const ServerSettings& settings) {
  // The handlers hold shared pointers to the context and the routes, which therefore live on after
  // this call. The store and settings are held by reference and must outlive the server.
  auto ctx = std::make_shared<Context>(store, settings);
  // The routes in the order they are tried, matched against the path as sent.
  auto routes = std::make_shared<std::vector<Route>>();
  const auto route = [routes, ctx](const std::string& method, const std::string& pattern,
                                   std::function<Value(Context&, Request&)> fn) {
    const auto re = std::make_shared<std::regex>("^" + pattern + "$");
    auto serve = [ctx, re, fn, method](const httplib::Request& req, httplib::Response& res, std::string body,
                                       std::string body_file) {
      Request r{req, {}, {}, raw_path(req).value_or(""), std::move(body), std::move(body_file)};
      const std::string type = req.get_header_value("Content-Type");
      // The type is compared by its beginning, so a charset after it is accepted. A form takes its
      // fields from the body and its query is ignored; any other request, an uploaded table among
      // them, takes them from the query.
      if (req.method == "POST" && (type.empty() || type.rfind("application/x-www-form-urlencoded", 0) == 0)) {
        r.fields = ix::decode_form(r.body);
      } else if (const auto q = req.target.find('?'); q != std::string::npos) {
        r.fields = ix::decode_form(req.target.substr(q + 1));
      }
      // The groups are iterators into r.path, so the match runs on the request's own string.
      // Changing r.path or copying r to outlive it would leave Request::arg reading the wrong
      // memory.
      std::regex_match(r.path, r.match, *re);
      try {
        const Value out = fn(*ctx, r);
        res.status = 200;
        res.set_content(py_json_dumps(out), "application/json");
      } catch (const HttpError& e) {
        // HttpError does not derive from std::exception and needs this handler of its own to keep
        // its status.
        res.status = e.status;
        res.set_content(py_json_dumps(Value::dict({{Value("msg"), Value(e.message)}})), "application/json");
      } catch (const std::exception& e) {
        // Errors in what the client sent end up here too, such as std::stol refusing an ntrees of
        // "abc".
        res.status = 400;
        res.set_content(py_json_dumps(Value::dict({{Value("msg"), Value(std::string(e.what()))}})), "application/json");
      }
      // Logged after the handler, when the status is known. The path is written still encoded and
      // without its query.
      ctx->log(method + " " + r.path + " " + std::to_string(res.status));
    };
    if (method != "POST") {
      routes->push_back({method, re,
                         [serve](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader*) { serve(req, res, req.body, {}); }});
      return;
    }
    // POST bodies are read here rather than by the server library, which
    // answers 413 to any form body over 8 KiB: a parse request names every
    // column with its type, so a wide dataset's form is far larger.
    {
      const std::size_t limit = ctx->s.body_limit;
      const std::string root = ctx->s.root;
      routes->push_back(
          {method, re,
           [serve, limit, root](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader* reader) {
             const httplib::ContentReader& read = *reader;
             if (req.is_multipart_form_data()) {
               res.status = 400;
               res.set_content(
                   py_json_dumps(Value::dict({{Value("msg"), Value("multipart bodies are not accepted")}})),
                   "application/json");
               return;
             }
             // The server library's payload limit does not hold bodies read here
             // (it leaves a body over it unread): the declared length is checked
             // first, a body without one (chunked) as it arrives, refused at the
             // chunk that crosses the limit. A table (text/csv) goes to a file in
             // the root as it arrives and the CSV reader reads it from there, so
             // that its text is held once, by the reader, not also as a growing
             // body; other bodies (forms) are read into memory.
             bool over = false;
             if (req.has_header("Content-Length")) {
               const std::string declared = req.get_header_value("Content-Length");
               // 19 digits fit an unsigned 64-bit number, so strtoull cannot overflow; a longer
               // text is taken as over the limit without being read.
               over = declared.size() > 19 ||
                      std::strtoull(declared.c_str(), nullptr, 10) > static_cast<unsigned long long>(limit);
             }
             // A root that takes no file leaves the table in memory, as other
             // bodies are.
             framekit::TempFile spool;
             // The scratch file is made last, for a table whose declared length is within the
             // limit. When it cannot be made, table is false and the chunks go to body.
             const bool table = !over && req.get_header_value("Content-Type").rfind("text/csv", 0) == 0 &&
                                spool.create_scratch(fs::path(root) / "upload.csv") == 0;
             std::string body;
             int spool_error = 0;
             std::size_t received = 0;
             if (!over) {
               read([&](const char* data, std::size_t n) {
                 // Counted before the chunk is kept: with a limit of 100, chunks of 60 and 60
                 // reach 120, and the second is dropped. A body of exactly 100 passes.
                 received += n;
                 if (received > limit) {
                   over = true;
                   return false;
                 }
                 if (!table) {
                   body.append(data, n);
                   return true;
                 }
                 // Returning false ends the reading, and the errno is kept for the answer below.
                 spool_error = write_fully(spool.fd(), data, n);
                 return spool_error == 0;
               });
             }
             if (over) {
               res.status = 413;
               res.set_content(too_large(limit), "application/json");
               return;
             }
             if (spool_error != 0) {
               res.status = 500;
               res.set_content(py_json_dumps(Value::dict(
                                   {{Value("msg"), Value("cannot keep the uploaded table: " +
                                                         std::string(std::strerror(spool_error)))}})),
                               "application/json");
               return;
             }
             // The call returns after the handler has finished, so spool still holds the file
             // while the handler reads it. An empty path tells the handler to look in body.
             serve(req, res, std::move(body), table ? spool.path().string() : std::string());
           }});
    }
  };
  // One segment, not empty. An encoded "/" is still "%2F" at this point and stays within it, and
  // the longer column summary path cannot match the plain frame pattern.
  const std::string seg = "([^/]+)";
  // Before the general patterns, so that "3/ModelBuilders/klime" reaches its own.
  install_library_routes(route);
  route("GET", "3/Cloud", [](Context& c, Request&) {
    return Value::dict({{Value("cloud_name"), Value(c.s.cloud_name)}, {Value("cloud_healthy"), Value(true)}});
  });
  route("GET", "3/ImportFiles", import_files);
  route("POST", "3/ParseSetup", parse_setup);
  route("POST", "3/Parse", parse);
  route("GET", "3/Frames/" + seg, frame_summary);
  route("GET", "3/Frames/" + seg + "/columns/" + seg + "/summary", column_summary);
  route("POST", "3/ModelBuilders/" + seg, build_model);
  route("GET", "3/Models/" + seg, model_info);
  route("GET", "99/Models.vexo/" + seg, model_artifact);
  route("GET", "3/DKV", [](Context& c, Request&) {
    List keys;
    for (const auto& k : c.store.keys()) keys.emplace_back(k);
    return Value::dict({{Value("keys"), Value::list(std::move(keys))}});
  });
  // Deleting a key that is not there is not an error: a clean-up may run twice.
  route("DELETE", "3/DKV/(.+)", [](Context& c, Request& r) {
    c.store.remove(r.arg(1));
    return Value::dict();
  });
  route("POST", "3/InterpretModel/", [](Context& c, Request& r) {
    InterpretInputs in;
    in.form = r.fields;
    in.dir = c.confined(r.need("vennel_tmp_dir"));
    in.nthreads = c.s.nthreads;
    if (!fs::is_directory(in.dir)) throw HttpError{400, "no directory " + in.dir};
    // The model and frame are looked up next for their 404 alone, before a job is started, and the
    // results are dropped: the job gets the form, not the objects.
    const std::string dest = r.need("destination_key");
    (void)c.model(r.need("model_id"));
    (void)c.frame(r.need("frame_id"));
    // in is copied into the job because the request's fields are gone once it is answered.
    auto job = c.store.start_job(dest, [&c, in](Job& j) {
      run_interpretation(c.store, j, in);
      c.log("interpretation " + j.dest() + " done");
    });
    // Two keys go back: "key" names the job, to be asked after under 3/Jobs, and "dest" repeats
    // the destination the client chose.
    return Value::dict({{Value("key"), name_of(job->key())}, {Value("dest"), name_of(dest)}});
  });
  route("GET", "3/InterpretModel/" + seg, [](Context&, Request&) {
    // The interpretation runs as one job: no inner job to name.
    return Value::dict({{Value("currentJob"), Value()}});
  });
  route("GET", "3/Jobs/" + seg, [](Context& c, Request& r) {
    const auto job = c.store.job(r.arg(1));
    if (!job) throw HttpError{404, "no job " + r.arg(1)};
    return Value::dict({{Value("jobs"), Value::list({job->record()})}});
  });
  route("POST", "3/Jobs/" + seg + "/cancel", [](Context& c, Request& r) {
    const auto job = c.store.job(r.arg(1));
    if (!job) throw HttpError{404, "no job " + r.arg(1)};
    job->request_cancel();
    return Value::dict();
  });
  // Every request reaches the first route of its method whose pattern the
  // path as sent matches; none answers 404.
  const auto dispatch = [routes](const std::string& method, const httplib::Request& req,
                                 httplib::Response& res, const httplib::ContentReader* read) {
    const std::optional<std::string> path = raw_path(req);
    for (const Route& r : *routes) {
      // The path must match as a whole, and the order of registration decides between patterns
      // that both fit.
      if (path && r.method == method && std::regex_match(*path, *r.pattern)) return r.serve(req, res, read);
    }
    res.status = 404;
  };
  // The server library gets one catch-all per method, so its own matching on decoded paths plays
  // no part. The POST form hands over a reader, which leaves the body unread until a route has
  // been chosen.
  server.Get(".*", [dispatch](const httplib::Request& req, httplib::Response& res) {
    dispatch("GET", req, res, nullptr);
  });
  server.Delete(".*", [dispatch](const httplib::Request& req, httplib::Response& res) {
    dispatch("DELETE", req, res, nullptr);
  });
  server.Post(".*", [dispatch](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& read) { dispatch("POST", req, res, &read); });
}

namespace {

// Writes the forest as an archive to a path the client names within the root; the answer itself is
// empty. The two entries are the booster as JSON and the names and levels that go with it.
Value model_artifact(Context& c, Request& r) {
  const ModelObj m = c.model(r.arg(1));
  const std::string target = c.confined(r.need("dir"));
  nlohmann::ordered_json meta;
  meta["model_id"] = r.arg(1);
  meta["response"] = m.response;
  meta["features"] = m.features;
  meta["levels"] = m.levels;
  write_archive(target, {{"model.json", m.estimator->get_booster().save_raw("json")},
                         {"features.json", py_json_dumps(meta)}});
  return Value::dict();
}

}  // namespace

}  // namespace interp_backend
