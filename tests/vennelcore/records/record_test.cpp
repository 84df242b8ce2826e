// The record contract: construction, dump, shallow clone and load, with the
// failures the host's records give.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/records/dump_writer.h"
#include "vennelcore/records/experiment_records.h"
#include "vennelcore/records/record.h"
#include "vennelcore/records/wire.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/json_encoders.h"

namespace vm = vennelcore::records;
using vennelcore::Value;
using vennelcore::ValueMap;

namespace {

template <class E, class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "<no error>";
}

vm::RecordPtr config_item(const std::string& name) {
  return vm::Record::make("ConfigItem",
                          {Value(name), Value("d"), Value("int"), Value(1), Value(), Value::list()});
}

vm::RecordPtr app_version(Value config) {
  return vm::Record::make("AppVersion", {Value("x86_64"), Value("1.2.3"), Value(7), std::move(config),
                                         Value("http://n"), Value("s3://"), Value(true), Value(false)});
}

Value dict(std::initializer_list<std::pair<Value, Value>> items) {
  return Value::dict(items);
}

}  // namespace

TEST(RecordConstruction, ArgumentErrorsNameTheField) {
  EXPECT_EQ(error_of<vennelcore::TypeError>([] {
              vm::Record::make("EchoStatus", {Value(1), Value(2), Value(3)});
            }),
            "EchoStatus.__init__() takes 3 positional arguments but 4 were given");
  EXPECT_EQ(error_of<vennelcore::TypeError>([] { vm::Record::make("EchoStatus", {Value(1)}); }),
            "EchoStatus.__init__() missing 1 required positional argument: 'message'");
  EXPECT_EQ(error_of<vennelcore::TypeError>([] { vm::Record::make("QiroScale", {}); }),
            "QiroScale.__init__() missing 3 required positional arguments: 'scale_min', 'scale_max', and "
            "'number_of_ticks'");
  EXPECT_EQ(error_of<vennelcore::TypeError>([] { vm::Record::make("ActVsPred", {}); }),
            "ActVsPred.__init__() missing 2 required positional arguments: 'actual' and 'predicted'");
  EXPECT_EQ(error_of<vennelcore::TypeError>([] {
              vm::Record::make("EchoStatus", {Value(1)}, {{"message", Value()}, {"x", Value()}});
            }),
            "EchoStatus.__init__() got an unexpected keyword argument 'x'");
  EXPECT_EQ(error_of<vennelcore::TypeError>([] {
              vm::Record::make("EchoStatus", {Value(1)}, {{"progress", Value(2)}});
            }),
            "EchoStatus.__init__() got multiple values for argument 'progress'");
  EXPECT_EQ(error_of<vennelcore::TypeError>([] {
              ValueMap m;
              m.set(Value(1), Value(2));
              vm::Record::make_named(vm::record_kind("EchoStatus"), m);
            }),
            "keywords must be strings");
}

TEST(RecordDump, SharesPlainValuesAndRebuildsNestedOnes) {
  Value items = Value::list({Value(config_item("a")), Value(config_item("b"))});
  vm::RecordPtr app = app_version(items);
  const Value d = app->dump();
  ASSERT_TRUE(d.get(Value("config")).is_list());
  EXPECT_NE(d.get(Value("config")).identity(), items.identity());
  EXPECT_EQ(d.get(Value("config")).at(1).get(Value("name")), Value("b"));
  EXPECT_EQ(app->get("config").identity(), items.identity());  // the record keeps its list

  vm::RecordPtr echo = vm::Record::make("EchoStatus", {Value::list({Value(1)}), Value("m")});
  EXPECT_EQ(echo->dump().get(Value("progress")).identity(), echo->get("progress").identity());

  // A tuple of items dumps as a list; an empty list as a new empty list.
  EXPECT_TRUE(app_version(Value::tuple({Value(config_item("a"))}))->dump().get(Value("config")).is_list());
  EXPECT_EQ(app_version(Value::list())->dump().get(Value("config")).size(), 0u);
}

