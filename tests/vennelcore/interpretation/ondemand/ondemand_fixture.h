#pragma once
// A user of the frame services for tests: records kept in memory, frames
// written into an interpretation directory under a fresh data directory,
// and a scoring proxy that answers as the test says (the host's proxy is
// outside the engine).
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../../engine_test.h"
#include "framekit/file/frame_file.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/interpretation/ondemand/forkwell_client.h"
#include "vennelcore/interpretation/ondemand/host_handles.h"

namespace vennelcore::interpretation::test {

class MemoryStore final : public DataStore {
 public:
  explicit MemoryStore(std::string dir) : dir_(std::move(dir)) {}
  records::RecordPtr read(const std::string& kind, const std::string& key) override {
    auto it = records_.find({kind, key});
    if (it == records_.end()) throw KeyError(kind + ":" + key);
    return it->second;
  }
  std::string data_directory() const override { return dir_; }
  std::map<std::pair<std::string, std::string>, records::RecordPtr> records_;

 private:
  std::string dir_;
};

// Queries go to the process-spawning service at `address`; scoring-proxy
// commands to `vexo`.
class TestProxy final : public ProcessProxy {
 public:
  std::string address() const override { return address_; }
  Value post_query(const Value& body) override {
    return decode_forkwell_reply(address_, post_forkwell(address_, token_, py_json_dumps(body), 60));
  }
  Value post_vexoscore_proxy(const std::string& dir, const std::string& command) override {
    commands.emplace_back(dir, command);
    return vexo(command);
  }
  std::string address_ = "http://127.0.0.1:1";
  std::string token_;
  std::function<Value(const std::string&)> vexo = [](const std::string&) { return Value(); };
  std::vector<std::pair<std::string, std::string>> commands;
};

class TestUser final : public User {
 public:
  explicit TestUser(std::string dir) : store(std::move(dir)) {}
  DataStore& data() override { return store; }
  ProcessProxy& process_proxy() override { return proxy; }
  MemoryStore store;
  TestProxy proxy;
};

class OndemandTest : public test_support::EngineTest {
 protected:
  OndemandTest() : EngineTest("vz_ondemand_") {}
  void SetUp() override {
    EngineTest::SetUp();
    user_ = std::make_unique<TestUser>(dir_.string());
    std::filesystem::create_directories(dir_ / "lumex_experiment_k1");
  }
  std::string lumex_dir() const { return (dir_ / "lumex_experiment_k1").string(); }
  void write(const std::string& name, const framekit::Frame& f) const {
    framekit::write_frame_file(f, dir_ / "lumex_experiment_k1" / name);
  }
  // The records of interpretation "k1" (tmp_dir relative to the data
  // directory), its dataset "d1" at `train`, and with `model_key` the
  // experiment's record holding `labels` and target "y".
  void add_records(const std::vector<std::pair<std::string, Value>>& params, const std::string& model_key = "",
                   const Value& labels = Value(), const std::string& tmp_dir = "lumex_experiment_k1",
                   const std::string& train = "train.bin") {
    std::vector<std::pair<std::string, Value>> p = {{"vaz_model_key", Value(model_key)},
                                                    {"dataset_key", Value("d1")},
                                                    {"use_raw_features", Value(false)},
                                                    {"qbin_cols", Value::list()},
                                                    {"qbin_count", Value(0)},
                                                    {"lime_method", Value("k-LIME")},
                                                    {"target_col", Value("y")}};
    for (const auto& [k, v] : params) {
      bool replaced = false;
      for (auto& [pk, pv] : p)
        if (pk == k) pv = v, replaced = true;
      if (!replaced) p.emplace_back(k, v);
    }
    auto interp = make_filled_record("Interpretation", {{"key", Value("k1")}, {"tmp_dir", Value(tmp_dir)},
                                                        {"parameters", Value(make_filled_record("InterpretParameters", p))}});
    auto& s = user_->store.records_;
    s[{"interpretation", "k1"}] = make_filled_record("InterpretationJob", {{"entity", Value(interp)}});
    auto ds = make_filled_record("Dataset", {{"key", Value("d1")}, {"bin_file_path", Value(train)}});
    s[{"dataset", "d1"}] = make_filled_record("DatasetJob", {{"entity", Value(ds)}});
    if (!model_key.empty()) {
      auto mp = make_filled_record("ModelParameters", {{"dataset_key", Value("d1")}, {"target_col", Value("y")}});
      auto m = make_filled_record("Model", {{"key", Value(model_key)}, {"parameters", Value(mp)}, {"labels", labels}});
      s[{"model", model_key}] = make_filled_record("ModelJob", {{"entity", Value(m)}});
    }
  }
  std::unique_ptr<TestUser> user_;
};

inline framekit::Frame ints(const std::string& name, std::vector<std::int64_t> v) {
  return framekit::Frame({{name, framekit::Column::from_vector(v)}});
}

}  // namespace vennelcore::interpretation::test
