// The word-based text networks' loop on a scripted network (early stopping,
// the checkpoint's epoch, the checkpoint file's life, one prediction pass
// across chunk borders, the stored form), the construction's refusals, and
// one small fit on the network library with its reload.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "fake_gpus.h"
#include "models_test_util.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/models/networks/loader.h"
#include "vennelcore/models/networks/text_network.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/transformers/text/text_network_te.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
namespace tr = transformers;

// Its one weight is the number of epochs trained; its training loss of a
// batch is the batch's row count, its validation loss of epoch k is
// script[k]; it predicts each row's last token (the tests' padding
// length is 3).
class ScriptedNet final : public net::TextNet {
 public:
  ScriptedNet(std::vector<double> script, bool fail) : script_(std::move(script)), fail_(fail) {}
  double train_batch(const net::TokenBatch& b) override {
    if (fail_) throw std::runtime_error("scripted failure");
    trained_ = true;
    ++trains;
    return static_cast<double>(b.rows);
  }
  double eval_loss(const net::TokenBatch& b) override {
    for (std::int64_t r = 0; r < b.rows; ++r) evaluated.push_back(b.tokens[0][r * 3 + 2]);
    if (trained_) ++epoch_;
    trained_ = false;
    return script_.at(static_cast<std::size_t>(epoch_ - 1));
  }
  net::Tensor predict(const net::TokenBatch& b) override {
    predicted_rows.push_back(b.rows);
    net::Tensor t{.shape = {b.rows, 1}, .data = {}};
    for (std::int64_t r = 0; r < b.rows; ++r) t.data.push_back(static_cast<float>(b.tokens[0][r * 3 + 2]));
    return t;
  }
  net::WeightSet get_weights() const override { return {net::Tensor{.shape = {1}, .data = {float(epoch_)}}}; }
  void set_weights(const net::WeightSet& w) override { loaded = static_cast<int>(w.at(0).data.at(0)); }
  std::vector<std::string> summary() const override { return {}; }
  int loaded = -1;
  int trains = 0;
  std::vector<std::int64_t> predicted_rows;
  std::vector<std::int32_t> evaluated;  // the last token of each row validated

 private:
  std::vector<double> script_;
  bool fail_;
  bool trained_ = false;
  int epoch_ = 0;
};

struct Scripted {
  std::vector<double> script;
  bool fail = false;
  ScriptedNet* last = nullptr;
  std::optional<net::RuntimeConfig> session{};
  TextNetFactory factory() {
    return [this](const net::TextNetSpec&, const net::RuntimeConfig& config) {
      session = config;
      auto n = std::make_unique<ScriptedNet>(script, fail);
      last = n.get();
      return std::unique_ptr<net::TextNet>(std::move(n));
    };
  }
};

tr::TextNetworkSettings settings(std::int64_t epochs = 4) {
  tr::TextNetworkSettings s;
  s.network_class = "CNN1DTextTransformer";
  s.text_features = {"review"};
  s.n_layers = 1;
  s.filters = {4};
  s.activations = {"relu"};
  s.dropouts = {0.3};
  s.epochs = epochs;
  s.tmp_dir = (testing::scratch_dir() / "text_nets").string();
  s.kwargs.set("padding_lengths", core::Value::list({core::Value(3)}));
  return s;
}

// Row r reads "w<r>": every word is seen once, so row r's word has token r + 1.
fk::Frame texts(std::size_t n) {
  std::vector<std::string> v;
  for (std::size_t r = 0; r < n; ++r) v.push_back("w" + std::to_string(r));
  return fk::Frame({{"review", fk::Column::from_strings(v)}});
}

Eigen::MatrixXd zeros(std::size_t n) { return Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), 1); }

class TextNetwork : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
};

TEST_F(TextNetwork, CheckpointKeepsTheFirstLowestEpochAndEarlyStoppingEndsTheFit) {
  {
    Scripted s{.script = {0.9, 0.7, 0.8, 0.7}};
    TextNetworkModel m(text_net_config(settings(4)), s.factory());
    m.fit(texts(40), zeros(40), tr::TextNetwork::EvalSet{texts(10), zeros(10)});
    EXPECT_EQ(m.val_loss(), s.script);
    EXPECT_EQ(s.last->loaded, 2);  // the tie at epoch 4 keeps epoch 2
    EXPECT_EQ(tr::best_epoch_count(m.val_loss(), m.epochs()), 2);
  }
  {
    // Patience 2: two epochs without a lower loss end the fit.
    Scripted s{.script = {0.5, 0.6, 0.5, 0.4, 0.3}};
    tr::TextNetworkSettings st = settings(5);
    st.kwargs.set("patience", 2);
    TextNetworkModel m(text_net_config(st), s.factory());
    m.fit(texts(40), zeros(40), tr::TextNetwork::EvalSet{texts(10), zeros(10)});
    EXPECT_EQ(m.val_loss(), (std::vector<double>{0.5, 0.6, 0.5}));
    EXPECT_EQ(s.last->loaded, 1);
  }
  {
    // Without an evaluation set: every epoch runs, no file, the last weights.
    // 39 rows in chunks of 20 and 19: the epoch's loss weighs each batch by its rows.
    Scripted s{.script = {}};
    tr::TextNetworkSettings st = settings(3);
    st.kwargs.set("chunk_size", 1);
    TextNetworkModel m(text_net_config(st), s.factory());
    {
      // Each fit first traces the process's level below the engine's top process.
      testing::Settings debug{{"debug_print", true}, {"top_pid", static_cast<std::int64_t>(::getpid())}};
      ::testing::internal::CaptureStdout();
      m.fit(texts(39), zeros(39), std::nullopt);
      const std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find("LEVEL: 0 (pid=" + std::to_string(::getpid())), std::string::npos) << out;
    }
    EXPECT_TRUE(m.val_loss().empty());
    ASSERT_EQ(m.loss().size(), 3u);
    EXPECT_DOUBLE_EQ(m.loss()[0], (20.0 * 20 + 19.0 * 19) / 39);
    EXPECT_EQ(s.last->loaded, -1);
    EXPECT_TRUE(m.checkpoint_path().empty());
  }
}