// The record's own dump holds a plain field's value itself, records inside
// it included. The stored and wire forms rebuild it only along the way to
// what they change; every other container is the one held, and a value
// nested too deep fails whether or not anything in it changes.
TEST(RecordDump, RebuildsOnlyTheContainersOnTheWayToAChange) {
  const Value keep = Value::list({Value(1)});
  const Value inner = Value::list({Value(2)});
  const Value after = Value::dict({{Value("x"), Value(3)}});
  const Value way = Value::list({Value(0), inner, dict({{Value("r"), Value(config_item("a"))}}), after});
  const Value held = dict({{Value("keep"), keep}, {Value("way"), way}, {Value("after"), after}});
  const vm::RecordPtr holder = vm::Record::make("EchoStatus", {held, Value("m")});
  EXPECT_EQ(holder->dump().get(Value("progress")).identity(), held.identity());
  const Value d = vm::to_maps(holder->dump()).get(Value("progress"));
  EXPECT_NE(d.identity(), held.identity());
  EXPECT_EQ(d.get(Value("keep")).identity(), keep.identity());
  EXPECT_EQ(d.get(Value("after")).identity(), after.identity());
  const Value& w = d.get(Value("way"));
  EXPECT_NE(w.identity(), way.identity());
  EXPECT_EQ(w.at(1).identity(), inner.identity());
  EXPECT_NE(w.at(2).identity(), way.at(2).identity());
  EXPECT_EQ(w.at(2).get(Value("r")).get(Value("name")), Value("a"));
  EXPECT_EQ(w.at(3).identity(), after.identity());
  EXPECT_TRUE(vm::as_record(way.at(2).get(Value("r"))));  // the held value is left as it was

  for (const bool with_record : {false, true}) {
    Value deep = with_record ? Value::list({Value(config_item("z"))}) : Value::list({Value(1)});
    for (int i = 0; i < 300; ++i) deep = Value::list({deep});
    vm::RecordPtr echo = vm::Record::make("EchoStatus", {deep, Value("m")});
    EXPECT_THROW(echo->dump(), vennelcore::ValueError) << with_record;
    EXPECT_THROW(vm::to_maps(Value(echo)), vennelcore::ValueError) << with_record;
  }
}

// A dump written straight into an archive is, byte for byte, the saved
// stored form of the dump:
// with nested records and lists of them (one record twice), an extra
// attribute, a record inside a plain value, one list shared by several
// records and saved before them, and one record written twice in a row. A
// credential, which object files do not hold, fails either way.
TEST(RecordDumpWriter, WritesTheBytesOfTheSavedDump) {
  const Value labels = Value::list({Value("no"), Value("yes")});
  auto cm = [&](int n) {
    return vm::Record::make("ConfusionMatrix", {labels, Value::list({Value::list({Value(n), Value(1)})}),
                                                Value::list({Value(n)}), Value::list({Value(1)}), Value(0)});
  };
  const vm::RecordPtr cm1 = cm(3), cm2 = cm(4);
  const vm::RecordPtr roc = vm::Record::make(
      "ROC", {Value(0.8), Value(0.7), Value::list({Value(0.1), Value(0.9)}),
              Value::list({Value(cm1), Value(cm2), Value(cm1)}), Value(cm2)});
  roc->set("note", dict({{Value("k"), labels}}));
  const vm::RecordPtr echo =
      vm::Record::make("EchoStatus", {Value::list({Value(1), Value(cm1)}), labels});
  const std::vector<vm::RecordPtr> records = {roc, roc, echo};

  auto bytes = [&](bool direct) {
    std::ostringstream os(std::ios::binary);
    {
      cereal::PortableBinaryOutputArchive ar(os);
      vennelcore::core::save(ar, labels);
      for (const vm::RecordPtr& r : records) {
        if (direct)
          vm::save_dump(ar, *r);
        else
          vennelcore::core::save(ar, vm::to_maps(r->dump()));
      }
    }
    return os.str();
  };
  EXPECT_EQ(bytes(true), bytes(false));

  vm::RecordPtr endpoint = vm::Record::make("ScorerEndpoint", {Value("https://s"), Value("api-secret")});
  for (const bool direct : {false, true}) {
    std::ostringstream os(std::ios::binary);
    cereal::PortableBinaryOutputArchive ar(os);
    EXPECT_ANY_THROW(direct ? vm::save_dump(ar, *endpoint)
                            : vennelcore::core::save(ar, vm::to_maps(endpoint->dump())));
  }
}

