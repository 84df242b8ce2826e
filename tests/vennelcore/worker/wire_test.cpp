// Wire records against the bytes python3-msgpack writes, and the records'
// refusals of what is not a request or a reply.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/worker/log_handler.h"
#include "vennelcore/worker/sigv4.h"
#include "vennelcore/worker/wire.h"

namespace vennelcore::worker {
namespace {

// Reads lines of a name, a tab and the expected bytes in hex. A file that cannot be opened gives
// an empty map. In a line without a tab, `tab` is npos and tab + 1 wraps to 0, so the whole line
// becomes both name and value.
std::map<std::string, std::string> goldens() {
  std::map<std::string, std::string> out;
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/worker/wire_goldens.txt");
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

TEST(WireGolden, RecordsPackAsPythonMsgpackDoes) {
  auto g = goldens();
  // Five names are used here and two in the log test. operator[] would quietly add an empty string
  // for a name that is absent, so the count is checked first.
  ASSERT_EQ(g.size(), 7u);
  const Request r{
      .cid = 7,
      .key = "ab12cd",
      .func = "rundriver",
      .payload = core::py_json_dumps(Value::dict({{"train_data", "/srv/ab12cd/train.csv"}, {"n", 1}}))};
  EXPECT_EQ(hex(pack(r.dump())), g["request"]);
  EXPECT_EQ(hex(Response{.cid = 42, .typ = 2, .payload = Value::dict({{"progress", 0.5}})}.pack()),
            g["response_sync"]);
  EXPECT_EQ(hex(Response{.cid = 42, .typ = 1, .payload = Value()}.pack()), g["response_ping"]);
  const Value text_payload =
      Value::dict({{"error", "caf\xc3\xa9 \xe2\x98\x83"}, {"n", Value::list({1, 2.5, true, Value()})}});
  EXPECT_EQ(hex(Response{.cid = 300, .typ = 3, .payload = text_payload}.pack()), g["response_text"]);
  // The values sit past the limits of msgpack's short forms: 40 characters exceed the 31 of a
  // fixstr, -33 is one below the smallest negative fixint, and 1 << 40 needs a 64 bit integer.
  // Bytes must keep a type apart from text.
  EXPECT_EQ(hex(pack(Value::dict({{"b", Value::bytes(std::string("\x00\x01\xff", 3))},
                                  {"s", std::string(40, 'x')},
                                  {"big", std::int64_t{1} << 40},
                                  {"neg", -33},
                                  {"f", 1.25}}))),
            g["bytes_and_text"]);
}

TEST(WireGolden, LogMessagesUseFixstrAndStr8) {
  auto g = goldens();
  logging::LogRecord rec;
  rec.levelno = 10;
  rec.message = "ten bytes!";
  // Both texts here are 10 bytes long, within the 31 a fixstr holds; the 100 bytes below need
  // str8, which has a length byte of its own.
  EXPECT_EQ(hex(RedisLogHandler::message_of(rec, "VAZ_NODE:3")), g["log_fixstr"]);
  rec.levelno = 9;
  rec.message = std::string(100, 'x');
  EXPECT_EQ(hex(RedisLogHandler::message_of(rec, "")), g["log_str8"]);
}

TEST(Wire, RequestRoundTripKeepsPayloadText) {
  const Request r{.cid = 12, .key = "k1", .func = "ok", .payload = "{\"a\": [1, 2]}"};
  auto back = Request::unpack(pack(r.dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cid, 12);
  EXPECT_EQ(back->key, "k1");
  EXPECT_EQ(back->func, "ok");
  // The payload is compared as text: unpack hands the JSON on as it came, spaces included.
  EXPECT_EQ(back->payload, r.payload);
  // A fifth entry is ignored.
  Value d = r.dump();
  d.set("Z", 1);
  EXPECT_TRUE(Request::unpack(pack(d)));
}

TEST(Wire, RequestUnpackRefusesWhatIsNotARequest) {
  const std::string bad_utf8 = "\xff\xfe";
  struct Case {
    const char* what;
    std::string bytes;
    bool head;  // the key is still readable
  };
  const Case cases[] = {
      {.what = "not msgpack", .bytes = std::string("\xc1\x00", 2), .head = false},
      {.what = "a list", .bytes = pack(Value::list({1, 2})), .head = false},
      {.what = "no P", .bytes = pack(Value::dict({{"X", 1}, {"K", "k"}, {"F", "f"}})), .head = true},
      {.what = "K not text",
       .bytes = pack(Value::dict({{"X", 1}, {"K", 5}, {"F", "f"}, {"P", "{}"}})),
       .head = false},
      {.what = "F bytes",
       .bytes = pack(Value::dict({{"X", 1}, {"K", "k"}, {"F", Value::bytes("f")}, {"P", "{}"}})),
       .head = true},
      // Without its own id an answer would mark another task's status.
      {.what = "X text",
       .bytes = pack(Value::dict({{"X", "12"}, {"K", "k"}, {"F", "f"}, {"P", "{}"}})),
       .head = false},
      {.what = "X float", .bytes = pack(Value::dict({{"X", 1.5}, {"K", "k"}, {"F", "f"}})), .head = false},
      {.what = "no X", .bytes = pack(Value::dict({{"K", "k"}, {"F", "f"}, {"P", "{}"}})), .head = false},
      {.what = "K not UTF-8",
       .bytes = pack(Value::dict({{"X", 1}, {"K", bad_utf8}, {"F", "f"}, {"P", "{}"}})),
       .head = false},
      {.what = "trailing bytes",
       .bytes = pack(Request{.cid = 1, .key = "k", .func = "f", .payload = "{}"}.dump()) + "x",
       .head = false},
  };
  // The head is readable when X is an integer and K is valid text, even if F or P is missing or of
  // the wrong type. Trailing bytes spoil the head too, although the record before them is
  // complete.
  for (const auto& c : cases) {
    EXPECT_FALSE(Request::unpack(c.bytes)) << c.what;
    EXPECT_EQ(readable_head(c.bytes).has_value(), c.head) << c.what;
  }
}

TEST(Wire, ResponseUnpackDecodesPayloadAndRefusesBadJson) {
  auto back =
      Response::unpack(Response{.cid = 3, .typ = 5, .payload = Value::dict({{"progress", 0.5}})}.pack());
  // Stops the test here, since the lines below dereference the optional.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->typ, 5);
  EXPECT_DOUBLE_EQ(back->payload.get("progress").as_double(), 0.5);
  // The msgpack record is well formed and has its three keys; only the JSON text inside P is
  // broken.
  EXPECT_FALSE(Response::unpack(pack(Value::dict({{"X", 3}, {"T", 2}, {"P", "{not json"}}))));

  // Floats that are no numbers travel as Python's json writes them, and come
  // back as the floats they were.
  const std::string packed =
      Response{.cid = 3, .typ = 5, .payload = Value::dict({{"loss", std::nan("")}, {"best", -INFINITY}})}
          .pack();
  EXPECT_EQ(unpack(packed).get("P").as_string(), R"({"loss": NaN, "best": -Infinity})");
  back = Response::unpack(packed);
  ASSERT_TRUE(back);
  // NaN is unequal to itself, so it needs isnan, while the infinity below can be compared
  // directly.
  EXPECT_TRUE(std::isnan(back->payload.get("loss").as_double()));
  EXPECT_EQ(back->payload.get("best").as_double(), -INFINITY);
}

TEST(Wire, LoadTakesConstructorNamesOnly) {
  const Request r{.cid = 1, .key = "k", .func = "f", .payload = "{}"};
  // dump writes the short wire keys X, K, F and P, which load does not accept. It wants cid, key,
  // func_name and payload, where func_name fills the field `func`.
  EXPECT_THROW(Request::load(r.dump()), TypeError);
  const Request l =
      Request::load(Value::dict({{"cid", 1}, {"key", "k"}, {"func_name", "f"}, {"payload", "{}"}}));
  EXPECT_EQ(l.func, "f");
  // A missing payload is an error, but a null one, as in the response below, is accepted because
  // its key is present.
  EXPECT_THROW(Request::load(Value::dict({{"cid", 1}, {"key", "k"}, {"func_name", "f"}})), TypeError);
  EXPECT_THROW(Response::load(Value("x")), TypeError);
  EXPECT_EQ(Response::load(Value::dict({{"cid", 1}, {"typ", 2}, {"payload", Value()}})).typ, 2);
}

}  // namespace
}  // namespace vennelcore::worker