TEST_F(TextNetwork, CheckpointFileIsOwnedAndGoesWithTheNetworkAfterAFailedFitToo) {
  for (const bool fail : {false, true}) {
    Scripted s{.script = {0.5, 0.4}, .fail = fail};
    std::string path;
    {
      TextNetworkModel m(text_net_config(settings(2)), s.factory());
      if (fail)
        EXPECT_THROW(m.fit(texts(40), zeros(40), tr::TextNetwork::EvalSet{texts(10), zeros(10)}), std::runtime_error);
      else
        m.fit(texts(40), zeros(40), tr::TextNetwork::EvalSet{texts(10), zeros(10)});
      path = m.checkpoint_path();
      ASSERT_FALSE(path.empty());
      EXPECT_TRUE(std::filesystem::exists(path));
      EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(settings().tmp_dir) / ".");
      // Two networks never share a file.
      Scripted s2{.script = {0.1, 0.1}};
      TextNetworkModel second(text_net_config(settings(2)), s2.factory());
      second.fit(texts(40), zeros(40), tr::TextNetwork::EvalSet{texts(10), zeros(10)});
      EXPECT_NE(second.checkpoint_path(), path);
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << (fail ? "after a failed fit" : "after a fit");
  }
}

// A GPU release that fails as the network goes (here: the GPU lock file
// cannot be opened) ends the clean-up: reported on standard error only, and
// the checkpoint file stays.
TEST_F(TextNetwork, FailedGpuReleaseEndsTheCleanUpAndKeepsTheCheckpointFile) {
  testing::FakeGpus gpus(1);
  Scripted s{.script = {0.5, 0.4}};
  std::string path;
  std::string err;
  {
    TextNetworkModel m(text_net_config(settings(2)), s.factory());
    m.fit(texts(40), zeros(40), tr::TextNetwork::EvalSet{texts(10), zeros(10)});
    path = m.checkpoint_path();
    ASSERT_TRUE(std::filesystem::exists(path));
    config::LoadTimeSnapshot snap = config::load_time();
    snap.lock_file = (std::filesystem::path(path).parent_path() / "no_such_dir" / "gpu.lock").string();
    config::set_load_time(snap);
    EXPECT_THROW(m.free_gpu(), OSError);
    ::testing::internal::CaptureStderr();
  }
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_NE(err.find("CNN1DTextTransformer: the GPU release failed and was ignored: "), std::string::npos)
      << err;
  std::filesystem::remove(path);
}

// GPU slots under "global" locking: taken (no GPU: the library has no GPU
// build) when the session is configured, by the creator before the fits or
// by a fit itself, which then hands them back at its end; the rest go with
// the network.
TEST_F(TextNetwork, SessionConfigurationTakesAndHandsBackGpuSlots) {
  const std::string line = "AcquireGPUs for CNN1DTextTransformer set n_gpus=0 gpu_id=";
  const auto eval = [] { return tr::TextNetwork::EvalSet{texts(10), zeros(10)}; };
  {
    testing::Settings global{{"gpu_locking_type", "global"}, {"debug_print", true}};
    Scripted s{.script = {0.5, 0.4}};
    TextNetworkModel creator_configured(text_net_config(settings(2)), s.factory());
    ::testing::internal::CaptureStdout();
    creator_configured.set_tf_config({}, tr::TextNetwork::Shape{40, 1}, std::nullopt);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_TRUE(creator_configured.holds_gpu_slots());
    ::testing::internal::CaptureStdout();
    creator_configured.fit(texts(40), zeros(40), eval());
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(line), std::string::npos) << "a configured network configured again";
    EXPECT_TRUE(creator_configured.holds_gpu_slots()) << "slots of the creator's configuration handed back by a fit";
    EXPECT_EQ(creator_configured.checkpoint_path(),
              (std::filesystem::path(settings().tmp_dir) / ("./cnn_text_model_" + creator_configured.id() + ".weights"))
                  .string());

    TextNetworkModel self_configured(text_net_config(settings(2)), s.factory());
    ::testing::internal::CaptureStdout();
    self_configured.fit(texts(40), zeros(40), eval());
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_FALSE(self_configured.holds_gpu_slots());
    // The second fit neither configures nor hands back.
    ::testing::internal::CaptureStdout();
    self_configured.fit(texts(40), zeros(40), std::nullopt);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(line), std::string::npos) << out;
    EXPECT_NE(self_configured.id(), creator_configured.id());
    EXPECT_EQ(self_configured.id().rfind("TF_", 0), 0u);
  }
  // Other locking takes no slot.
  Scripted s{.script = {}};
  TextNetworkModel m(text_net_config(settings(1)), s.factory());
  m.set_tf_config({}, tr::TextNetwork::Shape{40, 1}, std::nullopt);
  EXPECT_FALSE(m.holds_gpu_slots());
}