// What an object file, a task and the wire receive of a dump whose plain
// fields hold records (in a list, in a map, on their own, one list shared by
// two of them): the saved bytes, the JSON text and the task's message are
// those of the map of maps, the form every stored file has always held.
TEST(RecordStoredForm, IsByteForByteTheMapOfMaps) {
  const Value labels = Value::list({Value("no"), Value("yes")});
  const vm::RecordPtr scale = vm::Record::make("QiroScale", {Value(0.0), Value(1.0), labels});
  const vm::RecordPtr item = config_item("a");
  const vm::RecordPtr echo = vm::Record::make(
      "EchoStatus",
      {Value::list({Value(item), dict({{Value("r"), Value(scale)}, {Value("n"), labels}})}), Value(scale)});
  const auto scale_map = [&] {
    return dict({{Value("scale_min"), Value(0.0)},
                 {Value("scale_max"), Value(1.0)},
                 {Value("number_of_ticks"), labels}});
  };
  const Value item_map = dict({{Value("name"), Value("a")},
                               {Value("description"), Value("d")},
                               {Value("type"), Value("int")},
                               {Value("val"), Value(1)},
                               {Value("predefined"), Value()},
                               {Value("interactions"), item->get("interactions")}});
  const Value maps = dict(
      {{Value("progress"), Value::list({item_map, dict({{Value("r"), scale_map()}, {Value("n"), labels}})})},
       {Value("message"), scale_map()}});

  auto saved = [&](const Value& v) {
    std::ostringstream os(std::ios::binary);
    {
      cereal::PortableBinaryOutputArchive ar(os);
      vennelcore::core::save(ar, v);
    }
    return os.str();
  };
  const Value d = echo->dump();
  EXPECT_EQ(vm::as_record(d.get(Value("message"))), scale);
  EXPECT_EQ(saved(vm::to_maps(d)), saved(maps));
  EXPECT_EQ(saved(vm::to_maps(Value(echo))), saved(maps));
  EXPECT_EQ(vm::to_json_text(d), vm::to_json_text(maps));
  EXPECT_EQ(vm::to_msgpack(d), vm::to_msgpack(maps));
  EXPECT_EQ(vennelcore::py_repr(vm::progress_message("rundriver", *echo)),
            vennelcore::py_repr(dict({{Value("type"), Value("rundriver")}, {Value("data"), maps}})));
}

TEST(RecordDump, FailsOnNestedFieldsWithoutRecords) {
  EXPECT_EQ(error_of<vennelcore::TypeError>([] { app_version(Value())->dump(); }),
            "'NoneType' object is not iterable");
  EXPECT_EQ(error_of<vennelcore::AttributeError>([] { app_version(Value::list({Value::dict()}))->dump(); }),
            "'dict' object has no attribute 'dump'");
  // A map in a list field is walked by its keys, as iterating it gives them.
  EXPECT_EQ(error_of<vennelcore::AttributeError>([] {
              app_version(Value::dict({{Value("a"), Value(1)}}))->dump();
            }),
            "'str' object has no attribute 'dump'");
  // A text is walked by its characters and bytes by their values: an empty
  // one is an empty list both ways, a filled one fails at its first item.
  for (const Value& empty : {Value(""), Value::bytes("")}) {
    vm::RecordPtr results = vm::Record::make("FileSearchResults", {Value("/d"), empty});
    EXPECT_EQ(vennelcore::py_repr(results->dump()), "{'dir': '/d', 'entries': []}");
    Value d = dict({{Value("dir"), Value("/d")}, {Value("entries"), empty}});
    EXPECT_EQ(vm::Record::load("FileSearchResults", d)->get("entries").size(), 0u);
  }
  EXPECT_EQ(error_of<vennelcore::AttributeError>([] {
              vm::Record::make("FileSearchResults", {Value("/d"), Value("é")})->dump();
            }),
            "'str' object has no attribute 'dump'");
  EXPECT_EQ(error_of<vennelcore::TypeError>([] {
              vm::Record::load("FileSearchResults", dict({{Value("dir"), Value("/d")}, {Value("entries"), Value::bytes("x")}}));
            }),
            "type of argument \"d\" must be dict; got int instead");
  vm::RecordPtr job = vm::Record::make(
      "PlotwiseJob", {Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value()});
  EXPECT_NO_THROW(job->shallow_clone());
  EXPECT_EQ(error_of<vennelcore::AttributeError>([&] { job->dump(); }),
            "'NoneType' object has no attribute 'dump'");
}

