#include "vennelcore/scoring/build.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/scoring/generate.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/scoring/sample.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/zip_writer.h"
#include "vennelcore/vexo/save.h"

namespace vennelcore::scoring {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPipelineDir = "vexo_pipeline";
constexpr std::string_view kRuntimeDir = "vexo-pipeline";
constexpr std::string_view kArchive = "vexo.zip";
constexpr std::string_view kPipelineFile = "pipeline.vexo";
constexpr std::string_view kExampleFile = "example.csv";
constexpr std::string_view kLockFile = ".vexo_pipeline.lock";

// An exclusive flock on a file of the model folder, held while the object lives.
class BuildLock {
 public:
  BuildLock(const fs::path& file, const logging::LoggerArg& logger) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw OSError(fmt::format("cannot open {}", file.string()));
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    logging::loggerinfo(logger, core::pyformat(kWaitingForLock, Value(file.parent_path().string())));
    while (::flock(fd_, LOCK_EX) != 0)
      if (errno != EINTR) throw OSError(fmt::format("cannot lock {}", file.string()));
  }
  ~BuildLock() { ::close(fd_); }
  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;

 private:
  int fd_ = -1;
};

// A folder this build made, removed with what it holds unless released.
struct OwnedDir {
  fs::path path;
  ~OwnedDir() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

fs::path fresh_sibling(const fs::path& dir, std::string_view stem) {
  std::random_device rd;
  for (;;) {
    fs::path p = dir / fmt::format("{}.tmp-{:08x}", stem, rd());
    if (fs::create_directory(p)) return p;
  }
}

// Every folder and file below `root`, in name order, as entries relative to root's parent.
void add_tree(storage::ZipWriter& zip, const fs::path& root) {
  std::vector<fs::path> paths{root};
  for (const auto& e : fs::recursive_directory_iterator(root)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    if (!fs::is_directory(p) && !fs::is_regular_file(p)) continue;
    zip.add_path(p, fs::relative(p, root.parent_path()).generic_string());
  }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

std::string scorer_template_dir() {
  if (const char* env = std::getenv("VENNEL_SCORER_TEMPLATE_DIR")) return env;
  return (fs::current_path() / "vennel_scorer").string();
}

void build_vexo_pipeline_helper(const logging::LoggerArg& logger, const std::string& fitted_model_path,
                                const std::string& schema_path, const std::string& vexo_dest_dir,
                                const std::string& vexo_file_name,
                                std::shared_ptr<system::RundriverRuntimeContext> context) {
  logging::loggerdebug(logger, std::string(kStartMaking));
  logging::loggerdebug(logger, std::string(kGenerating));
  const auto writer = generate_vexo(fitted_model_path, schema_path, std::move(context));
  logging::loggerdebug(logger, std::string(kDoneGenerating));
  logging::loggerdebug(logger, std::string(kSaving));
  vexo::save_pipeline_archive(*writer, fs::path(vexo_dest_dir) / vexo_file_name);
  logging::loggerdebug(logger, std::string(kDoneSaving));
  build_data_sample(schema_path, vexo_dest_dir, std::string(kExampleFile));
  logging::loggerdebug(logger, std::string(kDoneMaking));
}

std::optional<std::string> build_vexo_pipeline(const BuildVexoArgs& a) {
  const auto t0 = std::chrono::steady_clock::now();
  const logging::LoggerArg& log = a.logger;
  const std::string base = a.tmp_dir_base.empty() ? std::string(".") : a.tmp_dir_base;
  if (!fs::is_directory(base)) throw OSError(core::pyformat(kNoDataDirectory, Value(base)));
  const std::string model_path = storage::join_path(base, a.fitted_model_path);
  if (!storage::is_within(model_path, base))
    throw ValueError(core::pyformat(kOutsideDataDirectory, {Value(model_path), Value(base)}));
  if (!fs::is_regular_file(model_path)) throw OSError(core::pyformat(kNoFittedModel, Value(model_path)));
  const fs::path model_dir = fs::path(model_path).parent_path();
  const fs::path schema_path = model_dir / "schema.pickle";
  if (!fs::is_regular_file(schema_path))
    throw OSError(core::pyformat(kNoSchema, Value(schema_path.string())));
  const fs::path pipeline_dir = model_dir / kPipelineDir;

  const BuildLock lock(model_dir / kLockFile, log);
  if (fs::exists(pipeline_dir / kArchive)) {
    logging::loggerwarning(log, std::string(kAlreadyExists));
    if (!a.force) return std::nullopt;
    logging::loggerwarning(log, std::string(kClobbering));
  }
  const fs::path source = fs::path(scorer_template_dir()) / kRuntimeDir;
  if (!fs::is_directory(source)) throw OSError(core::pyformat(kNoTemplate, Value(source.string())));

  OwnedDir work{fresh_sibling(model_dir, kPipelineDir)};
  const fs::path copy = work.path / kRuntimeDir;
  logging::loggerinfo(log, core::pyformat(kCreating, Value(pipeline_dir.string())));
  logging::loggerinfo(log, std::string(kBuildingRuntime));
  fs::copy(source, copy, fs::copy_options::recursive);
  logging::loggerinfo(log, std::string(kBuilding));
  try {
    build_vexo_pipeline_helper(logging::LoggerArg(), model_path, schema_path.string(), copy.string(),
                               std::string(kPipelineFile), a.context);
  } catch (const NotImplementedError& e) {
    logging::loggererror(log, std::string(e.what()));
    logging::loggerwarning(log, std::string(kNotImplemented));
    logging::loggerwarning(log, std::string(kAborted));
    return std::string();
  }
  logging::loggerinfo(log, std::string(kAssembling));
  {
    storage::ZipWriter zip(work.path / kArchive);
    add_tree(zip, copy);
    zip.close();
  }
  fs::remove_all(copy);

  // Put the new folder in place; an old one (a forced rebuild, or what an
  // older build left without an archive) goes only now.
  if (fs::exists(pipeline_dir)) {
    OwnedDir old{fresh_sibling(model_dir, "vexo_pipeline.old")};
    fs::remove(old.path);
    fs::rename(pipeline_dir, old.path);
  }
  fs::rename(work.path, pipeline_dir);
  work.path.clear();

  logging::loggerinfo(log, core::pyformat(kCompleted, Value(seconds_since(t0))));
  return fs::relative(fs::absolute(pipeline_dir / kArchive), fs::absolute(base)).string();
}

}  // namespace vennelcore::scoring