TEST_F(TextNetwork, ValidationLossTakesEachEvaluationRowOnce) {
  // 70 rows in one chunk (the default chunk size) with batch 32: a
  // training-mode feed would serve 32, 32 and then the first 32 again,
  // never rows 64 to 69.
  Scripted s{.script = {0.5}};
  TextNetworkModel m(text_net_config(settings(1)), s.factory());
  m.fit(texts(70), zeros(70), tr::TextNetwork::EvalSet{texts(70), zeros(70)});
  std::vector<std::int32_t> want(70);
  for (std::int32_t r = 0; r < 70; ++r) want[static_cast<std::size_t>(r)] = r + 1;
  EXPECT_EQ(s.last->evaluated, want);
}

TEST_F(TextNetwork, PredictionIsOnePassInRowOrderAcrossChunks) {
  // chunk_size 2 with batch 32: 65 rows make two chunks (33 and 32 rows),
  // three batches: 32, 1, 32.
  Scripted s{.script = {}};
  tr::TextNetworkSettings st = settings(1);
  st.kwargs.set("chunk_size", 2);
  TextNetworkModel m(text_net_config(st), s.factory());
  EXPECT_THROW((void)m.predict(texts(3)), RuntimeError);  // before fit
  m.fit(texts(65), zeros(65), std::nullopt);
  const Eigen::MatrixXd p = m.predict(texts(65));
  ASSERT_EQ(p.rows(), 65);
  for (Eigen::Index r = 0; r < 65; ++r) EXPECT_EQ(p(r, 0), static_cast<double>(r + 1)) << r;
  try {
    (void)m.predict(texts(0));
    ADD_FAILURE() << "zero rows predicted";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "CNN1DTextTransformer: no rows to predict");
  }
  // The stored form predicts the same through a new network.
  Scripted again{.script = {}};
  const auto back = TextNetworkModel::load(m.save(), again.factory());
  EXPECT_EQ(back->predict(texts(65)), p);
  EXPECT_EQ(back->epochs(), 1);
  EXPECT_EQ(back->config().spec.padding_lengths, (std::vector<std::int64_t>{3}));
  // 10 rows, batch 3, chunk_size 1: chunks of 3, 3, 2 and 2 rows, a batch each.
  Scripted small{.script = {}};
  st.batch_size = 3;
  st.kwargs.set("chunk_size", 1);
  TextNetworkModel m3(text_net_config(st), small.factory());
  m3.fit(texts(10), zeros(10), std::nullopt);
  const Eigen::MatrixXd p3 = m3.predict(texts(10));
  EXPECT_EQ(small.last->predicted_rows, (std::vector<std::int64_t>{3, 3, 2, 2}));
  ASSERT_EQ(p3.rows(), 10);
  for (Eigen::Index r = 0; r < 10; ++r) EXPECT_EQ(p3(r, 0), static_cast<double>(r + 1)) << r;
  // Row numbers past 4096 travel in two parts through the batch feed.
  Scripted wide{.script = {}};
  st.batch_size = 512;
  TextNetworkModel m4(text_net_config(st), wide.factory());
  m4.fit(texts(5000), zeros(5000), std::nullopt);
  const Eigen::MatrixXd p4 = m4.predict(texts(5000));
  ASSERT_EQ(p4.rows(), 5000);
  for (const Eigen::Index r : {Eigen::Index{0}, Eigen::Index{4095}, Eigen::Index{4096}, Eigen::Index{4999}})
    EXPECT_EQ(p4(r, 0), static_cast<double>(r + 1)) << r;
}

TEST_F(TextNetwork, PyramidTrainsOnRoundedUpBatchesAndEveryKindPredictsOnePass) {
  // 200 rows, batch 32, chunk_size 2: four chunks of 50 rows. The chunked
  // rule trains 8 batches an epoch, the pyramid's 7; prediction is one
  // pass of 8 batches (32 + 18 per chunk) for both.
  for (const auto& [cls, batches] : std::vector<std::pair<std::string, int>>{{"CNN1DTextTransformer", 8},
                                                                             {"DPCNNTextTransformer", 7}}) {
    Scripted s{.script = {}};
    tr::TextNetworkSettings st = settings(2);
    st.network_class = cls;
    st.kwargs.set("chunk_size", 2);
    TextNetworkModel m(text_net_config(st), s.factory());
    m.fit(texts(200), zeros(200), std::nullopt);
    EXPECT_EQ(s.last->trains, 2 * batches) << cls;
    const Eigen::MatrixXd p = m.predict(texts(200));
    ASSERT_EQ(p.rows(), 200) << cls;
    for (Eigen::Index r = 0; r < 200; ++r) EXPECT_EQ(p(r, 0), static_cast<double>(r + 1)) << cls << " " << r;
  }
}