TEST(RecordAttributes, ReassignKeepsOrderExtrasComeLastAndAreNotCloned) {
  vm::RecordPtr echo = vm::Record::make("EchoStatus", {Value(0.5), Value("m")});
  echo->set("progress", Value(1));
  echo->set("note", Value("extra"));
  EXPECT_EQ(vennelcore::py_repr(echo->dump()), "{'progress': 1, 'message': 'm', 'note': 'extra'}");
  EXPECT_EQ(echo->get("note"), Value("extra"));
  EXPECT_THROW(echo->get("nothing"), vennelcore::AttributeError);
  EXPECT_EQ(vennelcore::py_repr(echo->shallow_clone()->dump()), "{'progress': 1, 'message': 'm'}");
  EXPECT_EQ(error_of<vennelcore::TypeError>([&] { vm::Record::load("EchoStatus", echo->dump()); }),
            "EchoStatus.__init__() got an unexpected keyword argument 'note'");
}

TEST(RecordClone, IsShallow) {
  Value items = Value::list({Value(config_item("a"))});
  vm::RecordPtr app = app_version(items);
  vm::RecordPtr copy = app->shallow_clone();
  copy->get("config").as_list();
  Value shared = copy->get("config");
  shared.append(Value(config_item("b")));
  EXPECT_EQ(app->get("config").size(), 2u);
  copy->set("arch", Value("arm64"));
  EXPECT_EQ(app->get("arch"), Value("x86_64"));

  // deep_copy of a Value holding a record copies its containers too.
  Value deep = Value(app).deep_copy();
  vm::as_record(deep)->get("config").as_list();
  Value deep_items = vm::as_record(deep)->get("config");
  deep_items.append(Value(config_item("c")));
  EXPECT_EQ(app->get("config").size(), 2u);
}

TEST(RecordLoad, RefusesWhatIsNotAMap) {
  EXPECT_EQ(error_of<vennelcore::TypeError>([] { vm::Record::load("Scorer", Value::list()); }),
            "type of argument \"d\" must be dict; got list instead");
  vm::RecordPtr item = config_item("a");
  EXPECT_EQ(error_of<vennelcore::TypeError>([&] { vm::Record::load("ConfigItem", Value(item)); }),
            "type of argument \"d\" must be dict; got ConfigItem instead");
}

TEST(RecordLoad, NestedFailuresAndWhatTheCallersMapHoldsAfterThem) {
  // A null item in a nested list: the item's own load meets it.
  Value d = app_version(Value::list())->dump();
  d.set(Value("config"), Value::list({Value()}));
  const std::string before = vennelcore::py_repr(d);
  EXPECT_EQ(error_of<vennelcore::TypeError>([&] { vm::Record::load("AppVersion", d); }),
            "argument after ** must be a mapping, not NoneType");
  EXPECT_EQ(vennelcore::py_repr(d), before);

  // A map under a list field is walked by its keys: an empty one loads as
  // an empty list, one with keys fails at the first key.
  Value keyed = app_version(Value::list())->dump();
  keyed.set(Value("config"), Value::dict());
  EXPECT_EQ(vm::Record::load("AppVersion", keyed)->get("config").size(), 0u);
  keyed.set(Value("config"), Value::dict({{Value("a"), Value(1)}}));
  EXPECT_EQ(error_of<vennelcore::TypeError>([&] { vm::Record::load("AppVersion", keyed); }),
            "type of argument \"d\" must be dict; got str instead");

  // A missing nested key is a KeyError naming it.
  Value no_config = app_version(Value::list())->dump();
  no_config.erase(Value("config"));
  EXPECT_EQ(error_of<vennelcore::KeyError>([&] { vm::Record::load("AppVersion", no_config); }), "config");

  // A failure at the second nested field leaves the first one rebuilt in
  // the caller's map.
  Value dot = dict({{Value("stacks"), Value::list()},
                    {Value("variable_name"), Value("v")},
                    {Value("x_values"), Value::list()},
                    {Value("scale_min"), Value(0)},
                    {Value("scale_max"), Value(1)},
                    {Value("histogram"), vm::Record::make("Histogram", {Value::list(), Value("v"), Value(0),
                                                                        Value(5), Value(1.0), Value(0.0)})
                                             ->dump()}});
  EXPECT_EQ(error_of<vennelcore::KeyError>([&] { vm::Record::load("QiroDotplot", dot); }), "outliers");
  ASSERT_NE(vm::as_record(dot.get(Value("histogram"))), nullptr);
  EXPECT_EQ(vm::as_record(dot.get(Value("histogram")))->kind_name(), "Histogram");

  // A missing or extra plain key fails at construction; the map stays a map.
  Value scorer = vm::Record::make("Scorer", {Value("AUC"), Value(true), Value(false), Value(true),
                                             Value(true), Value(), Value("area")})
                     ->dump();
  Value extra = scorer.deep_copy();
  extra.set(Value("more"), Value(1));
  EXPECT_EQ(error_of<vennelcore::TypeError>([&] { vm::Record::load("Scorer", extra); }),
            "Scorer.__init__() got an unexpected keyword argument 'more'");
  scorer.erase(Value("description"));
  EXPECT_EQ(error_of<vennelcore::TypeError>([&] { vm::Record::load("Scorer", scorer); }),
            "Scorer.__init__() missing 1 required positional argument: 'description'");
}

