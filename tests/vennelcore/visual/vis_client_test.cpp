// The plot client against a scripted data server on 127.0.0.1: the requests
// it sends, byte for byte, and what it makes of each kind of reply.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string_view>
#include <thread>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/visual/exercise.h"
#include "vennelcore/visual/fake_vis_server.h"
#include "vennelcore/visual/vis_client.h"

namespace vennelcore::visual {
namespace {

using core::Value;

std::string uri(const std::string& frame) {
  return std::filesystem::absolute(frame + ".agg").lexically_normal().string();
}

TEST(VisClient, RequestsAreSentAsTheServerReadsThem) {
  FakeVisServer s;
  const VisClient c(s.address());
  c.get_histobar(std::string("data/./f"), std::string("C\xc3\xa9"), Value(10));
  c.get_stats(std::string("f"));
  c.get_scale(std::string("f"), 0, 0);
  c.get_parallel_coordinates_plot(std::string("f"), Value::list({}));
  c.get_loess_regression(std::string("f"), std::string("a"), std::nullopt, 1);
  const auto seen = s.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].path, "/");
  EXPECT_EQ(seen[0].content_type, "");
  EXPECT_EQ(seen[0].body,
            "{\"req\": {\"graphic\": {\"type\": \"histobar\", \"parameters\": {\"variable_name\": "
            "\"C\\u00e9\", \"number_of_bars\": 10}}, \"data\": {\"uri\": \"" +
                uri("data/f") + "\"}}}");
  EXPECT_EQ(seen[1].body,
            "{\"req\": {\"graphic\": {\"type\": \"stats\"}, \"data\": {\"uri\": \"" + uri("f") + "\"}}}");
  EXPECT_NE(seen[2].body.find("\"parameters\": {\"data_min\": 0.0, \"data_max\": 1.0}"), std::string::npos);
  EXPECT_NE(seen[3].body.find("\"type\": \"parallel_coordinates_plot\", \"parameters\": {}"),
            std::string::npos);
  EXPECT_NE(seen[4].body.find("{\"x_variable_name\": \"a\", \"y_variable_name\": null, \"bandwidth\": 1.0}"),
            std::string::npos);
  EXPECT_THROW(c.get_stats(std::nullopt), TypeError);
  EXPECT_THROW(VisClient(std::nullopt).get_stats(std::string("f")), TypeError);
  // The parallel-coordinates columns must be a list: a tuple of names is
  // refused, naming the argument, and nothing is sent.
  try {
    c.get_parallel_coordinates_plot(std::string("f"), Value::tuple({Value("a")}));
    ADD_FAILURE() << "a tuple of names was sent";
  } catch (const TypeError& e) {
    EXPECT_NE(e.message().find("variable_names"), std::string::npos) << e.message();
  }
  EXPECT_EQ(s.requests().size(), 5u);
}