TEST_F(TextNetwork, ConstructionRefusesSettingsThatFormNoGraph) {
  struct Case {
    const char* key;
    core::Value value;
    const char* message;
  };
  const std::vector<Case> cases{
      {"padding_lengths", core::Value::list({core::Value(2)}),
       "CNN1DTextTransformer: padding_lengths=2 of text column 'review' is below conv_kernels=3: the convolution "
       "would have no position"},
      {"conv_filters", core::Value::list({core::Value(8), core::Value(8)}),
       "CNN1DTextTransformer: conv_filters has 2 entries for 1 text columns; one per text column is needed"},
      {"n_layers", core::Value("two"), "CNN1DTextTransformer: n_layers='two' is not accepted: an integer is"},
      {"random_state", core::Value("x"), "CNN1DTextTransformer: random_state='x' is not accepted: an integer is"},
      {"n_layers", core::Value(2),
       "CNN1DTextTransformer: filters has 1 entries for 2 dense layers; one per dense layer is needed"},
      {"chunk_size", core::Value(0), "CNN1DTextTransformer: chunk_size=0 of the network is not accepted: a positive "
                                     "integer is"},
      {"n_layers", core::Value(-1), "CNN1DTextTransformer: n_layers=-1 is not accepted: a count of dense layers is"},
  };
  for (const Case& c : cases) {
    tr::TextNetworkSettings s = settings();
    s.kwargs.set(c.key, c.value);
    try {
      (void)text_net_config(s);
      ADD_FAILURE() << c.key << " accepted";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  tr::TextNetworkSettings s = settings();
  s.network_class = "LSTMTextTransformer";
  EXPECT_THROW((void)text_net_config(s), ValueError);
  // The pyramid's blocks and the character stack must fit the positions.
  s = settings();
  s.network_class = "DPCNNTextTransformer";
  s.kwargs.set("padding_lengths", core::Value::list({core::Value(128)}));
  s.kwargs.set("num_blocks", 8);
  try {
    (void)text_net_config(s);
    ADD_FAILURE() << "8 blocks accepted";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "DPCNNTextTransformer: num_blocks=8 is not accepted with padding_lengths=128 of text "
                           "column 'review': at most 7 blocks fit");
  }
  s.kwargs.set("num_blocks", 7);
  EXPECT_EQ(text_net_config(s).spec.num_blocks, 7);
  s = settings();
  s.network_class = "CharCNNTextTransformer";
  s.kwargs.set("padding_lengths", core::Value::list({core::Value(20)}));
  try {
    (void)text_net_config(s);  // the default stack needs more than 20 characters
    ADD_FAILURE() << "a short padding accepted";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "CharCNNTextTransformer: conv_kernels=7 of layer 1 of text column 'review' is longer "
                           "than the 4 positions left");
  }
  s = settings();
  s.text_features.clear();
  try {
    (void)text_net_config(s);
    ADD_FAILURE() << "no text column accepted";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "CNN1DTextTransformer: no text column given: a network needs at least one");
  }
  // A fractional integer setting is cut toward zero.
  s = settings();
  s.kwargs.set("random_state", 7.9);
  EXPECT_EQ(text_net_config(s).spec.seed, 7);
}