TEST(RecordLoad, NestedEntriesAreReplacedInTheCallersMapAndPlainOnesShared) {
  Value d = app_version(Value::list({Value(config_item("a"))}))->dump();
  const Value caller = d;  // the caller's own handle on the same map
  vm::RecordPtr first = vm::Record::load("AppVersion", d);
  // The list entry is now the very list of records the new record holds.
  EXPECT_EQ(caller.get(Value("config")).identity(), first->get("config").identity());
  EXPECT_NE(vm::as_record(caller.get(Value("config")).at(0)), nullptr);
  EXPECT_EQ(first->get("arch").identity(), d.get(Value("arch")).identity());
  // The keys keep their places.
  EXPECT_EQ(vennelcore::py_repr(Value::list(caller.as_dict().keys())),
            "['arch', 'version', 'build', 'config', 'notification_url', 's3_init_path', 'enable_projects', "
            "'show_all_filesystems']");
  // A second load meets records where the nested load wants maps.
  EXPECT_EQ(error_of<vennelcore::TypeError>([&] { vm::Record::load("AppVersion", d); }),
            "type of argument \"d\" must be dict; got ConfigItem instead");
  // An empty list loads again; a kind without nested fields leaves the map alone.
  Value empty = app_version(Value::list())->dump();
  vm::Record::load("AppVersion", empty);
  EXPECT_NO_THROW(vm::Record::load("AppVersion", empty));
  Value echo = vm::Record::make("EchoStatus", {Value(0.5), Value("m")})->dump();
  const std::string before = vennelcore::py_repr(echo);
  vm::RecordPtr a = vm::Record::load("EchoStatus", echo);
  vm::RecordPtr b = vm::Record::load("EchoStatus", echo);
  EXPECT_EQ(vennelcore::py_repr(echo), before);
  EXPECT_TRUE(vm::same_content(*a, *b));
  // Records compare by identity, as the host's do.
  EXPECT_FALSE(vennelcore::core::py_equal(Value(a), Value(b)));
}

// A plot job: its entity is rebuilt into the caller's map before the job is
// built, so a job map that fails later still holds the rebuilt entity; an
// entity that fails to load leaves the map's entity as it was.
TEST(RecordLoad, JobEntityIsWrittenBackAlsoWhenTheJobFails) {
  const auto job_map = [] {
    vm::RecordPtr hist =
        vm::Record::make("Histogram", {Value::list(), Value("v"), Value(0), Value(5), Value(1.0), Value(0.0)});
    return dict({{Value("progress"), Value(1.0)},
                 {Value("status"), Value("done")},
                 {Value("error"), Value()},
                 {Value("message"), Value("")},
                 {Value("entity"), hist->dump()},
                 {Value("created"), Value(12)}});
  };
  Value d = job_map();
  vm::RecordPtr job = vm::Record::load("HistogramJob", d);
  vm::RecordPtr entity = vm::as_record(d.get(Value("entity")));
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity, vm::as_record(job->get("entity")));
  entity->set("variable_name", Value("w"));
  EXPECT_EQ(job->dump().get(Value("entity")).get(Value("variable_name")), Value("w"));

  Value late = job_map();
  late.erase(Value("created"));
  EXPECT_EQ(error_of<vennelcore::TypeError>([&] { vm::Record::load("HistogramJob", late); }),
            "HistogramJob.__init__() missing 1 required positional argument: 'created'");
  EXPECT_NE(vm::as_record(late.get(Value("entity"))), nullptr);

  // The entity's own load fails: a Histogram map is no QiroPlot.
  Value wrong = job_map();
  EXPECT_THROW(vm::Record::load("ScatterPlotJob", wrong), vennelcore::TypeError);
  EXPECT_TRUE(wrong.get(Value("entity")).is_dict());
  Value none = job_map();
  none.erase(Value("entity"));
  EXPECT_EQ(error_of<vennelcore::KeyError>([&] { vm::Record::load("HistogramJob", none); }), "entity");
}

