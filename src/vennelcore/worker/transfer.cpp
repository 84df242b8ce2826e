#include "vennelcore/worker/transfer.h"

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/system/console.h"
#include "vennelcore/worker/messages.h"
#include "vennelcore/worker/object_store.h"
#include "vennelcore/worker/upload_queue.h"

namespace fs = std::filesystem;

namespace vennelcore::worker {

namespace {

fs::path absolute_normal(const fs::path& p) {
  return fs::absolute(p).lexically_normal();
}

// Drops a trailing separator's empty last component ("a/b/" -> "a/b").
fs::path without_trailing(fs::path p) {
  if (!p.empty() && p.filename().empty() && p != p.root_path()) p = p.parent_path();
  return p;
}

bool plain_name(const std::string& s) {
  return !s.empty() && s != "." && s != "..";
}

// Files of `dir` first, then each subdirectory depth first; links to
// directories below the top are not entered; unreadable directories skipped.
void walk(const fs::path& dir, std::vector<fs::path>& files) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;
  std::vector<fs::path> subdirs;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    std::error_code sec;
    if (it->is_directory(sec)) {
      if (!it->is_symlink(sec)) subdirs.push_back(p);
      continue;
    }
    files.push_back(p);
  }
  for (const auto& d : subdirs) walk(d, files);
}

}  // namespace

std::optional<std::string> get_relative_master_path(const std::optional<std::string>& p,
                                                    const std::optional<std::string>& tmp_dir_base) {
  const std::string base = tmp_dir_base ? *tmp_dir_base : config::config().get_string("data_directory");
  if (!p) return std::nullopt;
  if (p->empty()) throw ValueError(std::string(messages::kRelativePathEmpty));
  const fs::path rel =
      without_trailing(absolute_normal(*p)).lexically_relative(without_trailing(absolute_normal(base)));
  if (rel.empty() || *rel.begin() == "..")
    throw ValueError(fmt::format(fmt::runtime(messages::kRelativePathOutside), *p, base));
  return (fs::path(kExperimentsBucket) / rel).string();
}

std::string sync_from_master(const std::string& rel_path) {
  const fs::path master(rel_path);
  const std::string file_name = master.filename().string();
  const std::string dir_name = master.parent_path().filename().string();
  // Only the last two components are used: a file name that is no file, or
  // a ".." that would lead out of the data directory, is refused; the
  // components above them are dropped unread.
  if (!plain_name(file_name) || dir_name == "..")
    throw ValueError(fmt::format(fmt::runtime(messages::kBadMasterPath), rel_path));
  const fs::path new_dir_path = fs::path(config::config().get_string("data_directory")) / dir_name;
  const fs::path new_file_path = new_dir_path / file_name;
  std::error_code ec;
  if (fs::exists(new_file_path, ec)) return new_file_path.string();
  if (!valid_bucket_name(dir_name))
    throw ValueError(fmt::format(fmt::runtime(messages::kBadBucketName), rel_path, dir_name));
  fs::create_directories(new_dir_path, ec);
  if (ec && !fs::is_directory(new_dir_path))
    throw OSError("Cannot create " + new_dir_path.string() + ": " + ec.message());
  ObjectStore(object_store_settings()).fget_object(dir_name, file_name, new_file_path);
  return new_file_path.string();
}

std::string upload_object_name(const std::string& file, const std::string& data_directory) {
  const fs::path f = absolute_normal(file);
  const fs::path d = without_trailing(absolute_normal(data_directory));
  auto fi = f.begin();
  auto di = d.begin();
  while (fi != f.end() && di != d.end() && *fi == *di) {
    ++fi;
    ++di;
  }
  fs::path name;
  for (; fi != f.end(); ++fi) {
    if (fi->empty()) continue;
    name /= *fi;
  }
  return name.generic_string();
}

void sync_to_master(const std::string& local_path) {
  std::error_code ec;
  if (!fs::exists(local_path, ec)) throw Exception(std::string(messages::kLocalPathMissing));
  std::vector<fs::path> files;
  if (fs::is_directory(local_path, ec))
    walk(local_path, files);
  else
    files.emplace_back(local_path);
  UploadQueue queue(files);
  for (const auto& file : files) {
    const std::string name = upload_object_name(file.string(), config::config().get_string("data_directory"));
    try {
      ObjectStore store(object_store_settings());
      if (!store.bucket_exists(kExperimentsBucket)) store.make_bucket(kExperimentsBucket);
      store.fput_object(kExperimentsBucket, name, queue.next());
    } catch (const std::exception& e) {
      // The cause stays on the node's standard error; the report names the failure alone.
      system::write_all(2, std::string(messages::kUploadFileFailed) + " " + e.what() + "\n");
      throw Exception(std::string(messages::kUploadFileFailed));
    }
  }
}

}  // namespace vennelcore::worker