// The session's threads: the engine's allowance divided by the caller's
// workers, or by the CPU sockets when the networks may use every core; one
// in a reproducible run unless they may use every core there too. A fit
// that configures itself has no workers to divide by.
TEST_F(TextNetwork, SessionThreadsFollowTheWorkersOrTheSockets) {
  testing::Settings four{{"max_cores", 4}};
  const std::int64_t per_socket = std::max(1, 4 / host::cpu_sockets());
  struct Case {
    bool repro, even_if_repro, all_cores;
    std::int64_t workers, threads;
  };
  const Case cases[] = {
      {.repro = false, .even_if_repro = false, .all_cores = false, .workers = 2, .threads = 2},
      {.repro = false, .even_if_repro = false, .all_cores = false, .workers = 16, .threads = 1},
      {.repro = false, .even_if_repro = false, .all_cores = true, .workers = 2, .threads = per_socket},
      {.repro = true, .even_if_repro = false, .all_cores = false, .workers = 2, .threads = 1},
      {.repro = true, .even_if_repro = true, .all_cores = false, .workers = 2, .threads = 2},
  };
  for (const Case& k : cases) {
    testing::Settings s{{"reproducible", k.repro},
                        {"tensorflow_use_all_cores_even_if_reproducible_true", k.even_if_repro},
                        {"tensorflow_use_all_cores", k.all_cores}};
    Scripted net{.script = {}};
    TextNetworkModel m(text_net_config(settings(1)), net.factory());
    core::ValueMap kwargs;
    kwargs.set("max_workers", core::Value(k.workers));
    m.set_tf_config(kwargs, tr::TextNetwork::Shape{40, 1}, std::nullopt);
    m.fit(texts(40), zeros(40), std::nullopt);
    ASSERT_TRUE(net.session.has_value());
    EXPECT_EQ(net.session->intra_op_parallelism_threads, k.threads) << k.repro << k.all_cores << k.workers;
    EXPECT_EQ(net.session->inter_op_parallelism_threads, k.threads) << k.repro << k.all_cores << k.workers;
    EXPECT_TRUE(net.session->use_per_session_threads);
  }
  Scripted self{.script = {}};
  TextNetworkModel m(text_net_config(settings(1)), self.factory());
  m.fit(texts(40), zeros(40), std::nullopt);
  ASSERT_TRUE(m.tf_config().has_value());
  EXPECT_EQ(m.tf_config()->intra_op_parallelism_threads, 4);
  // The session is configured with no device visible to the GPU runtime;
  // with no GPU slots held the visible list is emptied afterwards and
  // devices count in bus order.
  {
    const char* had = std::getenv("CUDA_VISIBLE_DEVICES");
    const std::optional<std::string> saved = had ? std::optional<std::string>(had) : std::nullopt;
    ::setenv("CUDA_VISIBLE_DEVICES", "0,1", 1);
    ::unsetenv("CUDA_DEVICE_ORDER");
    TextNetworkModel gpus(text_net_config(settings(1)), self.factory());
    gpus.set_tf_config({}, std::nullopt, std::nullopt);
    EXPECT_STREQ(std::getenv("CUDA_VISIBLE_DEVICES"), "");
    ASSERT_NE(std::getenv("CUDA_DEVICE_ORDER"), nullptr);
    EXPECT_STREQ(std::getenv("CUDA_DEVICE_ORDER"), "PCI_BUS_ID");
    if (saved)
      ::setenv("CUDA_VISIBLE_DEVICES", saved->c_str(), 1);
    else
      ::unsetenv("CUDA_VISIBLE_DEVICES");
  }
  // A worker count that is not a number is refused where it divides.
  TextNetworkModel bad(text_net_config(settings(1)), self.factory());
  core::ValueMap text_workers;
  text_workers.set("max_workers", core::Value("two"));
  EXPECT_THROW(bad.set_tf_config(text_workers, std::nullopt, std::nullopt), TypeError);
}

// A network given its text columns alone takes its class's defaults;
// None for a dropout list is no dropout there.
// A reloaded network predicts on one thread in a reproducible run unless the
// networks may use every core; otherwise on the task's threads that a batch
// keeps busy.
TEST_F(TextNetwork, OneThreadInAReproducibleRun) {
  tr::TextNetworkSettings s;
  s.network_class = "CNN1DTextTransformer";
  s.text_features = {"text"};
  s.batch_size = 256;  // 256 rows x 128 tokens x 256 wide keep every thread busy
  const TextNetConfig c = text_net_config(s);
  const pools::ThreadBudget budget(pools::ThreadShare{.count = 4});
  auto& cfg = config::config();
  struct Case {
    bool reproducible, all_cores;
    std::int64_t threads;
  };
  for (const Case k : {Case{.reproducible = true, .all_cores = false, .threads = 1},
                       Case{.reproducible = true, .all_cores = true, .threads = 4},
                       Case{.reproducible = false, .all_cores = false, .threads = 4}}) {
    cfg.set("reproducible", core::Value(k.reproducible));
    cfg.set("tensorflow_use_all_cores_even_if_reproducible_true", core::Value(k.all_cores));
    const net::RuntimeConfig r = text_network_runtime(c);
    EXPECT_EQ(r.intra_op_parallelism_threads, k.threads) << k.reproducible << k.all_cores;
    EXPECT_EQ(r.inter_op_parallelism_threads, k.threads) << k.reproducible << k.all_cores;
  }
  cfg.set("reproducible", core::Value(false));
  cfg.set("tensorflow_use_all_cores_even_if_reproducible_true", core::Value(false));
}

// The character network's identifier: "TxtCharCNN" and 6 lowercase hex
// digits; the other networks keep the base's "TF_" form.
TEST_F(TextNetwork, TheCharacterNetworkNamesItselfWithSixHexDigits) {
  tr::TextNetworkSettings st = settings(1);
  st.network_class = "CharCNNTextTransformer";
  st.kwargs = {};
  Scripted s{.script = {1.0}};
  const TextNetworkModel first(text_net_config(st), s.factory());
  const TextNetworkModel second(text_net_config(st), s.factory());
  const std::regex form("TxtCharCNN[0-9a-f]{6}");
  EXPECT_TRUE(std::regex_match(first.id(), form)) << first.id();
  EXPECT_TRUE(std::regex_match(second.id(), form)) << second.id();
  EXPECT_NE(first.id(), second.id());
  const TextNetworkModel word(text_net_config(settings(1)), s.factory());
  EXPECT_EQ(word.id().rfind("TF_", 0), 0u) << word.id();
}

