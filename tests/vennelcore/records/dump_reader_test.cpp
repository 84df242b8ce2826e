// A record read straight from the archive its dump was saved in is the
// record (or the error) that loading the saved map and then Record::load
// give, and the archive is left where that leaves it.

#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/records/dump_reader.h"
#include "vennelcore/records/dump_writer.h"
#include "vennelcore/records/record.h"
#include "vennelcore/storage/value.h"

namespace vm = vennelcore::records;
namespace vc = vennelcore::core;
using vennelcore::Value;
using vennelcore::ValueKind;

namespace {

using Writer = std::function<void(cereal::PortableBinaryOutputArchive&)>;

// The stored bytes: what `write` writes, then a marker value.
std::string stored(const Writer& write) {
  std::ostringstream os(std::ios::binary);
  {
    // The inner block ends the archive's life before the stream's bytes are taken, so the returned
    // string is complete and nothing can be written after the copy.
    cereal::PortableBinaryOutputArchive ar(os);
    write(ar);
    // The marker shows where a reader stopped: one that leaves bytes of the record unread, or
    // takes too many, does not find 'end' next.
    vc::save(ar, Value("end"));
  }
  return os.str();
}

// The record's dump as text (or the error's text), then the value read
// after it.
std::string read_back(const std::string& bytes, const std::string& kind, bool direct) {
  // Both routes share everything here but the load itself, so two returned texts differ only if
  // the record, the error message or the archive's position differs. The archive reads its leading
  // byte-order flag when it is constructed, outside the try, so `bytes` must hold at least that
  // one byte.
  std::istringstream is(bytes, std::ios::binary);
  cereal::PortableBinaryInputArchive ar(is);
  std::string out;
  try {
    vm::RecordPtr r;
    if (direct) {
      r = vm::load_dump(ar, kind);
    } else {
      Value d;
      vc::load(ar, d);
      r = vm::Record::load(kind, d);
    }
    out = vennelcore::py_repr(r->dump());
    Value end;
    vc::load(ar, end);
    out += " then " + vennelcore::py_repr(end);
  } catch (const std::exception& e) {
    // This replaces whatever `out` held, so a record that loads but has no readable value after it
    // counts as an error too. Only the message is kept, not the exception's type.
    out = std::string("error: ") + e.what();
  }
  return out;
}

// `n` appears in two of the fields, so matrices made with 3 and 4 differ in their dump text and a
// mix-up between them shows.
vm::RecordPtr cm(const Value& labels, int n) {
  return vm::Record::make("ConfusionMatrix", {labels, Value::list({Value::list({Value(n), Value(1)})}),
                                              Value::list({Value(n)}), Value::list({Value(1)}), Value(0)});
}

}  // namespace

