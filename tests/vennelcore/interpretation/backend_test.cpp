// The client against the stand-in backend, started by each test on 127.0.0.1.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <latch>
#include <memory>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "framekit/csv/csv_reader.h"
#include "framekit/csv/csv_writer.h"
#include "framekit/file/frame_file.h"
#include "vennelcore/system/second_user.h"
#include "httpserve/slow_client.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/interpretation/local_backend.h"
#include "vennelcore/interpretation/lumex_client.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/interpretation/ondemand/tree_path.h"
#include "vennelcore/system/command.h"

namespace vennelcore::interpretation {
namespace {

namespace fs = std::filesystem;

class StopTask final : public experiment::RundriverTask {
 public:
  explicit StopTask(bool stop_at_interpretation, bool stopped = false)
      : stop_at_(stop_at_interpretation), stopped_(stopped) {}
  void sync(const std::string&, const Value& progress) override {
    if (stop_at_ && progress.get(Value("type")) == Value("lumex")) stopped_ = true;
  }
  void flush() override {}
  bool is_stopped() override { return stopped_; }
  std::string type_name() const override { return "StopTask"; }
  std::string repr() const override { return "<StopTask>"; }

 private:
  bool stop_at_;
  std::atomic<bool> stopped_;
};

class BackendTest : public test_support::EngineTest {
 protected:
  BackendTest() : EngineTest("vz_interp_backend_") {}

  // Two numeric columns, a categorical one, the experiment target
  // and the model's prediction, which depends on x1 and the category.
  std::string write_data(int rows) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::ofstream out(path("data.csv"));
    out << "x1,x2,c,price,model_pred\n";
    for (int i = 0; i < rows; ++i) {
      const double x1 = u(rng), x2 = u(rng);
      const char* c = i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "c";
      const double pred = 2 * x1 + (i % 3 == 0 ? 1.0 : 0.0) + 0.1 * x2;
      out << x1 << "," << x2 << "," << c << "," << pred + u(rng) << "," << pred << "\n";
    }
    return path("data.csv");
  }

  // A request over a CSV file of its own: `header`, then 300 rows, row i
  // written by `row(out, i)`.
  LumexRunRequest csv_request(const char* header, const std::function<void(std::ostream&, int)>& row) {
    LumexRunRequest r = request(nullptr);
    {
      std::ofstream out(r.orig_file_path);
      out << header << "\n";
      for (int i = 0; i < 300; ++i) {
        row(out, i);
        out << "\n";
      }
    }
    r.df = framekit::read_csv(r.orig_file_path);
    return r;
  }

  LumexRunRequest request(experiment::RundriverTask* task, int rows = 300) {
    LumexRunRequest r;
    r.task = task;
    r.orig_file_path = write_data(rows);
    r.df = framekit::read_csv(r.orig_file_path);
    r.tmp_dir = path("lumex_experiment_k1");
    fs::create_directories(r.tmp_dir);
    r.job_key = "k1";
    r.target = "price";
    r.idx_of_target = 3;
    r.num_classes = 1;
    r.seed = 1;
    return r;
  }

  std::vector<std::string> dkv(const QiroClient& c) {
    std::vector<std::string> keys;
    const Value listing = c.get("3/DKV");
    for (const auto& k : listing.get(Value("keys")).as_list()) keys.push_back(k.as_string());
    return keys;
  }