TEST(VisClient, RepliesBecomeRecordsEmptyRecordsOrErrors) {
  FakeVisServer s;
  const VisClient c(s.address());
  const auto histobar = [&] { return c.get_histobar(std::string("f"), std::string("x"), Value(3)); };
  for (const char* empty : {"null", "{}", "[]", "\"\""}) {
    s.reply(200, empty);
    EXPECT_EQ(core::py_repr(histobar()->dump()), "{'variable_name': '', 'bins': [], 'counts': []}") << empty;
  }
  s.reply(200, R"({"variable_name": "x", "bins": [1, 2], "counts": [5, 6]})");
  EXPECT_EQ(core::py_repr(histobar()->dump()), "{'variable_name': 'x', 'bins': [1, 2], 'counts': [5, 6]}");
  // The server's JSON writer sends NaN and the infinities as bare words.
  s.reply(200, R"({"variable_name": "x", "bins": [NaN], "counts": [Infinity, -Infinity]})");
  EXPECT_EQ(core::py_repr(histobar()->dump()),
            "{'variable_name': 'x', 'bins': [nan], 'counts': [inf, -inf]}");
  s.reply(200, "not json");
  EXPECT_THROW(histobar(), ValueError);

  struct Failure {
    int status;
    std::string body;
    std::string message;
    bool server_exception;
  };
  const Failure failures[] = {
      {.status = 500,
       .body = R"({"msg": "  no such frame \n"})",
       .message = "no such frame",
       .server_exception = true},
      {.status = 502, .body = "gateway down", .message = "gateway down", .server_exception = true},
      {.status = 204, .body = "", .message = "", .server_exception = true},
      {.status = 200,
       .body = R"({"error": "bad column"})",
       .message = "bad column",
       .server_exception = false},
      {.status = 200,
       .body = R"({"error": {"message": "deep"}})",
       .message = "deep",
       .server_exception = false},
      {.status = 200,
       .body = R"({"error": {"code": 3}})",
       .message = "Visualization for histobar has failed",
       .server_exception = false},
      {.status = 200,
       .body = R"({"error": null, "variable_name": "x", "bins": [], "counts": []})",
       .message = "None",
       .server_exception = false},
      {.status = 200,
       .body = R"({"error": ["code"]})",
       .message = "Visualization for histobar has failed",
       .server_exception = false},
      {.status = 400,
       .body = "{\"msg\": \"\\u001c\\t gone \\u001f\"}",
       .message = "gone",
       .server_exception = true},
      // Unicode spaces and line breaks count as white space too; a space
      // inside the message stays.
      {.status = 500,
       .body = "{\"msg\": \"\\u3000\\u00a0no\\u2003frame\\u2028\\u0085 \"}",
       .message = "no\u2003frame",
       .server_exception = true},
      // Unicode white space is trimmed too (no-break space, ideographic space,
      // line separator), never a character inside the text.
      {.status = 500,
       .body = "{\"msg\": \"\\u00a0\\u3000lost\\u00a0frame\\u2028 \\u0085\"}",
       .message = "lost\u00a0frame",
       .server_exception = true},
  };
  for (const Failure& f : failures) {
    s.reply(f.status, f.body);
    try {
      histobar();
      ADD_FAILURE() << f.body;
    } catch (const VisDataServerException& e) {
      EXPECT_TRUE(f.server_exception) << f.body;
      EXPECT_EQ(e.message(), f.message);
    } catch (const Exception& e) {
      EXPECT_FALSE(f.server_exception) << f.body;
      EXPECT_EQ(e.message(), f.message);
    }
  }
  // An error report that is a number, a truth value or a list naming
  // "message" gives no message.
  for (const char* report : {R"({"error": 3})", R"({"error": false})", R"({"error": ["message"]})"}) {
    s.reply(200, report);
    EXPECT_THROW(histobar(), TypeError) << report;
  }
  // A member the record lacks, or a name that is not text.
  s.reply(200, R"({"variable_name": "x", "bins": [], "counts": [], "more": 1})");
  EXPECT_THROW(histobar(), TypeError);
  s.reply(200, R"({"variable_name": 7, "bins": [], "counts": []})");
  EXPECT_THROW(histobar(), TypeError);
  // Graphics whose reply may lack its main member.
  s.reply(200, R"({"column_names": []})");
  EXPECT_EQ(c.get_heatmap(std::string("f"))->get("number_of_rows"), Value(0));
  s.reply(
      200,
      R"({"profiles": [1], "variable_names": [], "counts": [], "is_categorical": [], "cluster_indices": [],
                   "data_min_max": [], "member_indices": [2]})");
  EXPECT_EQ(c.get_parallel_coordinates_plot(std::string("f"))->get("profiles"), Value::list({Value(1)}));
}

// The bar-chart request names its column `variable_name`; the record keeps it
// as `x_variable_name`, whichever of the two the reply uses.
TEST(VisClient, BarChartReplyLoadsUnderEitherNameOfItsColumn) {
  FakeVisServer s;
  const VisClient c(s.address());
  const auto chart = [&] {
    return core::py_repr(c.get_barchart(std::string("f"), std::string("colour"))->dump());
  };
  s.reply(200, R"({"x_values": ["a", "b"], "y_values": [3, 4], "variable_name": "colour"})");
  EXPECT_EQ(chart(), "{'x_values': ['a', 'b'], 'y_values': [3, 4], 'x_variable_name': 'colour'}");
  s.reply(200, R"({"x_values": ["a"], "y_values": [3], "x_variable_name": "colour"})");
  EXPECT_EQ(chart(), "{'x_values': ['a'], 'y_values': [3], 'x_variable_name': 'colour'}");
  s.reply(200, "{}");
  EXPECT_EQ(chart(), "{'x_values': [], 'y_values': [], 'x_variable_name': ''}");
  s.reply(200, R"({"error": "bad column"})");
  EXPECT_THROW(chart(), Exception);
  s.reply(200, R"({"x_values": [], "y_values": []})");
  EXPECT_THROW(chart(), TypeError);
  EXPECT_NE(s.requests().at(0).body.find(
                "\"type\": \"bar_chart\", \"parameters\": {\"variable_name\": \"colour\"}"),
            std::string::npos);
}