// A record in a plain field stays that record in the dump and in the
// record a load of the dump builds; the stored form and the wire give its map.
TEST(RecordPlainFields, RecordsInsideStayRecordsInTheDumpAndTravelAsMaps) {
  vm::RecordPtr params = vm::Record::make("AwsLambdaParameters", {Value("eu-west-1"), Value("dep1")});
  vm::RecordPtr endpoint = vm::Record::make("ScorerEndpoint", {Value("https://s"), Value("api-secret")});
  vm::RecordPtr creds = vm::Record::make("AwsCredentials", {Value(false), Value("AKIA"), Value("shh")});
  vm::RecordPtr dep =
      vm::Record::make("Deployment", {Value("k"), Value("m"), Value("AWS_LAMBDA"), Value("RUNNING"),
                                      Value(params), Value(creds), Value(endpoint)});
  const Value d = dep->dump();
  ASSERT_EQ(d.size(), 7u);
  EXPECT_EQ(vm::as_record(d.get(Value("parameters"))), params);
  // A credential stays wrapped (RecordSecrets), around the very record.
  EXPECT_EQ(vm::as_record(vm::reveal(d.get(Value("credentials")))), creds);
  EXPECT_EQ(vennelcore::py_repr(d.get(Value("endpoint"))),
            "{'base_url': 'https://s', 'api_key': '**********'}");
  // The server needs the credentials: the wire form gives them, as maps.
  const Value wire_dump = vm::to_wire(d);
  EXPECT_EQ(vennelcore::py_repr(wire_dump.get(Value("parameters"))),
            "{'region': 'eu-west-1', 'deployment_name': 'dep1'}");
  EXPECT_EQ(wire_dump.get(Value("credentials")).get(Value("secret_key")), Value("shh"));
  EXPECT_EQ(wire_dump.get(Value("endpoint")).get(Value("api_key")), Value("api-secret"));
  // The stored form: maps all the way down, credentials still wrapped.
  const Value stored = vm::to_maps(d);
  EXPECT_EQ(vennelcore::py_repr(stored.get(Value("parameters"))),
            "{'region': 'eu-west-1', 'deployment_name': 'dep1'}");
  EXPECT_EQ(vennelcore::py_repr(stored.get(Value("credentials"))), "'**********'");
  EXPECT_EQ(vm::to_wire(stored).get(Value("credentials")).get(Value("secret_key")), Value("shh"));
  EXPECT_TRUE(vm::as_record(d.get(Value("parameters"))));  // the dump itself is left as it was

  vm::RecordPtr back = vm::Record::load("Deployment", d);
  EXPECT_EQ(vm::as_record(back->get("parameters")), params);
  EXPECT_EQ(vm::as_record(back->get("credentials")), creds);
  EXPECT_NE(vm::as_record(back->get("endpoint")), endpoint);
  EXPECT_TRUE(vm::same_content(*dep, *back));
  // Readers of such a field take a record or its map.
  vm::RecordPtr from_stored = vm::Record::load("Deployment", stored);
  EXPECT_TRUE(from_stored->get("parameters").is_dict());
  EXPECT_EQ(vm::read_record(from_stored->get("parameters"), "AwsLambdaParameters")->get("region"),
            Value("eu-west-1"));
  EXPECT_EQ(vm::read_record(back->get("parameters"), "AwsLambdaParameters"), params);
  EXPECT_TRUE(vm::same_content(*dep, *from_stored));
  EXPECT_THROW(vm::read_record(Value(1), "AwsLambdaParameters"), vennelcore::TypeError);
  EXPECT_THROW(vm::read_record(Value(endpoint), "AwsLambdaParameters"), vennelcore::TypeError);

  // A list of records in a plain field (a model's iteration data, a
  // statistics record's workers) is the very list in the dump, its items
  // still records, and crosses to JSON as maps.
  const Value workers = Value::list({Value(params), Value(1)});
  vm::RecordPtr stats = vm::Record::make("MultinodeStats", {Value(true), workers});
  const Value sd = stats->dump();
  EXPECT_EQ(sd.get(Value("workers")).identity(), workers.identity());
  EXPECT_EQ(vm::as_record(sd.get(Value("workers")).at(0)), params);
  EXPECT_EQ(
      vm::to_json_text(sd),
      "{\"is_enabled\": true, \"workers\": [{\"region\": \"eu-west-1\", \"deployment_name\": \"dep1\"}, 1]}");
  EXPECT_EQ(vm::as_record(vm::Record::load("MultinodeStats", sd)->get("workers").at(0)), params);
}