  QiroTimeouts fast() {
    QiroTimeouts t;
    t.poll_s = 0.05;
    t.job_s = 120;
    return t;
  }
};

TEST_F(BackendTest, AWholeRunLeavesItsResultsAndNothingOnTheBackend) {
  set("lumex_drf_num_trees", Value(20));
  set("lumex_drf_max_depth", Value(6));
  LocalBackend backend(dir_.string());
  QiroLumexClient client(backend.address(), fast());
  LumexRunRequest r = request(nullptr);
  r.cluster_col = "c";
  const QiroLumex out = client.load_and_lumex_dataset(r);
  EXPECT_EQ(out.interpret_job_key, "k1");
  // Only the interpretation result stays.
  EXPECT_EQ(dkv(client), std::vector<std::string>{"k1"});

  for (const char* f : {"agg_frame.bin", "klime_frame.bin", "loco_frame.bin", "dtpaths_frame.bin",
                        "modelpreds_frame.bin", "klime_frame.csv", "klime_frame_formatted.csv", "klimeData.json",
                        "dtSurrogate.json", "pdp.json", "drf_vexo.zip"}) {
    EXPECT_TRUE(fs::exists(r.tmp_dir + "/" + f)) << f;
  }
  const auto k = framekit::open_frame_file(r.tmp_dir + "/klime_frame.bin");
  ASSERT_EQ(k.nrows(), 300u);
  for (std::size_t i = 0; i < k.nrows(); ++i) {
    double sum = 0;
    for (std::size_t j = 0; j < k.ncols(); ++j) {
      if (k.names()[j].rfind("rc_", 0) == 0) sum += k.column(static_cast<int64_t>(j)).get(i).as_double();
    }
    ASSERT_NEAR(sum, k.column("predict_klime").get(i).as_double(), 1e-9) << "row " << i;
    ASSERT_EQ(k.column("model_pred").get(i).as_double(), r.df.column("model_pred").get(i).as_double());
  }
  // Within each level of c the prediction is linear: the cluster models recover it.
  const Value data = core::parse_py_json([&] {
    std::ifstream in(r.tmp_dir + "/klimeData.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  EXPECT_EQ(data.get(Value("isMultinomial")), Value(false));
  EXPECT_EQ(core::py_json_dumps(data.get(Value("clusterNames"))), R"(["a", "b", "c"])");
  for (const auto& r2 : data.get(Value("cluster_r2s_train")).as_list()) EXPECT_GT(r2.as_double(), 0.999);
  // c enters the linear models by its levels, so one model over all rows
  // recovers the prediction too.
  EXPECT_GT(data.get(Value("global_r2")).as_double(), 0.999);
  // The partial dependence names its features in the order of their entries.
  const Value pdp = core::parse_py_json([&] {
    std::ifstream in(r.tmp_dir + "/pdp.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  const auto& cols = pdp.get(Value("cols")).as_list();
  const auto& entries = pdp.get(Value("partial_dependence_data")).as_list();
  ASSERT_EQ(cols.size(), entries.size());
  for (std::size_t i = 0; i < cols.size(); ++i) {
    EXPECT_EQ(entries[i].get(Value("columns")).as_list()[0].get(Value("name")), cols[i]);
  }
  // LOCO: the forest leans on x1 far more than on x2.
  const auto loco = framekit::open_frame_file(r.tmp_dir + "/loco_frame.bin");
  double l1 = 0, l2 = 0;
  for (std::size_t i = 0; i < loco.nrows(); ++i) {
    l1 += std::abs(loco.column("x1").get(i).as_double());
    l2 += std::abs(loco.column("x2").get(i).as_double());
  }
  EXPECT_GT(l1, 5 * l2);
}

TEST_F(BackendTest, OneThreadAndSeveralGiveTheSameResultFiles) {
  // The forests' fits, K-LIME's cluster counts and LOCO's rows share out
  // their work over the backend's threads; none of it may change a value.
  set("lumex_drf_num_trees", Value(20));
  set("lumex_drf_max_depth", Value(6));
  const std::vector<std::string> files = {"agg_frame.bin", "klime_frame.bin", "loco_frame.bin", "dtpaths_frame.bin",
                                          "modelpreds_frame.bin", "klimeData.json", "dtSurrogate.json", "pdp.json"};
  std::vector<std::string> at_one;
  for (const int threads : {1, 4}) {
    LocalBackend backend(dir_.string(), 30.0, threads);
    QiroLumexClient client(backend.address(), fast());
    LumexRunRequest r = request(nullptr, 700);
    client.load_and_lumex_dataset(r);
    for (std::size_t f = 0; f < files.size(); ++f) {
      std::ifstream in(r.tmp_dir + "/" + files[f], std::ios::binary);
      std::string bytes(std::istreambuf_iterator<char>(in), {});
      ASSERT_FALSE(bytes.empty()) << files[f];
      if (threads == 1) {
        at_one.push_back(std::move(bytes));
      } else {
        EXPECT_TRUE(bytes == at_one[f]) << files[f] << " differs at " << threads << " threads";
      }
    }
    fs::remove_all(r.tmp_dir);
  }
}

TEST_F(BackendTest, AStopDuringTheInterpretationFailsAndLeavesTheStoreEmpty) {
  // Enough rows and trees that the interpretation outlasts the first poll.
  set("lumex_drf_num_trees", Value(50));
  set("lumex_drf_max_depth", Value(8));
  LocalBackend backend(dir_.string());
  StopTask task(true);
  QiroLumexClient client(backend.address(), fast());
  try {
    client.load_and_lumex_dataset(request(&task, 20000));
    FAIL() << "a stopped interpretation returned";
  } catch (const QiroClientException& e) {
    EXPECT_EQ(std::string(e.what()), msg::kInterpretCancelled);
  }
  EXPECT_TRUE(dkv(client).empty());

  // Stopped before the surrogate forest: its jobs are cancelled and the
  // training goes on to its stop check, which deletes what they made; a
  // parse cancelled before its end leaves no frame, and the training then
  // ends with the backend's refusal of it.
  StopTask stopped(false, true);
  try {
    client.load_and_lumex_dataset(request(&stopped));
    FAIL() << "a stopped training returned";
  } catch (const QiroClientException& e) {
    const std::string what = e.what();
    EXPECT_TRUE(what == msg::kJobCancelled || what.find("failed with HTTP status 404: {\"msg\": \"no frame ") !=
                                                   std::string::npos)
        << what;
  }
  EXPECT_TRUE(dkv(client).empty());
}

TEST_F(BackendTest, TheBackendRefusesPathsOutsideItsRootAndOtherAddresses) {
  LocalBackend backend(dir_.string());
  const QiroClient client(backend.address(), fast());
  try {
    client.get("3/ImportFiles", {{"path", Value("/etc/passwd")}});
    FAIL();
  } catch (const QiroClientException& e) {
    EXPECT_NE(std::string(e.what()).find("status 400"), std::string::npos) << e.what();
  }
  EXPECT_THROW(client.get("3/ImportFiles", {{"path", Value(dir_.string() + "/../x.csv")}}), QiroClientException);
  // Deleting twice is not an error.
  client.del("3/DKV/nothing");
  client.del("3/DKV/nothing");
  EXPECT_EQ(client.get("3/Cloud").get(Value("cloud_name")), Value("interp-backend"));

  // Refused command lines end with the usage (status 2), never an abort,
  // and write no port file.
  const std::vector<std::vector<std::string>> refused = {
      {"--listen", "0.0.0.0:0"},
      {"--listen", "127.0.0.1:http"},
      {"--listen", "127.0.0.1:70000"},
      {"--listen", "127.0.0.1:0", "--threads", "many"},
      {"--listen", "127.0.0.1:0", "--token-file", path("no_token")},
      {"--listen", "127.0.0.1:0", "--token-file", path("token"), "--body-limit", "0"},
      {"--listen", "127.0.0.1:0", "--token-file", path("open_token")},
      // A FIFO is refused at once, never waited on for a writer or its bytes.
      {"--listen", "127.0.0.1:0", "--token-file", path("fifo_token")},
  };
  ASSERT_EQ(::mkfifo(path("fifo_token").c_str(), 0600), 0);
  std::ofstream(path("token")) << "t0k3n\n";
  fs::permissions(path("token"), fs::perms::owner_read | fs::perms::owner_write);
  // A token others may read is refused, naming its mode.
  std::ofstream(path("open_token")) << "t0k3n\n";
  fs::permissions(path("open_token"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
  for (const auto& extra : refused) {
    std::vector<std::string> cmd = {local_backend_program(), "--root", dir_.string(), "--port-file", path("p")};
    cmd.insert(cmd.end(), extra.begin(), extra.end());
    const auto res = system::run_command(cmd, {.timeout = 20});
    EXPECT_FALSE(res.timed_out) << extra.back();
    EXPECT_EQ(res.exit_status, 2) << extra.back();
    EXPECT_FALSE(fs::exists(path("p"))) << extra.back();
    if (extra.back() == path("open_token")) {
      EXPECT_NE(res.err.find("Permissions 0644 for '" + path("open_token") + "' are too open"),
                std::string::npos)
          << res.err;
    }
    if (extra.back() == path("fifo_token")) {
      EXPECT_NE(res.err.find("the token file " + path("fifo_token") + " is not a regular file"), std::string::npos)
          << res.err;
      EXPECT_TRUE(fs::exists(path("fifo_token")));
    }
  }

  // A token file of another user is refused, and left where it is.
  if (const vennel_testing::SecondUser other("vennel-probe-ib"); other) {
    std::ofstream(path("their_token")) << "t0k3n\n";
    fs::permissions(path("their_token"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(::chown(path("their_token").c_str(), other.uid(), other.gid()), 0);
    const auto res = system::run_command({local_backend_program(), "--root", dir_.string(), "--port-file", path("p"),
                                          "--listen", "127.0.0.1:0", "--token-file", path("their_token")},
                                         {.timeout = 20});
    EXPECT_EQ(res.exit_status, 2);
    EXPECT_NE(res.err.find("the token file " + path("their_token") + " belongs to another user"), std::string::npos)
        << res.err;
    EXPECT_FALSE(fs::exists(path("p")));
    EXPECT_TRUE(fs::exists(path("their_token")));
  }

  // Stopping reaps the program.
  const pid_t pid = backend.pid();
  backend.stop();
  EXPECT_EQ(::kill(pid, 0), -1);
}

// The cloud name a strict client checks is a credential: it comes from a
// file only its owner reads and never shows on the command line; a file
// others may read is refused, as is naming it twice.
TEST_F(BackendTest, TheCloudNameComesFromAFileOnlyItsOwnerReads) {
  std::ofstream(path("cloud")) << " S3cretCloud\n";
  fs::permissions(path("cloud"), fs::perms::owner_read | fs::perms::owner_write);
  {
    LocalBackend backend(dir_.string(), 30.0, 2, "qiro.log", {"--cloud-name-file", path("cloud")});
    std::ifstream cmdline("/proc/" + std::to_string(backend.pid()) + "/cmdline");
    const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    EXPECT_EQ(args.find("S3cretCloud"), std::string::npos);
    const QiroClient client(backend.address(), fast());
    EXPECT_EQ(client.get("3/Cloud").get(Value("cloud_name")), Value("S3cretCloud"));
  }
  EXPECT_TRUE(fs::exists(path("cloud")));
  std::ofstream(path("token")) << "t0k3n\n";
  fs::permissions(path("token"), fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<std::string> base = {local_backend_program(), "--root", dir_.string(), "--port-file", path("p"),
                                         "--listen", "127.0.0.1:0", "--token-file", path("token")};
  fs::permissions(path("cloud"), fs::perms::group_read, fs::perm_options::add);
  for (const auto& [extra, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--cloud-name-file", path("cloud")}, "Permissions 0640 for '" + path("cloud") + "' are too open"},
           {{"--cloud-name", "x", "--cloud-name-file", path("cloud")}, "exclude each other"}}) {
    std::vector<std::string> cmd = base;
    cmd.insert(cmd.end(), extra.begin(), extra.end());
    const auto res = system::run_command(cmd, {.timeout = 20});
    EXPECT_EQ(res.exit_status, 2) << said;
    EXPECT_NE(res.err.find(said), std::string::npos) << res.err;
    EXPECT_FALSE(fs::exists(path("p")));
  }
}

// The back end's log is opened as the engine's logs are: another user's
// link under its name is refused before the back end starts, and is not
// followed by a line the running back end writes; nothing is made where it
// leads.
TEST_F(BackendTest, ALogNameHeldByAnotherUsersLinkIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link away";
  fs::create_symlink(path("made_by_the_log"), path("qiro.log"));
  ASSERT_EQ(::lchown(path("qiro.log").c_str(), 65534, 65534), 0);
  try {
    LocalBackend backend(dir_.string(), 30.0, 2, "qiro.log");
    ADD_FAILURE() << "the back end started, pid " << backend.pid();
  } catch (const QiroClientException& e) {
    EXPECT_NE(std::string(e.what()).find("its log " + path("qiro.log") + ": Permission denied"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(path("made_by_the_log")));
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".interp-backend-"), std::string::npos) << entry.path();

  // Planted once the back end runs: its next line is not written there.
  fs::remove(path("qiro.log"));
  LocalBackend backend(dir_.string(), 30.0, 2, "qiro.log");
  fs::remove(path("qiro.log"));
  fs::create_symlink(path("made_by_a_line"), path("qiro.log"));
  ASSERT_EQ(::lchown(path("qiro.log").c_str(), 65534, 65534), 0);
  const QiroClient client(backend.address(), fast());
  std::ofstream(path("rows.csv")) << "x,c\n1,a\n2,b\n";
  const Value imported = client.get("3/ImportFiles", {{"path", Value(path("rows.csv"))}});
  const Value job = client.post_form("3/Parse", {{"source_frames", imported.get(Value("destination_frames"))},
                                                 {"column_names", Value::list({Value("x"), Value("c")})},
                                                 {"column_types", Value::list({Value("Numeric"), Value("Enum")})},
                                                 {"destination_frame", Value("rows.hex")}});
  client.track_job_progress(job, 0, 1, nullptr, "k1");
  EXPECT_FALSE(fs::exists(path("made_by_a_line")));
}

// A column asked for as Numeric whose full read holds texts (its type was
// guessed from the first rows) is refused, naming the row, not read as a
// column of missing values.
TEST_F(BackendTest, ANumericColumnHoldingTextIsRefusedNotEmptied) {
  LocalBackend backend(dir_.string());
  const QiroClient client(backend.address(), fast());
  const auto parse = [&](const std::string& name, const std::string& csv) {
    std::ofstream(path(name)) << csv;
    const Value imported = client.get("3/ImportFiles", {{"path", Value(path(name))}});
    const Value job = client.post_form(
        "3/Parse", {{"source_frames", imported.get(Value("destination_frames"))},
                    {"column_names", Value::list({Value("x"), Value("c")})},
                    {"column_types", Value::list({Value("Numeric"), Value("Enum")})},
                    {"destination_frame", Value(name + ".hex")}});
    client.track_job_progress(job, 0, 1, nullptr, "k1");
  };
  try {
    parse("late.csv", "x,c\n1,a\n2.5,b\nabc,c\n4,d\n");
    FAIL() << "a text in a Numeric column";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("the parse asks for column 'x' as Numeric, but row 3 of"), std::string::npos)
        << e.what();
  }
}

TEST_F(BackendTest, TheBackendAsksForItsTokenAndBoundsBodiesAndSlowClients) {
  LocalBackend backend(dir_.string(), 30.0, 2, "qiro.log",
                       {"--body-limit", "1000", "--request-limit", "1", "--client-limit", "2"});
  const int port = std::stoi(backend.address().substr(backend.address().rfind(':') + 1));
  // The token never reaches the command line, and its file is gone.
  std::ifstream cmdline("/proc/" + std::to_string(backend.pid()) + "/cmdline");
  const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  const std::string token = local_backend_token(backend.address());
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(local_backend_token("http://localhost:" + std::to_string(port)), token);
  EXPECT_EQ(local_backend_token("http://127.0.0.1:1"), "");
  EXPECT_EQ(args.find(token), std::string::npos);
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".token") << e.path();

  // Our client sends the token; a request without it, or with another, is refused on its headers.
  const QiroClient client(backend.address(), fast());
  EXPECT_EQ(client.get("3/Cloud").get(Value("cloud_name")), Value("interp-backend"));
  for (const std::string auth : {"", "Authorization: Bearer wrong\r\n"}) {
    httpserve::testing::SlowClient c(port);
    c.send("GET /3/DKV HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: 100\r\n\r\n");
    EXPECT_EQ(c.read_to_end().rfind("HTTP/1.1 401 ", 0), 0u) << auth;
  }
  // A body over the limit is refused with the limit named.
  try {
    client.post_body("3/PostFrame", {}, std::string(5000, 'x'), "text/csv");
    ADD_FAILURE();
  } catch (const QiroClientException& e) {
    EXPECT_NE(std::string(e.what()).find("413"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("limit of 1000 bytes"), std::string::npos) << e.what();
  }
  // A chunked table (no declared length) is refused at the chunk that
  // crosses the limit, while its client has more to send; one under the
  // limit is read as it arrives, and leaves no file of it in the root.
  const std::string post = "POST /3/PostFrame HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                           "\r\nContent-Type: text/csv\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  {
    httpserve::testing::SlowClient c(port);
    const std::string chunk = "258\r\n" + std::string(600, 'x') + "\r\n";
    ASSERT_TRUE(c.send(post + chunk + chunk));
    const std::string answer = c.read_to_end();
    EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("limit of 1000 bytes"), std::string::npos) << answer;
  }
  {
    httpserve::testing::SlowClient c(port);
    ASSERT_TRUE(c.send(post + "8\r\nx,y\n1,2\n\r\n4\r\n3,4\n\r\n0\r\n\r\n"));
    const std::string answer = c.read_to_end();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("\"rows\": 2"), std::string::npos) << answer;
  }
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string().rfind(".vntmp", 0), 0u) << e.path();
  // Clients that drip their headers are cut at the request limit, waiting
  // without a worker; 100 more without the token, of our own address, hold
  // connections while our client is served all the while.
  std::vector<std::future<std::string>> slow;
  std::latch connected(4);
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::async(std::launch::async, [port, &connected] {
      httpserve::testing::SlowClient c(port, "127.0.0.2");
      c.send("GET /3/Cloud HTTP/1.1\r\nHost: x\r\n");
      connected.count_down();
      return c.drip();
    }));
  }
  connected.wait();
  std::vector<std::unique_ptr<httpserve::testing::SlowClient>> held;
  for (int i = 0; i < 100; ++i) {
    held.push_back(std::make_unique<httpserve::testing::SlowClient>(port));
    held.back()->send("GET /3/Cloud HTTP/1.1\r\nHost: x\r\n");
  }
  EXPECT_EQ(client.get("3/Cloud").get(Value("cloud_name")), Value("interp-backend"));
  for (auto& f : slow) EXPECT_EQ(f.get().rfind("HTTP/1.1 400 ", 0), 0u);
}

TEST_F(BackendTest, BinnedColumnsReachTheSecondForestAndTheResults) {
  set("lumex_drf_num_trees", Value(10));
  set("lumex_drf_max_depth", Value(5));
  LocalBackend backend(dir_.string());
  QiroLumexClient client(backend.address(), fast());
  LumexRunRequest r = request(nullptr);
  r.qbin_count = 1;
  r.qbin_cols = {"x2", "c", "x2"};  // text fails, a repeat is skipped
  client.load_and_lumex_dataset(r);
  EXPECT_EQ(dkv(client), std::vector<std::string>{"k1"});
  const auto q = framekit::open_frame_file(r.tmp_dir + "/qtile_train.bin");
  EXPECT_TRUE(q.has_column("x1_lumex_qtile"));  // the most important column
  EXPECT_TRUE(q.has_column("x2_lumex_qtile"));
  EXPECT_FALSE(q.has_column("c_lumex_qtile"));
  EXPECT_FALSE(fs::exists(r.tmp_dir + "/data-quantile.csv"));
  EXPECT_TRUE(fs::exists(r.tmp_dir + "/drf_vexo.zip"));
  EXPECT_EQ(framekit::open_frame_file(r.tmp_dir + "/klime_frame.bin").nrows(), 300u);
}

// A column name travels in the path of its summary: every name the data may
// hold reaches its own column ("/" within one segment, "%", "?", "#", a
// blank, "+", letters beyond ASCII, dots alone).
TEST_F(BackendTest, EveryColumnNameReachesItsSummary) {
  set("lumex_drf_num_trees", Value(5));
  set("lumex_drf_max_depth", Value(4));
  LocalBackend backend(dir_.string());
  QiroLumexClient client(backend.address(), fast());
  const std::vector<std::string> names = {"Pri/ce", "a%2Fb",         "q?x", "h#sh", "sp ace",
                                          "p+q",    "\u00fcn\u00ef", "..",  "."};
  std::string header;
  for (const auto& n : names) header += n + ",";
  header += "price,model_pred";
  LumexRunRequest r = csv_request(header.c_str(), [&](std::ostream& out, int i) {
    double pred = 0;
    for (std::size_t j = 0; j < names.size(); ++j) {
      const double x = ((i * (j + 3)) % 17) * 0.1;
      pred += x * static_cast<double>(j + 1);
      out << x << ",";
    }
    out << pred + (i % 3) * 0.01 << "," << pred;
  });
  r.idx_of_target = static_cast<std::int64_t>(names.size());
  r.qbin_count = static_cast<std::int64_t>(names.size());
  r.qbin_cols = names;
  client.load_and_lumex_dataset(r);
  const auto q = framekit::open_frame_file(r.tmp_dir + "/qtile_train.bin");
  for (const auto& n : names) EXPECT_TRUE(q.has_column(n + "_lumex_qtile")) << n;
  EXPECT_EQ(dkv(client), std::vector<std::string>{"k1"});
}

// The header and the first `rows` rows of the request's data, as a sample
// file beside it.
std::string sample_of(const LumexRunRequest& r, int rows) {
  std::ifstream in(r.orig_file_path);
  const std::string sample = (std::filesystem::path(r.orig_file_path).parent_path() / "sample.csv").string();
  std::ofstream out(sample);
  std::string line;
  for (int i = 0; i <= rows && std::getline(in, line); ++i) out << line << "\n";
  return sample;
}

// A sampled run without binning leaves its full frame on the backend beside
// its result; with binning the binned frame's import deletes it.
TEST_F(BackendTest, ASampledRunInterpretsTheFullFrameWhichOnlyBinningDeletes) {
  set("lumex_drf_num_trees", Value(10));
  set("lumex_drf_max_depth", Value(5));
  LocalBackend backend(dir_.string());
  QiroLumexClient client(backend.address(), fast());
  std::vector<std::string> after_unbinned;
  for (const std::int64_t qbin_count : {0, 1}) {
    LumexRunRequest r = request(nullptr);
    r.sample_file_path = sample_of(r, 150);
    r.qbin_count = qbin_count;
    const QiroLumex out = client.load_and_lumex_dataset(r);
    // The forest learns from the sample; the interpretation covers every row.
    const std::vector<std::string> keys = dkv(client);
    if (qbin_count == 0) {
      ASSERT_EQ(keys.size(), 2u);
      EXPECT_NE(std::find(keys.begin(), keys.end(), "k1"), keys.end());
      after_unbinned = keys;
    } else {
      EXPECT_EQ(keys, after_unbinned);  // the binned run's own full frame is gone
    }
    EXPECT_EQ(framekit::open_frame_file(r.tmp_dir + "/modelpreds_frame.bin").nrows(), 300u) << qbin_count;
    EXPECT_FALSE(client.track_keys.empty());  // deleted, and still recorded
  }
  // With a sample size the second forest's rows are drawn by the process's
  // shared generator, as earlier steps left it: the same state gives the
  // same rows, another state other rows.
  const auto sampled_rows = [&](std::uint32_t process_seed) {
    LumexRunRequest r = request(nullptr);
    r.sample_file_path = sample_of(r, 150);
    r.qbin_count = 1;
    r.num_rows_to_sample = 100;
    core::process_rng().seed(process_seed);
    (void)client.load_and_lumex_dataset(r);
    std::ifstream in(r.tmp_dir + "/lumex-k1-sample-quantile.csv");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string a = sampled_rows(5);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(sampled_rows(5), a);
  EXPECT_NE(sampled_rows(6), a);
}

TEST_F(BackendTest, AWideDatasetIsParsedAndInterpreted) {
  // 200 columns make a parse request of well over 8 KiB: every column's
  // name and type travel in its form.
  set("lumex_drf_num_trees", Value(5));
  set("lumex_drf_max_depth", Value(3));
  LocalBackend backend(dir_.string());
  QiroLumexClient client(backend.address(), fast());
  {
    std::ofstream out(path("wide.csv"));
    for (int j = 0; j < 200; ++j) out << "feature_column_" << j << ",";
    out << "model_pred\n";
    for (int i = 0; i < 120; ++i) {
      for (int j = 0; j < 200; ++j) out << (i * (j + 3)) % 17 << ",";
      out << (i * 3) % 17 << "\n";
    }
  }
  LumexRunRequest r;
  r.orig_file_path = path("wide.csv");
  r.df = framekit::read_csv(r.orig_file_path);
  r.tmp_dir = path("lumex_experiment_wide");
  fs::create_directories(r.tmp_dir);
  r.job_key = "wide";
  r.target = "model_pred";
  r.idx_of_target = 200;
  r.num_classes = 1;
  r.seed = 1;
  client.load_and_lumex_dataset(r);
  const auto k = framekit::open_frame_file(r.tmp_dir + "/klime_frame.bin");
  EXPECT_EQ(k.nrows(), 120u);
  EXPECT_TRUE(k.has_column("rc_feature_column_199"));
  EXPECT_EQ(framekit::open_frame_file(r.tmp_dir + "/loco_frame.bin").ncols(), 201u);
}

TEST_F(BackendTest, FewerRowsThanFoldsIsAClearError) {
  set("lumex_drf_num_trees", Value(5));
  set("lumex_drf_max_depth", Value(3));
  LocalBackend backend(dir_.string());
  QiroLumexClient client(backend.address(), fast());
  LumexRunRequest r = request(nullptr);
  r.nfolds = 1000;
  try {
    client.load_and_lumex_dataset(r);
    FAIL();
  } catch (const InvalidDataError& e) {
    EXPECT_EQ(std::string(e.what()), msg::kNotEnoughData);
  }
  EXPECT_TRUE(dkv(client).empty());
}

Value read_json_file(const std::string& path) {
  std::ifstream in(path);
  return core::parse_py_json(std::string(std::istreambuf_iterator<char>(in), {}));
}

void collect_nodes(const Value& node, std::vector<const Value*>& out) {
  out.push_back(&node);
  for (const Value& k : node.get(Value("children")).as_list()) {
    if (!k.is_null()) collect_nodes(k, out);
  }
}

TEST_F(BackendTest, CategoricalColumnsAreShownByTheirLevelsAndLeavesAsPredictions) {
  set("lumex_drf_num_trees", Value(10));
  set("lumex_drf_max_depth", Value(5));
  LocalBackend backend(dir_.string());
  QiroLumexClient client(backend.address(), fast());
  LumexRunRequest r = request(nullptr);
  r.dt_tree_depth = 3;
  r.enum_columns = {1};  // x2 parsed as categorical, its levels numbers
  client.load_and_lumex_dataset(r);

  // K-LIME's linear models take the numeric columns, x2 by the numbers its
  // levels name, and c by one coefficient per level: the prediction
  // (2·x1 + 0.1·x2, one more at level a) is recovered exactly, and each
  // row's code for c is its level's coefficient.
  const Value klime = read_json_file(r.tmp_dir + "/klimeData.json");
  EXPECT_EQ(core::py_json_dumps(klime.get(Value("global_parms"))),
            R"(["x1", "x2", "c.a", "c.b", "c.c", "Intercept"])");
  const auto& coef = klime.get(Value("global_coeff")).as_list();
  EXPECT_NEAR(coef[0].as_double(), 2.0, 1e-4);
  EXPECT_NEAR(coef[1].as_double(), 0.1, 1e-4);
  EXPECT_NEAR(coef[2].as_double() - coef[3].as_double(), 1.0, 1e-4);
  EXPECT_NEAR(coef[3].as_double() - coef[4].as_double(), 0.0, 1e-4);
  EXPECT_GT(klime.get(Value("global_r2")).as_double(), 0.999999);
  const auto kf = framekit::open_frame_file(r.tmp_dir + "/klime_frame.bin");
  ASSERT_TRUE(kf.has_column("rc_c"));
  for (std::size_t i = 0; i < kf.nrows(); ++i) {
    double sum = 0;
    for (const char* col : {"rc_x1", "rc_x2", "rc_c", "rc_Intercept"})
      sum += kf.column(col).get(i).as_double();
    ASSERT_NEAR(sum, kf.column("predict_klime").get(i).as_double(), 1e-9) << "row " << i;
    ASSERT_NEAR(sum, r.df.column("model_pred").get(i).as_double(), 1e-3) << "row " << i;
  }

  // The partial dependence of c runs over its levels.
  const Value pdp = read_json_file(r.tmp_dir + "/pdp.json");
  bool saw_c = false;
  for (const Value& e : pdp.get(Value("partial_dependence_data")).as_list()) {
    const Value name = e.get(Value("columns")).as_list()[0].get(Value("name"));
    if (name == Value("x2")) {
      EXPECT_TRUE(e.get(Value("data")).as_list()[0].as_list()[0].is_string());
    }
    if (name != Value("c")) continue;
    saw_c = true;
    EXPECT_EQ(core::py_json_dumps(e.get(Value("data")).as_list()[0]), R"(["a", "b", "c"])");
  }
  EXPECT_TRUE(saw_c);

  // The tree's leaves are its predictions, within the predictions' range;
  // a split on c names each branch's levels.
  const Value tree = read_json_file(r.tmp_dir + "/dtSurrogate.json");
  std::vector<const Value*> nodes;
  collect_nodes(tree, nodes);
  const auto preds = r.df.column("model_pred");
  const double lo = preds.min().as_double(), hi = preds.max().as_double();
  std::set<double> leaves;
  bool split_on_c = false;
  for (const Value* n : nodes) {
    if (const Value* v = n->find(Value("value"))) {
      EXPECT_GE(v->as_double(), lo);
      EXPECT_LE(v->as_double(), hi);
      leaves.insert(static_cast<double>(static_cast<float>(v->as_double())));
    } else if (n->get(Value("name")) == Value("c")) {
      split_on_c = true;
      std::set<std::string> all;
      for (const Value& k : n->get(Value("children")).as_list()) {
        EXPECT_EQ(k.get(Value("edgein")).as_string().rfind("in {", 0), 0u) << k.get(Value("edgein")).as_string();
        for (const Value& l : k.get(Value("levels")).as_list()) all.insert(l.as_string());
      }
      EXPECT_EQ(all, (std::set<std::string>{"a", "b", "c"}));
    }
  }
  EXPECT_TRUE(split_on_c) << core::py_json_dumps(tree);

  // Each row's stored path is the one found again from the tree file on
  // demand, and ends at a leaf of the tree.
  const auto paths = framekit::open_frame_file(r.tmp_dir + "/dtpaths_frame.bin");
  ASSERT_EQ(paths.nrows(), r.df.nrows());
  for (std::size_t i = 0; i < paths.nrows(); ++i) {
    const Value row = Value::dict({{Value("x1"), Value(r.df.column("x1").get(i).as_double())},
                                   {Value("x2"), Value(r.df.column("x2").get(i).as_double())},
                                   {Value("c"), Value(std::string(r.df.column("c").str(i)))}});
    const std::string stored(paths.column("dt_path").str(i));
    ASSERT_EQ(dtsurrogate_path(tree, row), stored) << "row " << i;
    ASSERT_EQ(stored.find("c <"), std::string::npos) << stored;
    ASSERT_TRUE(leaves.count(static_cast<double>(static_cast<float>(paths.column("dt_prediction").get(i).as_double()))))
        << "row " << i;
  }
}

// Small integers the parse takes as categories: their partial dependence
// runs over every level, in the order of the numbers.
TEST_F(BackendTest, NumberedLevelsAreShownEveryOneInNumberOrder) {
  set("lumex_drf_num_trees", Value(5));
  set("lumex_drf_max_depth", Value(4));
  LocalBackend backend(dir_.string());
  QiroLumexClient client(backend.address(), fast());
  LumexRunRequest r = csv_request("x1,k,c,price,model_pred", [](std::ostream& out, int i) {
    const int k = i % 45;
    out << (i % 7) * 0.1 << "," << k << "," << (i % 2 ? "a" : "b") << "," << k + i % 5 << "," << k * 0.5;
  });
  r.enum_columns = {1};
  client.load_and_lumex_dataset(r);
  const Value pdp = read_json_file(r.tmp_dir + "/pdp.json");
  std::string levels;
  for (const Value& e : pdp.get(Value("partial_dependence_data")).as_list())
    if (e.get(Value("columns")).as_list()[0].get(Value("name")) == Value("k"))
      levels = core::py_json_dumps(e.get(Value("data")).as_list()[0]);
  std::string want = "[";
  for (int k = 0; k < 45; ++k) want += (k ? ", \"" : "\"") + std::to_string(k) + "\"";
  EXPECT_EQ(levels, want + "]");
}

// Rows whose cluster column is missing are a cluster of their own, not
// the first level's.
TEST_F(BackendTest, AMissingClusterLevelIsAClusterOfItsOwn) {
  set("lumex_drf_num_trees", Value(5));
  set("lumex_drf_max_depth", Value(4));
  LocalBackend backend(dir_.string());
  QiroLumexClient client(backend.address(), fast());
  LumexRunRequest r = csv_request("x1,x2,c,price,model_pred", [](std::ostream& out, int i) {
    const double x1 = (i % 17) * 0.1;
    const char* c = i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "";
    const double pred = i % 3 == 2 ? 5 - 3 * x1 : i % 3 == 0 ? 2 * x1 + 1 : 2 * x1;
    out << x1 << "," << (i % 5) << "," << c << "," << pred << "," << pred;
  });
  r.cluster_col = "c";
  client.load_and_lumex_dataset(r);
  const Value klime = read_json_file(r.tmp_dir + "/klimeData.json");
  EXPECT_EQ(core::py_json_dumps(klime.get(Value("clusterNames"))), R"j(["a", "b", "(missing)"])j");
  const auto kf = framekit::open_frame_file(r.tmp_dir + "/klime_frame.bin");
  ASSERT_EQ(kf.nrows(), 300u);
  for (std::size_t i = 0; i < kf.nrows(); ++i) {
    ASSERT_EQ(kf.column("cluster_klime").get(i).as_int(), static_cast<std::int64_t>(i % 3)) << "row " << i;
    ASSERT_NEAR(kf.column("predict_klime").get(i).as_double(), kf.column("model_pred").get(i).as_double(), 1e-3)
        << "row " << i;
  }
}

TEST_F(BackendTest, KlimeWeighsRowsByTheWeightColumn) {
  set("lumex_drf_num_trees", Value(10));
  set("lumex_drf_max_depth", Value(5));
  LocalBackend backend(dir_.string());
  QiroLumexClient client(backend.address(), fast());
  LumexRunRequest r = request(nullptr);
  // Weight 0 on the rows of level a, where the prediction steps up by 1:
  // over the others it is linear in x1 and x2, and the global model exact.
  std::vector<double> w(r.df.nrows());
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = i % 3 == 0 ? 0.0 : 1.0 + static_cast<double>(i % 2);
  r.df.set_column("w", framekit::Column::from_vector(w));
  framekit::write_csv(r.df, r.orig_file_path);
  r.weight_col = "w";
  client.load_and_lumex_dataset(r);
  const Value weighted = read_json_file(r.tmp_dir + "/klimeData.json");
  EXPECT_GT(weighted.get(Value("global_r2")).as_double(), 0.999999);
  EXPECT_NEAR(weighted.get(Value("global_coeff")).as_list()[0].as_double(), 2.0, 1e-4);
}

}  // namespace
}  // namespace vennelcore::interpretation