// Each case is written once and the same bytes are read by both routes. The route through the map
// supplies the expected text, so the error messages of the failing cases need not be spelled out
// here.
TEST(RecordDumpReader, ReadsWhatTheSavedMapLoadsAs) {
  const Value labels = Value::list({Value("no"), Value("yes")});
  const vm::RecordPtr cm1 = cm(labels, 3), cm2 = cm(labels, 4);
  auto roc_of = [&](Value cms) {
    return vm::Record::make("ROC", {Value(0.8), Value(0.7), Value::list({Value(0.1), Value(0.9)}), std::move(cms),
                                    Value(cm2)});
  };
  const vm::RecordPtr roc = roc_of(Value::list({Value(cm1), Value(cm2), Value(cm1)}));
  vm::RecordPtr with_extra = roc_of(Value::list({Value(cm1)}));
  // An attribute set after construction is carried by the dump, but a load passes it to the
  // constructor as an unexpected keyword.
  with_extra->set("note", Value(1));
  const vm::RecordPtr echo = vm::Record::make("EchoStatus", {Value::list({Value(1), Value(cm1)}), labels});
  const Value roc_map = roc->dump();
  auto roc_map_with = [&](const char* field, Value v) {
    // Containers are shared between handles, so the change goes into a deep copy; `roc_map` serves
    // the other cases and the final check as well.
    Value m = roc_map.deep_copy();
    m.set(Value(field), std::move(v));
    return m;
  };
  Value missing = roc_map.deep_copy();
  missing.as_dict().erase(Value("argmax_cm"));
  const Value cm_map = cm1->dump();

  struct Case {
    const char* what;
    const char* kind;
    Writer write;
  };
  const Case cases[] = {
      {.what = "dump writer, nested records and a list of them",
       .kind = "ROC",
       .write = [&](auto& ar) { vm::save_dump(ar, *roc); }},
      {.what = "a record inside a plain value, a list saved before",
       .kind = "EchoStatus",
       .write =
           [&](auto& ar) {
             vc::save(ar, labels);
             vm::save_dump(ar, *echo);
           }},
      {.what = "the saved dump map", .kind = "ROC", .write = [&](auto& ar) { vc::save(ar, roc_map); }},
      {.what = "an extra attribute", .kind = "ROC", .write = [&](auto& ar) { vm::save_dump(ar, *with_extra); }},
      {.what = "a missing field", .kind = "ROC", .write = [&](auto& ar) { vc::save(ar, missing); }},
      {.what = "records as a tuple",
       .kind = "ROC",
       .write = [&](auto& ar) { vc::save(ar, roc_map_with("threshold_cms", Value::tuple({cm_map}))); }},
      {.what = "records as a map's keys",
       .kind = "ROC",
       .write = [&](auto& ar) { vc::save(ar, roc_map_with("threshold_cms", Value::dict())); }},
      {.what = "a number for a list of records",
       .kind = "ROC",
       .write = [&](auto& ar) { vc::save(ar, roc_map_with("threshold_cms", Value(2))); }},
      {.what = "a number for a record",
       .kind = "ROC",
       .write = [&](auto& ar) { vc::save(ar, roc_map_with("argmax_cm", Value(2))); }},
      {.what = "the same map twice",
       .kind = "ROC",
       .write = [&](auto& ar) { vc::save(ar, roc_map_with("argmax_cm", roc_map.get(Value("argmax_cm")))); }},
      {.what = "a number for the map", .kind = "ROC", .write = [&](auto& ar) { vc::save(ar, Value(5)); }},
      {.what = "null for the map", .kind = "ROC", .write = [&](auto& ar) { vc::save(ar, Value()); }},
      {.what = "a key that is no text",
       .kind = "EchoStatus",
       .write =
           [&](auto& ar) {
             // The count is of pairs, not of values: the four saves below are 1 with 0.5, then
             // "message" with "m".
             const vc::NewContainerWriter map(ar, ValueKind::Dict, 2);
             vc::save(ar, Value(1));
             vc::save(ar, Value(0.5));
             vc::save(ar, Value("message"));
             vc::save(ar, Value("m"));
           }},
      {.what = "a key twice",
       .kind = "EchoStatus",
       .write =
           [&](auto& ar) {
             // The entries are written by hand because a map in memory holds a key once. Three
             // pairs are announced and the loop saves six values, with "progress" as both the
             // first and the last key.
             const vc::NewContainerWriter map(ar, ValueKind::Dict, 3);
             for (const char* k : {"progress", "message", "progress"}) {
               vc::save(ar, Value(k));
               vc::save(ar, Value(k));
             }
           }},
      {.what = "an unknown kind", .kind = "NoSuchRecord", .write = [&](auto& ar) { vm::save_dump(ar, *echo); }},
  };
  for (const Case& c : cases) {
    const std::string bytes = stored(c.write);
    // Equal texts alone would also pass if both routes failed alike, which is why the check after
    // the loop pins the first case to its full dump.
    const std::string expected = read_back(bytes, c.kind, false);
    EXPECT_EQ(read_back(bytes, c.kind, true), expected) << c.what;
  }
  // The first case reads back whole.
  EXPECT_EQ(read_back(stored(cases[0].write), "ROC", true),
            vennelcore::py_repr(roc_map) + " then 'end'");
}

// A damaged count fails at the end of the data, as loading the map does.
TEST(RecordDumpReader, DamagedDataFails) {
  const vm::RecordPtr echo = vm::Record::make("EchoStatus", {Value(0.5), Value("m")});
  std::string bytes = stored([&](auto& ar) { vm::save_dump(ar, *echo); });
  // One byte leaves just the archive's byte-order flag, six end early in the data, and half the
  // length also cuts off the end marker.
  for (std::size_t cut : {std::size_t{1}, std::size_t{6}, bytes.size() / 2}) {
    const std::string part = bytes.substr(0, cut);
    // Searching backwards from position 0 can match only at the start, so 0 means the text begins
    // with "error: ". Each route only has to fail; their messages are not compared.
    EXPECT_EQ(read_back(part, "EchoStatus", true).rfind("error: ", 0), 0u) << cut;
    EXPECT_EQ(read_back(part, "EchoStatus", false).rfind("error: ", 0), 0u) << cut;
  }
}
