// AUC, LOGLOSS and RMSE on 10 million rows, timed here and, on the same data
// in the same run, with scikit-learn through Debian's python3; prints each
// time, both scores and the ratio (peer time / ours). Without python3-sklearn
// (`apt-get install python3-sklearn`; not among the build's dependencies, as
// no CI step runs benchmarks) only our times are printed.
//   metrics_bench [rows]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/metrics/auc.h"
#include "vennelcore/metrics/logloss.h"
#include "vennelcore/metrics/regression.h"
#include "vennelcore/metrics/working.h"

// Scores one random data set with three metrics in this process, then hands the same doubles to a
// Python child through a file and reads its results back through a pipe. Both sides keep the
// fastest of three runs, and the results are joined by scorer name. A peer that cannot start or
// prints nothing leaves an empty map, and the table then shows dashes in its columns.
extern char** environ;

namespace {

using framekit::NdArray;
using namespace vennelcore::metrics;

// The reshape relies on main writing y, p and r one after another, n doubles each. The printed
// names must match the keys of `ours`, and %r prints enough digits for the doubles to be read back
// exactly.
constexpr const char* kPeerScript = R"PY(
import sys, time, numpy as np
from sklearn import metrics
n = int(sys.argv[2])
d = np.fromfile(sys.argv[1], dtype=np.float64).reshape(3, n)
y, p, r = d[0], d[1], d[2]
def best(f):
    t = []
    for _ in range(3):
        s = time.perf_counter(); v = f(); t.append(time.perf_counter() - s)
    return "%r %r" % (min(t), float(v))
print("AUC", best(lambda: metrics.roc_auc_score(y, p)))
print("LOGLOSS", best(lambda: metrics.log_loss(y, np.clip(p, 2**-51, 1 - 2**-51))))
print("RMSE", best(lambda: np.sqrt(metrics.mean_squared_error(y, r))))
)PY";

struct Timing {
    double seconds = 0;
    double value = 0;
};

template <class F>
Timing best_of_three(F&& f) {
    // The huge start value makes the first run replace it: times of 0.30, 0.25 and 0.27 give 0.25.
    // The value kept is that of the last run.
    Timing t{1e300, 0};
    for (int i = 0; i < 3; ++i) {
        const auto s = std::chrono::steady_clock::now();
        t.value = f();
        t.seconds = std::min(t.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - s).count());
    }
    return t;
}

// Runs python3 on the peer script; its "NAME seconds value" lines, or nothing.
std::map<std::string, Timing> run_peer(const std::filesystem::path& data, size_t n) {
    const auto dir = data.parent_path();
    const auto script = dir / "metrics_peer.py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the child starts.
    std::ofstream(script) << kPeerScript;
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const std::string s = script.string(), d = data.string(), ns = std::to_string(n);
    // These pointers borrow from s, d and ns, which must outlive the spawn call; the null pointer
    // ends the list.
    std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>(s.c_str()),
                            const_cast<char*>(d.c_str()), const_cast<char*>(ns.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/usr/bin/python3", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its own write end, or the loop below would never see end of file and
    // would hang.
    close(fds[1]);
    std::string out;
    char buf[4096];
    // Draining the pipe before waitpid matters: a child blocked on a full pipe would never exit.
    for (ssize_t k; (k = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(k));
    close(fds[0]);
    // A failed spawn leaves no child to wait for.
    if (rc != 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    std::map<std::string, Timing> times;
    std::istringstream in(out);
    std::string name;
    Timing t;
    while (in >> name >> t.seconds >> t.value) times[name] = t;
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    ScopedDtypeGlobal f64(framekit::DType::float64);
    vennelcore::core::RandomState rs(0);
    std::vector<double> y(n), p(n), r(n);
    for (size_t i = 0; i < n; ++i) {
        // Labels are 1 with probability p, so the expected scores are known: AUC 5/6 or about
        // 0.833, log loss 0.5, and RMSE 1/sqrt(12) or about 0.289, from an error uniform over
        // [-0.5, 0.5).
        p[i] = rs.random_sample();
        y[i] = rs.random_sample() < p[i] ? 1.0 : 0.0;
        r[i] = y[i] + rs.random_sample() - 0.5;
    }
    const NdArray ya = NdArray::from_vector(y), pa = NdArray::from_vector(p), ra = NdArray::from_vector(r);
    std::map<std::string, Timing> ours;
    ours["AUC"] = best_of_three([&] { return def_auc(ya, pa); });
    ours["LOGLOSS"] = best_of_three([&] { return def_logloss(ya, pa); });
    ours["RMSE"] = best_of_three([&] { return def_rmse(ya, ra); });

    const auto dir = std::filesystem::temp_directory_path() / ("vennel_metrics_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto data = dir / "data.f64";
    {
        // The enclosing block closes the stream, and so flushes it, before the child reads the
        // file. Ten million rows take 240,000,000 bytes.
        std::ofstream out(data, std::ios::binary);
        for (const auto* v : {&y, &p, &r}) out.write(reinterpret_cast<const char*>(v->data()), static_cast<std::streamsize>(n * sizeof(double)));
    }
    const auto peer = run_peer(data, n);
    // The directory also holds the peer's script; its results are already in memory.
    std::filesystem::remove_all(dir);

    // ratio: sklearn's time over ours (above 1: we are faster); the scores
    // are printed to show both computed the same thing.
    std::printf("%-8s %10s %10s %7s  %-20s %-20s (%zu rows)\n", "scorer", "vennel s", "sklearn s", "ratio",
                "vennel score", "sklearn score", n);
    for (const auto& [name, t] : ours) {
        const auto it = peer.find(name);
        // Checked per scorer, so a peer that stopped partway still fills the rows it printed.
        if (it == peer.end())
            std::printf("%-8s %10.4f %10s %7s  %-20.15g %-20s\n", name.c_str(), t.seconds, "-", "-", t.value, "-");
        else
            std::printf("%-8s %10.4f %10.4f %7.2f  %-20.15g %-20.15g\n", name.c_str(), t.seconds, it->second.seconds,
                        it->second.seconds / t.seconds, t.value, it->second.value);
    }
    return 0;
}
