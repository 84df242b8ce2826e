#include "framekit/base/temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framekit/csv/csv_writer.h"
#include "framekit/file/frame_file.h"

extern char** environ;

namespace fs = std::filesystem;
namespace temp_file_test {

using namespace framekit;

namespace {

constexpr const char* kChildEnv = "VENNEL_TEMP_FILE_WRITER_DIR";

class TempFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() /
               ("framekit_tmp_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<fs::path> temporaries() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (is_temp_file_name(e.path().filename().string())) out.push_back(e.path());
        return out;
    }

    // Starts this test binary as a child that writes frames into dir_ until
    // it is stopped, and returns once the child's temporary file exists.
    pid_t start_writer(const std::string& child = "WriteForever", bool wait = true) {
        std::string env_entry = std::string(kChildEnv) + "=" + dir_.string();
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        envp.push_back(env_entry.data());
        envp.push_back(nullptr);
        std::string exe = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=TempFileWriterChild." + child;
        char* argv[] = {exe.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (wait && temporaries().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return pid;
    }

    fs::path dir_;
};

Frame big_frame() {
    return Frame({{"v", Column::from_vector(std::vector<int64_t>(size_t(8) << 20, 7))}});
}

}  // namespace

// Runs only as the child of the tests below.
// Writes past a file-size limit: the write raises SIGXFSZ.
TEST(TempFileWriterChild, WriteOverTheSizeLimit) {
    const char* dir = std::getenv(kChildEnv);
    if (!dir) GTEST_SKIP() << "helper of TempFileTest";
    const struct rlimit limit { 1 << 20, 1 << 20 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    write_frame_file(big_frame(), fs::path(dir) / "out.jay");
}

// Holds a working directory of two levels under the exit-signal guard.
TEST(TempFileWriterChild, HoldAWorkingDirectory) {
    const char* dir = std::getenv(kChildEnv);
    if (!dir) GTEST_SKIP() << "helper of TempFileTest";
    const fs::path work = fs::path(dir) / "work";
    fs::create_directories(work / "model_work_dir");
    std::ofstream(work / "model_work_dir" / "booster.bin") << "x";
    fs::create_symlink(dir, work / "link_out");
    const ExitSignalDirGuard guard(work);
    std::ofstream(work / "ready") << "1";
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(TempFileWriterChild, WriteForever) {
    const char* dir = std::getenv(kChildEnv);
    if (!dir) GTEST_SKIP() << "helper of TempFileTest";
    const Frame f = big_frame();
    for (;;) write_frame_file(f, fs::path(dir) / "out.jay");
}

TEST_F(TempFileTest, AtomicWritersTakeTheLongestFileNames) {
    const std::string name(255, 'n');
    const Frame f({{"a", Column::from_vector(std::vector<int32_t>{1, 2})}});
    write_frame_file(f, dir_ / name);
    EXPECT_EQ(open_frame_file(dir_ / name).nrows(), 2u);
    write_csv(f, (dir_ / name).string());
    EXPECT_EQ(fs::file_size(dir_ / name), 6u);  // "a\n1\n2\n"
    EXPECT_TRUE(temporaries().empty());
}

// The writers' files hold user data: private from the moment the temporary
// exists, whatever the umask, and so after the rename. A target that was
// readable by all before is replaced by a private file.
TEST_F(TempFileTest, TemporariesAndTheirTargetsAreOwnerOnlyFromCreation) {
    struct NoUmask {
        mode_t old = ::umask(0);
        ~NoUmask() { ::umask(old); }
    } no_umask;
    const auto mode_of = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    TempFile tmp;
    ASSERT_EQ(tmp.create(dir_ / "t.bin"), 0);
    struct stat open_st {};
    ASSERT_EQ(::fstat(tmp.fd(), &open_st), 0);
    EXPECT_EQ(open_st.st_mode & 07777, 0600u);
    ASSERT_EQ(tmp.commit(false), 0);
    EXPECT_EQ(mode_of(dir_ / "t.bin"), 0600u);

    const Frame f({{"a", Column::from_vector(std::vector<int32_t>{1, 2})}});
    std::ofstream(dir_ / "shared.csv") << "old\n";
    fs::permissions(dir_ / "shared.csv", fs::perms::all);
    for (const char* name : {"f.jay", "f.bin", "shared.csv"}) {
        const fs::path p = dir_ / name;
        if (p.extension() == ".csv")
            write_csv(f, p.string());
        else
            write_frame_file(f, p);
        EXPECT_EQ(mode_of(p), 0600u) << name;
    }
}

TEST_F(TempFileTest, ExitSignalsRemoveTheWritersTemporary) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t pid = start_writer();
        ASSERT_FALSE(temporaries().empty());
        ASSERT_EQ(::kill(pid, sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The process still ends by the signal, as without the clean-up.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(temporaries().empty());
    }
}

TEST_F(TempFileTest, AWriteOverTheFileSizeLimitRemovesItsTemporary) {
    const pid_t pid = start_writer("WriteOverTheSizeLimit", false);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(TempFileTest, ExitSignalRemovesAGuardedWorkingDirectoryButNotWhatItLinksTo) {
    const pid_t pid = start_writer("HoldAWorkingDirectory", false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(dir_ / "work" / "ready") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(dir_ / "work" / "ready"));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(fs::exists(dir_ / "work"));
    EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(TempFileTest, KilledWritersTemporaryIsNoFrameAndTheNextWriteRemovesIt) {
    std::vector<fs::path> left;
    // A kill can land after the rename; try until one leaves its temporary.
    for (int attempt = 0; attempt < 20 && left.empty(); ++attempt) {
        const pid_t pid = start_writer();
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        left = temporaries();
    }
    ASSERT_FALSE(left.empty());
    for (const auto& t : left) {
        // Opened by mistake, a temporary is no frame file (or a truncated
        // one) until it is complete, never some other frame.
        try {
            const Frame g = open_frame_file(t);
            EXPECT_EQ(g.nrows(), size_t(8) << 20);
            EXPECT_EQ(g.column("v").values<int64_t>()[(size_t(8) << 20) - 1], 7);
        } catch (const FrameFileError& e) {
            EXPECT_NE(e.problem(), FrameFileProblem::unsupported) << e.what();
        }
    }
    // A live writer's temporary stays.
    TempFile live;
    ASSERT_EQ(live.create(dir_ / "live.jay"), 0);
    write_frame_file(Frame({{"a", Column::from_vector(std::vector<int32_t>{1})}}), dir_ / "next.jay");
    EXPECT_EQ(temporaries(), std::vector<fs::path>{live.path()});
    EXPECT_EQ(remove_stale_temp_files(dir_), 0u);
    EXPECT_TRUE(fs::exists(live.path()));
}

TEST_F(TempFileTest, AWriteThatLeavesTheDirectoryAloneKeepsDeadTemporariesForTheNextWrite) {
    // What a killed writer leaves: a temporary nobody holds.
    const fs::path dead = dir_ / ".vntmp-4194999-3-0123abcd";
    { std::ofstream(dead) << "left"; }
    const Frame one({{"a", Column::from_vector(std::vector<int32_t>{1})}});
    write_frame_file(one, dir_ / "trial", SaveStrategy::auto_, StaleTemporaries::leave);
    EXPECT_EQ(open_frame_file(dir_ / "trial").nrows(), 1u);
    EXPECT_EQ(temporaries(), std::vector<fs::path>{dead});
    // It did not count as this minute's sweep: the next ordinary write sweeps.
    write_frame_file(one, dir_ / "next.jay");
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(TempFileTest, ANoReplaceCommitLeavesAnExistingTargetAndNoTemporary) {
    const auto write = [&](const fs::path& target, const std::string& text) {
        TempFile tmp;
        EXPECT_EQ(tmp.create(target), 0);
        EXPECT_EQ(::write(tmp.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
        return tmp.commit_no_replace(false);
    };
    const fs::path target = dir_ / "once.json";
    ASSERT_EQ(write(target, "first"), 0);
    EXPECT_EQ(write(target, "second"), EEXIST);
    fs::create_directories(dir_ / "taken");
    EXPECT_EQ(write(dir_ / "taken", "third"), EEXIST);
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "first");
    EXPECT_TRUE(temporaries().empty());
}

// The read end of a FIFO, opened before its writer comes (without waiting
// for one), so that what the writer puts in it waits in the pipe's buffer;
// drain() reads it after the writer is done (nothing when no writer came).
struct FifoReader {
    explicit FifoReader(const fs::path& p) : fd(::open(p.c_str(), O_RDONLY | O_NONBLOCK)) { EXPECT_GE(fd, 0) << p; }
    ~FifoReader() { ::close(fd); }
    std::string drain() const {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        return out;
    }
    int fd;
};

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A target that is no regular file is written in place, never replaced by
// the renamed temporary; a link is followed, and stays a link.
TEST_F(TempFileTest, WhatTheTargetNamesDecidesHowItIsWritten) {
    const auto write = [](const fs::path& target, const std::string& text) {
        TempFile tmp;
        if (const int err = tmp.create(target); err != 0) return err;
        EXPECT_EQ(::write(tmp.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
        return tmp.commit(true);
    };
    const auto kind = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & S_IFMT;
    };

    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", dir_ / "to_pipe");
    for (const char* name : {"pipe", "to_pipe"}) {
        const FifoReader reader(dir_ / "pipe");
        EXPECT_EQ(write(dir_ / name, std::string("through ") + name), 0) << name;
        EXPECT_EQ(reader.drain(), std::string("through ") + name);
        EXPECT_EQ(kind(dir_ / "pipe"), static_cast<mode_t>(S_IFIFO));
        EXPECT_EQ(kind(dir_ / "to_pipe"), static_cast<mode_t>(S_IFLNK));
    }

    // A device as /dev/null is (only root may make one).
    if (::mknod((dir_ / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        EXPECT_EQ(write(dir_ / "null", "gone"), 0);
        struct stat st {};
        ASSERT_EQ(::lstat((dir_ / "null").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
    } else {
        EXPECT_EQ(errno, EPERM);
    }

    // A disk is refused before it is opened, also through a link. The node's
    // number (local/experimental use) has no driver, so a writer that opened
    // it would fail with ENXIO rather than write a real disk.
    if (::mknod((dir_ / "disk").c_str(), S_IFBLK | 0600, ::makedev(240, 0)) == 0) {
        fs::create_symlink("disk", dir_ / "to_disk");
        for (const char* name : {"disk", "to_disk"}) EXPECT_EQ(write(dir_ / name, "boot"), EPERM) << name;
        EXPECT_EQ(kind(dir_ / "disk"), static_cast<mode_t>(S_IFBLK));
        EXPECT_EQ(kind(dir_ / "to_disk"), static_cast<mode_t>(S_IFLNK));
    }

    // A link to a regular file: that file is replaced, the link kept.
    std::ofstream(dir_ / "real.txt") << "old";
    fs::create_symlink("real.txt", dir_ / "link.txt");
    EXPECT_EQ(write(dir_ / "link.txt", "new"), 0);
    EXPECT_EQ(kind(dir_ / "link.txt"), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(file_text(dir_ / "real.txt"), "new");

    // A link to nothing or to a directory is refused, and nothing is made.
    fs::create_symlink("absent", dir_ / "dangling");
    EXPECT_EQ(write(dir_ / "dangling", "x"), ENOENT);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "absent")));
    fs::create_directories(dir_ / "taken");
    fs::create_symlink("taken", dir_ / "to_dir");
    EXPECT_EQ(write(dir_ / "to_dir", "x"), EISDIR);

    // A descriptor of this process, as /dev/stdout names one: written
    // through it, so a file opened to append is appended to, not replaced.
    std::ofstream(dir_ / "log.txt") << "first\n";
    const int log = ::open((dir_ / "log.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(log, 0);
    struct stat before {}, after{};
    ASSERT_EQ(::stat((dir_ / "log.txt").c_str(), &before), 0);
    EXPECT_EQ(write("/dev/fd/" + std::to_string(log), "second\n"), 0);
    ::close(log);
    ASSERT_EQ(::stat((dir_ / "log.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(file_text(dir_ / "log.txt"), "first\nsecond\n");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(write("/proc/self/fd/" + std::to_string(ends[1]), "piped"), 0);
    ::close(ends[1]);
    char buf[16] = {};
    EXPECT_EQ(::read(ends[0], buf, sizeof buf), 5);
    ::close(ends[0]);
    EXPECT_EQ(std::string(buf), "piped");
    EXPECT_TRUE(temporaries().empty());

    // A link or a FIFO of another user is refused and left as it is (only
    // root can give one away).
    ASSERT_EQ(::mkfifo((dir_ / "theirs").c_str(), 0666), 0);
    fs::create_symlink("real.txt", dir_ / "their_link");
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown((dir_ / "theirs").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::lchown((dir_ / "their_link").c_str(), 65534, 65534), 0);
        const FifoReader reader(dir_ / "theirs");
        EXPECT_EQ(write(dir_ / "theirs", "secret"), EACCES);
        EXPECT_EQ(reader.drain(), "");
        EXPECT_EQ(write(dir_ / "their_link", "secret"), EACCES);
        EXPECT_EQ(file_text(dir_ / "real.txt"), "new");
        EXPECT_EQ(kind(dir_ / "theirs"), static_cast<mode_t>(S_IFIFO));
        EXPECT_EQ(kind(dir_ / "their_link"), static_cast<mode_t>(S_IFLNK));

        // The writer's own link to another user's file: refused, the file
        // left with its owner, mode and text.
        std::ofstream(dir_ / "their_file.txt") << "kept";
        ASSERT_EQ(::chown((dir_ / "their_file.txt").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod((dir_ / "their_file.txt").c_str(), 0644), 0);
        fs::create_symlink("their_file.txt", dir_ / "to_their_file");
        EXPECT_EQ(write(dir_ / "to_their_file", "secret"), EACCES);
        struct stat theirs {};
        ASSERT_EQ(::stat((dir_ / "their_file.txt").c_str(), &theirs), 0);
        EXPECT_EQ(theirs.st_uid, 65534u);
        EXPECT_EQ(theirs.st_mode & 0777, 0644u);
        EXPECT_EQ(file_text(dir_ / "their_file.txt"), "kept");
        EXPECT_TRUE(temporaries().empty());
    }
}

// A file opened in place (a log appended to) takes what its name holds by
// the rules of the atomic writers: a regular file is appended to where it
// is, also through a link; a FIFO is written through; what is no file of
// data, or leads to another user, is refused and left as it was.
TEST_F(TempFileTest, AFileOpenedInPlaceTakesItsTargetAsTheWritersDo) {
    const auto append = [](const fs::path& target, const std::string& text) {
        const int fd = open_target_in_place(target, O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0) return errno;
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())) << target;
        ::close(fd);
        return 0;
    };
    std::ofstream(dir_ / "log.txt") << "first\n";
    fs::create_symlink("log.txt", dir_ / "to_log");
    EXPECT_EQ(append(dir_ / "log.txt", "second\n"), 0);
    EXPECT_EQ(append(dir_ / "to_log", "third\n"), 0);
    EXPECT_EQ(file_text(dir_ / "log.txt"), "first\nsecond\nthird\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "to_log"));
    EXPECT_EQ(append(dir_ / "new.txt", "made"), 0);
    EXPECT_EQ(fs::status(dir_ / "new.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    {
        const FifoReader reader(dir_ / "pipe");
        EXPECT_EQ(append(dir_ / "pipe", "through"), 0);
        EXPECT_EQ(reader.drain(), "through");
    }

    fs::create_directories(dir_ / "taken");
    fs::create_symlink("absent", dir_ / "dangling");
    struct Refused {
        const char* name;
        int err;
    };
    std::vector<Refused> refused = {{.name = "taken", .err = EISDIR}, {.name = "dangling", .err = ENOENT}};
    if (::geteuid() == 0) {
        // A node number no driver serves: opened, it would give ENXIO, not
        // write a real disk.
        ASSERT_EQ(::mknod((dir_ / "disk").c_str(), S_IFBLK | 0600, ::makedev(240, 0)), 0);
        fs::create_symlink("disk", dir_ / "to_disk");
        ASSERT_EQ(::mkfifo((dir_ / "their_pipe").c_str(), 0666), 0);
        ASSERT_EQ(::lchown((dir_ / "their_pipe").c_str(), 65534, 65534), 0);
        fs::create_symlink("log.txt", dir_ / "their_link");
        ASSERT_EQ(::lchown((dir_ / "their_link").c_str(), 65534, 65534), 0);
        std::ofstream(dir_ / "their_file.txt") << "kept";
        ASSERT_EQ(::chown((dir_ / "their_file.txt").c_str(), 65534, 65534), 0);
        fs::create_symlink("their_file.txt", dir_ / "to_their_file");
        refused.insert(refused.end(), {{.name = "disk", .err = EPERM},
                                       {.name = "to_disk", .err = EPERM},
                                       {.name = "their_pipe", .err = EACCES},
                                       {.name = "their_link", .err = EACCES},
                                       {.name = "to_their_file", .err = EACCES}});
    }
    std::optional<FifoReader> their_reader;
    if (::geteuid() == 0) their_reader.emplace(dir_ / "their_pipe");
    for (const Refused& r : refused) EXPECT_EQ(append(dir_ / r.name, "secret"), r.err) << r.name;
    if (their_reader) {
        EXPECT_EQ(their_reader->drain(), "");
    }
    EXPECT_EQ(file_text(dir_ / "log.txt"), "first\nsecond\nthird\n");
    if (::geteuid() == 0) {
        EXPECT_EQ(file_text(dir_ / "their_file.txt"), "kept");
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "absent")));
}

// A frame file written to a FIFO arrives whole, byte for byte the file a
// regular target gets; a CSV file too.
TEST_F(TempFileTest, FrameAndCsvWritersStreamIntoAFifo) {
    const Frame f({{"a", Column::from_vector(std::vector<int32_t>{1, 2, 3})},
                   {"s", Column::from_strings({std::optional<std::string>("x"), std::nullopt, std::optional<std::string>("z")})}});
    write_frame_file(f, dir_ / "plain.jay");
    write_csv(f, (dir_ / "plain.csv").string());
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    {
        const FifoReader reader(dir_ / "pipe");
        write_frame_file(f, dir_ / "pipe");
        EXPECT_EQ(reader.drain(), file_text(dir_ / "plain.jay"));
    }
    const FifoReader reader(dir_ / "pipe");
    write_csv(f, (dir_ / "pipe").string());
    EXPECT_EQ(reader.drain(), file_text(dir_ / "plain.csv"));
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
    EXPECT_TRUE(temporaries().empty());
}

}  // namespace temp_file_test
