#pragma once
// Temporary files of the writers that replace a file atomically (frame
// files, CSV files, the engine's object files): the data go to a temporary
// in the target's directory, which is then renamed over the target.
//
// A temporary
//   - is created with mode 0600 (owner read and write, whatever the umask),
//     so the target the rename makes is private too; a writer that shares
//     its file widens the mode itself (fchmod of `fd()` before `commit`);
//   - has a short hidden name of its own (".vntmp-<pid>-<n>-<random>"), so it
//     fits wherever the target's name fits and stays out of "*.bin" or
//     "*.jay" listings;
//   - is held under an exclusive flock by its writer, so another process can
//     tell a live temporary from one whose writer died (a killed process
//     drops its locks);
//   - is removed when the process is ended by SIGTERM, SIGINT, SIGHUP or
//     SIGXFSZ (a write past the file-size limit) while the signal has its
//     default action (a program that handles these
//     signals itself unwinds, and the destructor removes it);
//   - is swept: creating one removes, at most once a minute per directory
//     and process, the temporaries in that directory that no live writer
//     holds (unless the caller asks it to leave the directory alone).
//
// What the target names decides how it is written, so that a writer never
// replaces what is not a file of data with one:
//   - nothing, or a regular file: the temporary beside it, renamed over it;
//   - a FIFO, a character device or a socket: written in place, with no temporary
//     (opened for writing, as a shell's redirection opens it; a FIFO waits
//     for its reader), and nothing renamed;
//   - a symbolic link: followed, with the kernel's own checks (a link in a
//     shared sticky folder is followed only where its owner may be
//     trusted). A link to a regular file has the temporary beside that file,
//     renamed over it, so that the link stays as it was; a link to a FIFO or
//     a character device is written in place; a link to nothing is refused
//     (ENOENT).
//     A descriptor of this process named through /proc (/dev/stdout,
//     /dev/fd/N) is written through that descriptor, at its offset and with
//     its flags, whatever it holds but a disk;
//   - a directory: refused (EISDIR), as the rename would be;
//   - a block device (a disk), also through a link or a descriptor:
//     refused (EPERM), never written.
// A link, FIFO or device that another user owns (not the writer, not root)
// is refused (EACCES): it could send the data where that user chooses. So
// is a link to a regular file of another user: renamed over, that file
// would change hands.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace framekit {

class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Closes and removes the temporary unless it was committed.
    ~TempFile();

    // Creates the temporary for `target` (whose directory must exist),
    // open for writing. 0, or the errno of the failure. Without `sweep`, the
    // directory's other temporaries are neither removed nor counted as swept
    // (a trial write that must leave the directory as it found it).
    int create(const std::filesystem::path& target, bool sweep = true);
    // A temporary in the target's directory for the caller's own use, the
    // target not looked at (a scratch file that is never committed).
    int create_scratch(const std::filesystem::path& target, bool sweep = true);
    int fd() const { return fd_; }
    // The temporary, or in place the file written.
    const std::filesystem::path& path() const { return in_place_ ? target_ : path_; }
    // True when the target is written in place (no temporary, no rename):
    // the writes must go in order, with no seek.
    bool in_place() const { return in_place_; }
    // Sets the mode of the file the commit puts in place (the temporary
    // starts private); a target written in place keeps its own mode.
    // 0, or the errno.
    int set_mode(unsigned mode);

    // With `sync`, fsyncs the data; closes the file and renames it over the
    // target; with `sync`, syncs the directory too. 0, or the errno of the
    // step that failed, in which case the temporary is removed.
    // In place: closes the file (no sync, no rename).
    int commit(bool sync);
    // As commit, but never replaces: the temporary is linked to the target,
    // so a target that exists (a file or a directory, also one made meanwhile
    // by another writer) gives EEXIST and is left as it was. The temporary is
    // removed on every path; a target written in place gives EEXIST.
    int commit_no_replace(bool sync);

private:
    void discard();
    int open_temporary(bool sweep);

    std::filesystem::path target_;
    std::filesystem::path path_;
    int fd_ = -1;       // the data, written by the caller
    int lock_fd_ = -1;  // holds the flock until the rename is done
    int slot_ = -1;     // entry in the table of live temporaries
    bool in_place_ = false;  // fd_ is the target itself
};

// While it lives, a private working directory of this process is removed,
// with everything in it, should the process be ended by one of the signals
// above while it has its default action (as a live temporary is). The
// directory's owner still removes it on every other way out.
class ExitSignalDirGuard {
public:
    explicit ExitSignalDirGuard(const std::filesystem::path& dir);
    ExitSignalDirGuard(const ExitSignalDirGuard&) = delete;
    ExitSignalDirGuard& operator=(const ExitSignalDirGuard&) = delete;
    ~ExitSignalDirGuard();

private:
    int slot_ = -1;
};

// True when `path` names the file standard output writes to (/dev/stdout,
// or the file, pipe or terminal it was opened on): a writer's success line
// then goes to stderr, so that the stream holds the data alone.
bool is_standard_output(const std::filesystem::path& path);

// The mode open(2) gives a file it makes for others to read too: read and
// write for all, less the process's umask (for set_mode of a writer that
// shares its file as a stream of its own would).
unsigned default_file_mode();

// Writes `data` to `target` as a TempFile writes it, the file a commit puts
// in place given `mode` (see set_mode). 0, or the errno of the step that
// failed.
int write_whole_target(const std::filesystem::path& target, std::string_view data, unsigned mode);

// Opens `target` to be written in place, as open(2) with `flags` and
// `mode` opens it (a log that is appended to or started afresh), taking what
// stands there as TempFile::create takes it: nothing (made) or a regular
// file is opened itself, also through a link to one, never through a link
// put there after it was looked at; a FIFO, a character device or a socket
// is written through (opened for writing alone: the other flags mean
// nothing there); a directory is refused (EISDIR), a disk (EPERM), and a link, FIFO or device
// of another user, or a link to another user's file (EACCES). The
// descriptor, or -1 with errno set.
int open_target_in_place(const std::filesystem::path& target, int flags, unsigned mode);

// True for a file name that TempFile makes.
bool is_temp_file_name(std::string_view name);

// Removes the temporaries in `dir` that no live writer holds; the number
// removed. Errors are ignored (the sweep is best effort).
size_t remove_stale_temp_files(const std::filesystem::path& dir);

}  // namespace framekit