// A server whose queue of waiting connections is full takes the client's
// connection in only after the first seconds (the system retries the
// unanswered connect): the post waits for it and gets the reply, however long
// it takes.
TEST(VisClient, APostWaitsForASlowServerWithoutATimeLimit) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(listener, 0), 0);  // room for one waiting connection
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // The one place in the queue is taken, so the client's connect goes unanswered.
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), len), 0);
  std::thread server([&] {
    std::this_thread::sleep_for(std::chrono::seconds(11));
    ::close(::accept(listener, nullptr, nullptr));
    // A client that gave up never comes back: the server stops waiting too.
    pollfd waiting{.fd = listener, .events = POLLIN, .revents = 0};
    if (::poll(&waiting, 1, 30'000) != 1) return;
    const int conn = ::accept(listener, nullptr, nullptr);
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string_view reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnull";
    EXPECT_EQ(::write(conn, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    ::close(conn);
  });
  const VisClient c("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  const auto started = std::chrono::steady_clock::now();
  std::string outcome;
  try {
    outcome = core::py_repr(c.get_stats(std::string("f"))->dump());
  } catch (const Exception& e) {
    outcome = e.message();
  }
  server.join();
  ::close(filler);
  ::close(listener);
  EXPECT_EQ(outcome, "{'number_of_columns': 0, 'number_of_rows': 0, 'column_names': [], 'column_is_categorical': []}");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(11));
}

TEST(VisClient, DotplotAsksForItsHistogramAndOutliers) {
  FakeVisServer s;
  const VisClient c(s.address());
  s.reply(200, R"({"stacks": [1], "variable_name": "C1", "x_values": [0.5], "scale_min": 0, "scale_max": 2,
                   "histogram": "replaced"})");
  s.reply(200, "{}");
  s.reply(200, R"({"something": 1})");
  const auto r = c.get_dotplot(std::string("f"), std::string("C1"), Value(10));
  const auto seen = s.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(
      seen[0].body.find("\"type\": \"dotplot\", \"parameters\": {\"variable_name\": \"C1\", \"digits\": 10}"),
      std::string::npos);
  EXPECT_NE(
      seen[1].body.find(
          "\"type\": \"histogram\", \"parameters\": {\"variable_name\": \"C1\", \"number_of_bars\": 0}"),
      std::string::npos);
  EXPECT_NE(seen[2].body.find(
                "\"type\": \"outliers\", \"parameters\": {\"variable_names\": [\"C1\"], \"alpha\": 0.1}"),
            std::string::npos);
  EXPECT_EQ(core::py_repr(r->dump()),
            "{'stacks': [1], 'variable_name': 'C1', 'x_values': [0.5], 'scale_min': 0, 'scale_max': 2, "
            "'histogram': {'counts': [], 'variable_name': [], 'number_of_bars': 0, 'number_of_ticks': 0, "
            "'scale_max': 1, 'scale_min': 0}, 'outliers': {'row_indices': []}}");
}

TEST(VisClient, PlotwiseRepliesAreRepairedBeforeLoading) {
  FakeVisServer s;
  const VisClient c(s.address());
  const std::string groups = R"("barcharts": {"unbalanced": []},
      "histograms": {"spikes": [], "skewed": [], "unusual": [], "gaps": [], "transformations": [1]},
      "boxplots": {"disparate": [], "heteroscedastic": []})";
  s.reply(200, R"({"scatterplots": {"correlated": [3]}, "transformations": 1, )" + groups + "}");
  const auto r = c.get_plotwise(std::string("f"), Value(5));
  EXPECT_EQ(core::py_repr(r->dump().get(Value("scatterplots"))),
            "{'clumpy': [], 'correlated': [3], 'unusual': []}");
  EXPECT_EQ(r->get("outliers"), Value::list({}));
  s.reply(200, R"({"scatterplots": {"correlated": []}, "barcharts": {"unbalanced": [1]}})");
  EXPECT_EQ(core::py_repr(c.get_plotwise(std::string("f"), Value(5))->dump().get(Value("barcharts"))),
            "{'unbalanced': []}");
  s.reply(200, R"({"scatterplots": {"clumpy": []}, )" + groups + "}");
  EXPECT_THROW(c.get_plotwise(std::string("f"), Value(5)), TypeError);
  // A group that is no object, a group member without a default missing, or
  // a "transformations" anywhere but at the top and in "histograms".
  const std::string bad[] = {
      R"({"scatterplots": {"correlated": []}, "barcharts": null, "histograms": {"spikes": [], "skewed": [],
          "unusual": [], "gaps": []}, "boxplots": {"disparate": [], "heteroscedastic": []}})",
      R"({"scatterplots": {"correlated": []}, "barcharts": {"unbalanced": []}, "histograms": {"spikes": [],
          "skewed": [], "gaps": []}, "boxplots": {"disparate": [], "heteroscedastic": []}})",
      R"({"scatterplots": {"correlated": []}, )" + groups + R"(, "biplot": null})",
      R"({"scatterplots": {"correlated": [], "transformations": []}, )" + groups + "}",
  };
  for (const std::string& reply : bad) {
    s.reply(200, reply);
    EXPECT_THROW(c.get_plotwise(std::string("f"), Value(5)), TypeError) << reply;
  }
  s.reply(200, "{}");
  const auto empty = c.get_plotwise(std::string("f"), Value(5))->dump();
  EXPECT_EQ(core::py_repr(empty.get(Value("biplot"))),
            "{'components': [], 'loadings': [], 'number_of_rows': 0, 'number_of_columns': 0, "
            "'component_names': [], 'counts': []}");
}