TEST(RecordSecrets, MaskedInEveryTextFormButDumped) {
  vm::RecordPtr creds = vm::Record::make("AwsCredentials", {Value(true), Value("AKIA123"), Value("s3cr3t")});
  vm::RecordPtr endpoint = vm::Record::make("ScorerEndpoint", {Value("https://s"), Value("api-secret")});
  vm::RecordPtr dep = vm::Record::make(
      "Deployment", {Value("k"), Value("m"), Value("AWS_LAMBDA"), Value("RUNNING"),
                     Value::dict({{Value("access_key"), Value("AKIA123")}}), Value(creds), Value(endpoint)});
  vm::RecordPtr job = vm::Record::make("CreateDeploymentJob",
                                       {Value(1.0), Value("done"), Value(), Value(""), Value(dep), Value(0)});
  for (const std::string& text :
       {creds->repr(), dep->repr(), job->repr(), vennelcore::py_repr(Value(job)),
        vennelcore::py_repr(job->dump_for_log()), vm::to_json_text(job->dump_for_log())}) {
    EXPECT_EQ(text.find("AKIA123"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_EQ(text.find("api-secret"), std::string::npos) << text;
    EXPECT_NE(text.find("**********"), std::string::npos) << text;
  }
  EXPECT_EQ(creds->repr(),
            "AwsCredentials(take_from_config=True, access_key=**********, secret_key=**********)");
  EXPECT_NE(vm::to_json_text(job->dump()).find("s3cr3t"), std::string::npos);
}

// A dump's own text forms reach logs as easily as the record's: they mask
// the credentials too, while the wire and a load of the dump still get them.
TEST(RecordSecrets, DumpsMaskInTextFormsButCarryToTheWire) {
  vm::RecordPtr creds = vm::Record::make("AwsCredentials", {Value(true), Value("AKIA123"), Value("s3cr3t")});
  vm::RecordPtr endpoint = vm::Record::make("ScorerEndpoint", {Value("https://s"), Value("api-secret")});
  vm::RecordPtr dep = vm::Record::make(
      "Deployment", {Value("k"), Value("m"), Value("AWS_LAMBDA"), Value("RUNNING"),
                     Value::dict({{Value("access_key"), Value("AKIA123")}}), Value(creds), Value(endpoint)});
  const Value d = dep->dump();
  for (const std::string& text :
       {vennelcore::py_repr(d), vennelcore::py_str(d), vennelcore::py_repr(Value::list({d})),
        vennelcore::system::super_robust_json_dumps(d),
        vennelcore::py_repr(vm::Record::make("EchoStatus", {Value(1), d})->dump())}) {
    EXPECT_EQ(text.find("AKIA123"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_EQ(text.find("api-secret"), std::string::npos) << text;
    EXPECT_NE(text.find("**********"), std::string::npos) << text;
  }
  EXPECT_EQ(vennelcore::py_repr(endpoint->dump()), "{'base_url': 'https://s', 'api_key': '**********'}");

  const std::string wire = vm::to_json_text(d);
  for (const char* secret : {"AKIA123", "s3cr3t", "api-secret"}) {
    EXPECT_NE(wire.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(vm::record_from_msgpack("ScorerEndpoint", vm::to_msgpack(endpoint->dump()))->get("api_key"),
            Value("api-secret"));

  // Loading the dump gives back the values themselves, not their wrappers.
  vm::RecordPtr back = vm::Record::load("Deployment", d);
  EXPECT_EQ(back->get("parameters").get(Value("access_key")), Value("AKIA123"));
  EXPECT_EQ(vm::read_record(back->get("endpoint"), "ScorerEndpoint")->get("api_key"), Value("api-secret"));
  EXPECT_EQ(vm::read_record(back->get("credentials"), "AwsCredentials")->get("secret_key"), Value("s3cr3t"));
  EXPECT_TRUE(vm::same_content(*dep, *back));
  EXPECT_FALSE(
      vm::same_content(*endpoint, *vm::Record::make("ScorerEndpoint", {Value("https://s"), Value("x")})));
}

TEST(RecordWire, JsonAndMsgpackKeepNumberKinds) {
  vm::RecordPtr stats = vm::Record::make("DiskStats", {Value(10), Value(2.0), Value(1073741824)});
  EXPECT_EQ(vm::to_json_text(Value(stats)), "{\"total\": 10, \"available\": 2.0, \"limit\": 1073741824}");
  vm::RecordPtr back = vm::record_from_msgpack("DiskStats", vm::to_msgpack(Value(stats)));
  EXPECT_TRUE(back->get("total").is_int());
  EXPECT_TRUE(back->get("available").is_double());

  const Value odd = Value::list({Value::bytes(std::string("\0\xff", 2)), Value::tuple({Value(-5)}),
                                 Value(-9007199254740993LL), Value("\xC2\xB5s")});
  const Value round = vm::from_msgpack(vm::to_msgpack(odd));
  EXPECT_EQ(vennelcore::py_repr(round), "[b'\\x00\\xff', [-5], -9007199254740993, 'µs']");
}

// Both JSON writers (the records' wire form and the robust writers of the
// engine's JSON files) write a record as its map; a missing value is null on
// the wire and the token NaN in the engine's files; msgpack keeps it a float.
TEST(RecordWire, JsonWritersAgreeOnRecordsAndMissingValues) {
  vm::RecordPtr stats = vm::Record::make("DiskStats", {Value(10), Value(std::nan("")), Value(1)});
  EXPECT_EQ(vm::to_json_text(Value(stats)), "{\"total\": 10, \"available\": null, \"limit\": 1}");
  const std::string file_form = "{\"total\": 10, \"available\": NaN, \"limit\": 1}";
  EXPECT_EQ(vennelcore::system::super_robust_json_dumps(Value(stats)), file_form);
  EXPECT_EQ(vennelcore::system::super_robust_json_dumps(Value::list({Value(stats)})), "[" + file_form + "]");
  EXPECT_TRUE(std::isnan(
      vm::record_from_msgpack("DiskStats", vm::to_msgpack(Value(stats)))->get("available").as_double()));

  vm::RecordPtr creds = vm::Record::make("AwsCredentials", {Value(true), Value("AKIA123"), Value("s3cr3t")});
  EXPECT_EQ(vennelcore::system::super_robust_json_dumps(Value(creds)),
            "{\"take_from_config\": true, \"access_key\": \"**********\", \"secret_key\": \"**********\"}");
}

TEST(RecordWire, MsgpackRefusesBadInput) {
  const std::string packed = vm::to_msgpack(Value::list({Value("abc"), Value(1)}));
  EXPECT_THROW(vm::from_msgpack(packed.substr(0, packed.size() - 2)), vennelcore::ValueError);
  EXPECT_THROW(vm::from_msgpack(packed + "x"), vennelcore::ValueError);
  EXPECT_THROW(vm::from_msgpack(std::string("\xd4\x01\x00", 3)), vennelcore::ValueError);  // fixext 1
  // An array header that claims far more items than the input holds.
  EXPECT_THROW(vm::from_msgpack(std::string("\xdd\xff\xff\xff\xff", 5)), vennelcore::ValueError);
  EXPECT_THROW(vm::to_msgpack(Value::callable("f")), vennelcore::TypeError);
}

TEST(RecordDump, SelfHoldingRecordIsRefusedNotLooped) {
  vm::RecordPtr echo = vm::Record::make("EchoStatus", {Value(0), Value("m")});
  echo->set("message", Value(echo));
  // The record's own dump holds the record as it is; its maps never end.
  EXPECT_EQ(vm::as_record(echo->dump().get(Value("message"))), echo);
  EXPECT_THROW(vm::to_maps(Value(echo)), vennelcore::ValueError);
  EXPECT_THROW(vm::to_wire(Value(echo)), vennelcore::ValueError);
  EXPECT_THROW(echo->dump_for_log(), vennelcore::ValueError);
  EXPECT_NE(echo->repr().find("EchoStatus(...)"), std::string::npos);
  echo->set("message", Value());  // break the cycle so the record is freed
}