TEST_F(TextNetwork, ConstructionDefaultsOfEachClass) {
  struct Case {
    const char* cls;
    std::int64_t n_layers;
    std::vector<std::int64_t> filters;
    std::vector<double> dropouts;
    std::int64_t padding;
  };
  const std::vector<Case> cases{
      {.cls = "CNN1DTextTransformer", .n_layers = 1, .filters = {128}, .dropouts = {0.3}, .padding = 128},
      {.cls = "BiGRUTextTransformer", .n_layers = 1, .filters = {128}, .dropouts = {0.2}, .padding = 128},
      {.cls = "DPCNNTextTransformer", .n_layers = 1, .filters = {128}, .dropouts = {0.3}, .padding = 128},
      {.cls = "CharCNNTextTransformer", .n_layers = 2, .filters = {512, 128}, .dropouts = {0.5, 0.1}, .padding = 256},
  };
  for (const Case& k : cases) {
    tr::TextNetworkSettings s;
    s.network_class = k.cls;
    s.text_features = {"text"};
    const TextNetConfig c = text_net_config(s);
    EXPECT_EQ(c.n_layers, k.n_layers) << k.cls;
    EXPECT_EQ(c.spec.filters, k.filters) << k.cls;
    EXPECT_EQ(c.spec.activations, std::vector<std::string>(k.filters.size(), "relu")) << k.cls;
    EXPECT_EQ(c.spec.dropouts, k.dropouts) << k.cls;
    EXPECT_EQ(c.spec.padding_lengths, std::vector<std::int64_t>{k.padding}) << k.cls;
    EXPECT_EQ(c.spec.spatial_dropouts, std::vector<double>{0.2}) << k.cls;
    EXPECT_EQ(c.spec.seed, 2018) << k.cls;
    EXPECT_EQ(c.epochs, 5) << k.cls;
    EXPECT_EQ(c.patience, 3) << k.cls;
    EXPECT_EQ(c.chunk_size, 8192) << k.cls;
    EXPECT_EQ(c.batch_size, 32) << k.cls;
    // The directory defaults to the temporary-files root, the data directory.
    EXPECT_EQ(std::filesystem::path(c.tmp_dir), std::filesystem::path(testing::scratch_dir().string() + "/")) << k.cls;
    s.kwargs.set("spatial_dropouts", core::Value());
    EXPECT_TRUE(text_net_config(s).spec.spatial_dropouts.empty()) << k.cls;
  }
  EXPECT_EQ(text_net_config([] {
              tr::TextNetworkSettings s;
              s.network_class = "DPCNNTextTransformer";
              s.text_features = {"text"};
              return s;
            }())
                .spec.num_blocks,
            2);
  // Two columns need their own per-column lists; None spatial dropouts pass.
  tr::TextNetworkSettings two;
  two.network_class = "BiGRUTextTransformer";
  two.text_features = {"a", "b"};
  for (const char* key : {"padding_lengths", "embedding_nwords", "embedding_sizes", "gru_filters"})
    two.kwargs.set(key, core::Value::list({core::Value(8), core::Value(8)}));
  two.kwargs.set("spatial_dropouts", core::Value());
  EXPECT_EQ(text_net_config(two).spec.gru_filters, (std::vector<std::int64_t>{8, 8}));
}

// A character column's stack has a layer per filter count: kernel widths
// and pool sizes beyond them go unused, too few are refused.
TEST_F(TextNetwork, CharacterStackTakesALayerPerFilterCount) {
  const auto nested = [](std::vector<core::Value> v) { return core::Value::list({core::Value::list(std::move(v))}); };
  tr::TextNetworkSettings s = settings();
  s.network_class = "CharCNNTextTransformer";
  s.kwargs.set("padding_lengths", core::Value::list({core::Value(30)}));
  s.kwargs.set("conv_filters", nested({core::Value(4), core::Value(4)}));
  s.kwargs.set("conv_kernels", nested({core::Value(3), core::Value(3), core::Value(40)}));
  s.kwargs.set("conv_pool_size", nested({core::Value(2), core::Value(), core::Value(90)}));
  const TextNetConfig c = text_net_config(s);
  EXPECT_EQ(c.spec.char_kernels, (std::vector<std::vector<std::int64_t>>{{3, 3}}));
  EXPECT_EQ(c.spec.char_pools, (std::vector<std::vector<std::int64_t>>{{2, 0}}));
  s.kwargs.set("conv_kernels", nested({core::Value(3)}));
  try {
    (void)text_net_config(s);
    ADD_FAILURE() << "a layer without a kernel width accepted";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "CharCNNTextTransformer: text column 'review' has 2 conv_filters, 1 conv_kernels and 3 "
                           "conv_pool_size entries; every convolution needs a kernel width and a pool size");
  }
}

TEST_F(TextNetwork, ConstructionMakesTheDirectoryWithItsParents) {
  Scripted sc{.script = {1.0}};
  const std::filesystem::path root = testing::scratch_dir() / "text_net_dirs";
  std::filesystem::remove_all(root);
  tr::TextNetworkSettings s = settings();
  s.tmp_dir = (root / "a" / "b").string();
  { TextNetworkModel m(text_net_config(s), sc.factory()); }
  EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b"));
  // An existing directory is used as it is.
  std::ofstream(root / "a" / "b" / "keep") << "x";
  { TextNetworkModel m(text_net_config(s), sc.factory()); }
  EXPECT_TRUE(std::filesystem::exists(root / "a" / "b" / "keep"));
  // A file in the way is an error naming the directory.
  s.tmp_dir = (root / "a" / "b" / "keep" / "c").string();
  try {
    TextNetworkModel m(text_net_config(s), sc.factory());
    ADD_FAILURE() << "a file in the way accepted";
  } catch (const OSError& e) {
    EXPECT_NE(std::string(e.what()).find("CNN1DTextTransformer: cannot create the directory " + s.tmp_dir + ": "),
              std::string::npos)
        << e.what();
  }
  std::filesystem::remove_all(root);
}