// The graphic kind a request asks for.
std::string graphic_type(const std::string& body) {
  const std::string key = "\"type\": \"";
  const std::size_t at = body.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  return body.substr(from, body.find('"', from) - from);
}

TEST(VisExercise, SeventeenStepsOneLineEachInOrder) {
  FakeVisServer s;
  std::ostringstream out;
  vis_test("frame", out, s.address());
  std::vector<std::string> types;
  for (const auto& r : s.requests()) {
    types.push_back(graphic_type(r.body));
    EXPECT_NE(r.body.find(uri("frame")), std::string::npos) << r.body;
  }
  // The dot plot asks for its histogram and outliers too.
  const std::vector<std::string> expected = {"distribution_plot",
                                             "distribution_plot",
                                             "distribution_plot",
                                             "distribution_plot",
                                             "dotplot",
                                             "histogram",
                                             "outliers",
                                             "heatmap",
                                             "heatmap",
                                             "histobar",
                                             "linear_regression",
                                             "loess_regression",
                                             "network",
                                             "outliers",
                                             "parallel_coordinates_plot",
                                             "scatterplot",
                                             "series_plot",
                                             "series_plot",
                                             "stats"};
  EXPECT_EQ(types, expected);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 17u) << out.str();
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("{'") && line.ends_with("}")) << line;
  // The dot plot's nested records show as their type and identity.
  EXPECT_TRUE(std::regex_search(lines[4], std::regex("'histogram': <Histogram object at 0x[0-9a-f]+>")))
      << lines[4];
}

TEST(VisExercise, TheFirstFailureEndsTheRunKeepingEarlierLines) {
  {
    FakeVisServer s;
    s.reply(200, "{}");
    s.reply(200, R"({"error": "no column C2"})");
    std::ostringstream out;
    EXPECT_THROW(vis_test("frame", out, s.address()), std::exception);
    const std::string printed = out.str();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(s.requests().size(), 2u);
  }
  // Nothing listens: the first step fails and nothing is printed.
  std::ostringstream out;
  EXPECT_THROW(vis_test("frame", out, "http://127.0.0.1:1"), std::exception);
  EXPECT_EQ(out.str(), "");
  // The error names the address without the credential it was given.
  try {
    vis_test("frame", out, "http://bob:S3cret@127.0.0.1:1");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("S3cret"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("at http://**********@127.0.0.1:1/ did not answer"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace vennelcore::visual
