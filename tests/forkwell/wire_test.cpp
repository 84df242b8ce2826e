// The service's pieces that need no process: request reading, answer
// writing, durations, the allow-list and the command line.
#include <gtest/gtest.h>

#include <stdexcept>

#include "forkwell/allow_list.h"
#include "forkwell/options.h"
#include "forkwell/wire.h"

namespace forkwell {
namespace {

TEST(ForkwellWire, DurationsPrintAsHoursMinutesSeconds) {
  const std::pair<std::int64_t, std::string_view> rows[] = {
      {500, "8m20s"}, {60, "1m0s"}, {3600, "1h0m0s"}, {0, "0s"}, {30, "30s"}, {3661, "1h1m1s"}, {-5, "-5s"}};
  for (const auto& [s, text] : rows) EXPECT_EQ(duration_text(s), text) << s;
}

TEST(ForkwellWire, StringsEscapeMarkupControlsAndBadBytes) {
  EXPECT_EQ(json_string("a<b>&c"), R"("a\u003cb\u003e\u0026c")");
  EXPECT_EQ(json_string("q\"\\\n\r\t\x01"), R"("q\"\\\n\r\t\u0001")");
  EXPECT_EQ(json_string("\xff" "ok\xc3"), R"("\ufffdok\ufffd")");
  EXPECT_EQ(json_string("caf\xc3\xa9 \xe2\x80\xa8"), "\"caf\xc3\xa9 \\u2028\"");
  EXPECT_EQ(encode_response(7, std::string("x"), std::nullopt), "{\"id\":7,\"result\":\"x\",\"error\":null}\n");
  EXPECT_EQ(encode_response(18446744073709551615ull, std::nullopt, std::string("e")),
            "{\"id\":18446744073709551615,\"result\":null,\"error\":{\"code\":0,\"message\":\"e\"}}\n");
}

TEST(ForkwellWire, RequestsAreReadWithTheirMembersInAnyCase) {
  Request r = decode_request(R"({"ID":18446744073709551615,"Method":"query","params":{"Command":["/p","a"],"input":"x"}} trailing)");
  EXPECT_EQ(r.id, 18446744073709551615ull);
  EXPECT_EQ(r.method, "query");
  EXPECT_EQ(r.command, (Command{"/p", "a"}));
  EXPECT_EQ(r.input, "x");
  EXPECT_TRUE(r.params_error.empty());
  // The exact name wins over one that differs only in case.
  EXPECT_EQ(decode_request(R"({"METHOD":"x","method":"query","params":null})").method, "query");
  // A null "params" is an empty command list; a missing one is refused once
  // the method is known.
  r = decode_request(R"({"method":"query","params":null,"extra":[1]})");
  EXPECT_TRUE(r.command.empty());
  EXPECT_TRUE(r.params_error.empty());
  EXPECT_FALSE(decode_request(R"({"method":"query"})").params_error.empty());
  EXPECT_FALSE(decode_request(R"({"method":"query","params":{"command":"/p"}})").params_error.empty());
  EXPECT_FALSE(decode_request(R"({"method":"query","params":{"input":3}})").params_error.empty());
  for (const char* bad : {"", "   ", "[1]", "{\"id\":-1}", "{\"id\":1.5}", "{\"id\":\"7\"}", "{\"method\":3}", "{"})
    EXPECT_THROW(decode_request(bad), std::invalid_argument) << bad;
}

TEST(ForkwellAllowList, PathsMatchByDirectoryWildcardsOnly) {
  const AllowList allow({{"/data/*/env/bin/python", "/data/*/score.py"}, {"/usr/bin/tool", "--flag"}});
  struct Row {
    Command command;
    bool allowed;
  };
  const Row rows[] = {
      {.command = {"/data/e1/env/bin/python", "/data/e1/score.py"}, .allowed = true},
      {.command = {"/data/e1/env/bin/python", "/data/e2/score.py"}, .allowed = true},
      {.command = {"/data/a/b/env/bin/python", "/data/e1/score.py"}, .allowed = false},  // "*" is one name
      {.command = {"/data/../etc/env/bin/python", "/data/e1/score.py"}, .allowed = false},
      {.command = {"/data/./e1/env/bin/python", "/data/e1/score.py"}, .allowed = false},
      {.command = {"/data//e1/env/bin/python", "/data/e1/score.py"}, .allowed = false},
      {.command = {"/data/.hidden/env/bin/python", "/data/e1/score.py"}, .allowed = false},
      {.command = {"/data/e1/env/bin/python"}, .allowed = false},
      {.command = {"/usr/bin/tool", "--flag"}, .allowed = true},
      {.command = {"/usr/bin/tool", "--flag", "more"}, .allowed = false},
      {.command = {"tool", "--flag"}, .allowed = false},
      {.command = {std::string("/usr/bin/tool\0x", 15), "--flag"}, .allowed = false},
  };
  for (const Row& r : rows) EXPECT_EQ(allow.allows(r.command), r.allowed) << command_text(r.command);

  const std::vector<Command> refused[] = {
      {{"python3", "x"}},             // no search path
      {{"/data/*/score*.py"}},        // wildcard in a file name
      {{"/data/e1/../score.py"}},     // not normalised
      {{"/usr/bin/tool", "--f*"}},    // wildcard outside a path
      {{}},
  };
  for (const auto& p : refused) EXPECT_THROW(AllowList{p}, std::invalid_argument);
  EXPECT_TRUE(AllowList::on_demand_scorers("/srv/data").allows(
      {"/srv/data/lumex_experiment_ab/env/bin/python", "/srv/data/lumex_experiment_ab/lumex_klime_ondemand.py"}));
}

TEST(ForkwellOptions, CommandLineForms) {
  ParsedOpts p = parse_options({"-address", "127.0.0.1:9000", "--timeout=30", "--token-file", "t", "rest", "-x"});
  ASSERT_TRUE(p.opts) << p.message;
  EXPECT_EQ(p.opts->address, "127.0.0.1:9000");
  EXPECT_EQ(p.opts->timeout, 30);
  p = parse_options({"-token-file=t"});
  ASSERT_TRUE(p.opts);
  EXPECT_EQ(p.opts->address, "127.0.0.1:8080");
  EXPECT_EQ(p.opts->timeout, 500);

  const std::pair<std::vector<std::string>, std::string_view> refused[] = {
      {{"-token-file", "t", "-timeout", "soon"}, "invalid value \"soon\" for flag -timeout"},
      {{"-token-file", "t", "-nope"}, "flag provided but not defined: -nope"},
      {{"-token-file", "t", "-timeout"}, "flag needs an argument: -timeout"},
      {{"-h"}, "Usage of forkwell:"},
      {{"-timeout", "5"}, "-token-file is required"},
  };
  for (const auto& [args, text] : refused) {
    p = parse_options(args);
    EXPECT_FALSE(p.opts);
    EXPECT_NE(p.message.find(text), std::string::npos) << p.message;
    EXPECT_NE(p.message.find("reverse proxy request timeout (in seconds) (default 500)"), std::string::npos);
  }
}

}  // namespace
}  // namespace forkwell