// Word embeddings started from a file of pretrained vectors: a row per
// known word plus padding, the file's width, the file's vector at each word's
// token, seeded random rows elsewhere, and the shapes kept by the stored form.
TEST_F(TextNetwork, PretrainedEmbeddingsStartTheWordEmbeddings) {
  const std::filesystem::path file = testing::scratch_dir() / "vectors.txt";
  {
    std::ofstream out(file);
    out << "w0 1 2\nw5 3 4\nunseen 5 6\n";
  }
  std::vector<net::TextNetSpec> built;
  const TextNetFactory factory = [&built](const net::TextNetSpec& spec, const net::RuntimeConfig&) {
    built.push_back(spec);
    return std::unique_ptr<net::TextNet>(std::make_unique<ScriptedNet>(std::vector<double>{1, 1, 1, 1}, false));
  };
  tr::TextNetworkSettings st = settings(1);
  st.kwargs.set("use_pretrained_embeddings", true);
  st.kwargs.set("pretrained_embeddings_file_path", file.string());
  TextNetworkModel m(text_net_config(st), factory);
  m.fit(texts(40), zeros(40), std::nullopt);
  ASSERT_EQ(built.size(), 1u);
  const net::TextNetSpec& spec = built[0];
  ASSERT_EQ(spec.initial_embeddings.size(), 1u);
  EXPECT_EQ(spec.embedding_nwords, std::vector<std::int64_t>{41});  // 40 words and padding
  EXPECT_EQ(spec.embedding_sizes, std::vector<std::int64_t>{2});
  EXPECT_FALSE(spec.pretrained_embeddings_trainable);
  const std::vector<float>& w = spec.initial_embeddings[0];
  ASSERT_EQ(w.size(), 82u);
  EXPECT_EQ(w[2], 1.0f);  // "w0" is token 1
  EXPECT_EQ(w[3], 2.0f);
  EXPECT_EQ(w[12], 3.0f);  // "w5" is token 6
  EXPECT_EQ(w[13], 4.0f);
  // The same seed draws the same random rows.
  m.fit(texts(40), zeros(40), std::nullopt);
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[1].initial_embeddings, built[0].initial_embeddings);
  // The reloaded network is built with the fitted shapes, from its weights.
  const auto back = TextNetworkModel::load(m.save(), factory);
  ASSERT_EQ(built.size(), 3u);
  EXPECT_EQ(built[2].embedding_nwords, std::vector<std::int64_t>{41});
  EXPECT_EQ(built[2].embedding_sizes, std::vector<std::int64_t>{2});
  EXPECT_TRUE(built[2].initial_embeddings.empty());
  // A file outside the data directory is refused.
  st.kwargs.set("pretrained_embeddings_file_path", "/etc/hostname");
  TextNetworkModel outside(text_net_config(st), factory);
  EXPECT_THROW(outside.fit(texts(40), zeros(40), std::nullopt), ValueError);
}

TEST_F(TextNetwork, SmallFitOnTheLibraryReloadsWithTheSamePredictions) {
  try {
    (void)network_backend();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "the network library did not load: " << e.what();
  }
  std::vector<std::string> v;
  Eigen::MatrixXd y(80, 1);
  for (int r = 0; r < 80; ++r) {
    const bool good = r % 2 == 0;
    v.push_back(std::string(good ? "great fine" : "awful bad") + " film number " + std::to_string(r % 7));
    y(r, 0) = good ? 1 : 0;
  }
  const fk::Frame X({{"review", fk::Column::from_strings(v)}});
  for (const char* cls : {"CNN1DTextTransformer", "BiGRUTextTransformer", "DPCNNTextTransformer",
                          "CharCNNTextTransformer"}) {
    tr::TextNetworkSettings s = settings(40);
    s.network_class = cls;
    s.kwargs.set("patience", 40);
    s.num_classes = 2;
    s.batch_size = 16;
    s.kwargs.set("embedding_nwords", core::Value::list({core::Value(50)}));
    s.kwargs.set("embedding_sizes", core::Value::list({core::Value(8)}));
    s.kwargs.set("conv_filters", core::Value::list({core::Value(6)}));
    s.kwargs.set("gru_filters", core::Value::list({core::Value(4)}));
    s.kwargs.set("padding_lengths", core::Value::list({core::Value(5)}));
    if (std::string(cls) == "CharCNNTextTransformer") {
      const auto one = [](int a, int b) { return core::Value::list({core::Value::list({core::Value(a), core::Value(b)})}); };
      s.kwargs.set("padding_lengths", core::Value::list({core::Value(24)}));
      s.kwargs.set("embedding_nchars", core::Value::list({core::Value(40)}));
      s.kwargs.set("conv_filters", one(8, 8));
      s.kwargs.set("conv_kernels", one(3, 3));
      s.kwargs.set("conv_pool_size", core::Value::list({core::Value::list({core::Value(2), core::Value()})}));
    }
    TextNetworkModel m(text_net_config(s));
    m.fit(X, y, tr::TextNetwork::EvalSet{X, y});
    const Eigen::MatrixXd p = m.predict(X);
    ASSERT_EQ(p.rows(), 80);
    for (int r = 0; r < 80; ++r) EXPECT_EQ(p(r, 0) > 0.5, r % 2 == 0) << cls << " row " << r;
    EXPECT_LT(m.val_loss().back(), m.val_loss().front()) << cls;
    const auto back = TextNetworkModel::load(m.save());
    EXPECT_LT((back->predict(X) - p).cwiseAbs().maxCoeff(), 1e-6) << cls;
  }
}

// On the library: frozen pretrained embeddings keep their starting
// weights through the fit; trainable ones move.
TEST_F(TextNetwork, PretrainedEmbeddingsTrainOnlyWhenAsked) {
  try {
    (void)network_backend();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "the network library did not load: " << e.what();
  }
  const std::filesystem::path file = testing::scratch_dir() / "film_vectors.txt";
  {
    std::ofstream out(file);
    out << "great 0.5 0.1 0.2\nawful -0.5 0.3 0.1\nfilm 0 0 1\n";
  }
  std::vector<std::string> v;
  Eigen::MatrixXd y(40, 1);
  for (int r = 0; r < 40; ++r) {
    v.push_back(std::string(r % 2 ? "awful" : "great") + " film");
    y(r, 0) = r % 2 ? 0 : 1;
  }
  const fk::Frame X({{"review", fk::Column::from_strings(v)}});
  for (const bool trainable : {false, true}) {
    std::vector<net::TextNetSpec> built;
    const TextNetFactory factory = [&built](const net::TextNetSpec& spec, const net::RuntimeConfig&) {
      built.push_back(spec);
      return network_backend().build_text(spec, net::RuntimeConfig{});
    };
    tr::TextNetworkSettings s = settings(3);
    s.num_classes = 2;
    s.kwargs.set("conv_filters", core::Value::list({core::Value(4)}));
    s.kwargs.set("use_pretrained_embeddings", true);
    s.kwargs.set("pretrained_embeddings_file_path", file.string());
    s.kwargs.set("pretrained_embeddings_trainable", trainable);
    TextNetworkModel m(text_net_config(s), factory);
    m.fit(X, y, std::nullopt);
    ASSERT_EQ(built.size(), 1u);
    const net::WeightSet w = m.network()->get_weights();
    ASSERT_FALSE(w.empty());
    ASSERT_EQ(w[0].data.size(), built[0].initial_embeddings[0].size());
    EXPECT_EQ(w[0].data == built[0].initial_embeddings[0], !trainable) << trainable;
  }
}


// The out-of-fold text transformer on these networks: 200 texts, 3 folds,
// 2 epochs; the reloaded transformer gives the same features.
TEST_F(TextNetwork, TransformerFeaturesFromTheLibraryAndTheirReload) {
  try {
    (void)network_backend();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "the network library did not load: " << e.what();
  }
  register_text_networks();
  std::vector<std::string> v;
  std::vector<double> y;
  for (int r = 0; r < 200; ++r) {
    const bool good = r % 3 != 0;
    v.push_back(std::string(good ? "lovely tale" : "dull plot") + " seen " + std::to_string(r % 11));
    y.push_back(good ? 1 : 0);
  }
  const fk::Frame X({{"review", fk::Column::from_strings(v)}});
  tr::TextNetworkTEParams p;
  p.txt_cols = {"review"};
  p.num_classes = 2;
  p.epochs = 2;
  p.filter = 8;
  p.tmp_dir = (testing::scratch_dir() / "text_te").string();
  p.kwargs.set("embedding_nwords", core::Value::list({core::Value(64)}));
  p.kwargs.set("embedding_sizes", core::Value::list({core::Value(8)}));
  p.kwargs.set("conv_filters", core::Value::list({core::Value(8)}));
  auto t = std::make_shared<tr::TextCNNTransformer>(p);
  const fk::Frame out = t->fit_transform(X, fk::Column::from_vector(y));
  EXPECT_EQ(out.names(), (std::vector<std::string>{"TextCNN_TE:review.0"}));
  ASSERT_EQ(out.nrows(), 200u);
  const fk::Frame again = t->transform(X);
  const std::string env = storage::dumps_obj(t);
  const auto back = storage::loads_envelope<std::shared_ptr<tr::TextCNNTransformer>>(
      storage::decode_envelope(env, "text transformer"), "text transformer");
  const fk::Frame reloaded = back->transform(X);
  for (std::size_t r = 0; r < 200; ++r)
    EXPECT_NEAR(reloaded.column(0).get(r).as_double(), again.column(0).get(r).as_double(), 1e-6) << r;
  // A negative layer count reaches the network, which names it.
  p.n_layers = -1;
  try {
    (void)std::make_shared<tr::TextCNNTransformer>(p)->fit_transform(X, fk::Column::from_vector(y));
    ADD_FAILURE() << "n_layers -1 accepted";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "CNN1DTextTransformer: n_layers=-1 is not accepted: a count of dense layers is");
  }
  tr::set_text_network_library({});
}

}  // namespace
}  // namespace vennelcore::models
