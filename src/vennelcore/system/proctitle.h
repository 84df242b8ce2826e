#pragma once
// Process titles. The engine finds, counts and reaps its processes by title,
// so a title must show in /proc/PID/cmdline (what `ps` and our own readers
// see) and, cut to 15 bytes, in /proc/PID/comm.
//
// The title overwrites the argv area. `init_proctitle` (called first thing
// in main) makes room for long titles: it moves the environment strings and
// the argument strings to the heap, repoints environ and argv at the copies,
// and claims the whole contiguous argv + environment block for the title.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vennelcore::system {

// Claims the argv area of `argv`. Safe to call more than once (later calls
// do nothing). Call it before other threads start: it replaces environ.
void init_proctitle(int argc, char** argv);

// The same for code that never saw main's argv (tests, embedding hosts): the
// area is found from /proc/self/stat. Returns false when it cannot be found.
bool init_proctitle_from_proc();

// Bytes a title would hold if the area were claimed now (what
// init_proctitle and init_proctitle_from_proc would give; 0 when unknown).
std::size_t title_area_bytes(int argc, char** argv);
std::size_t title_area_bytes_from_proc();

// Bytes a title may hold (0 before init_proctitle).
std::size_t proctitle_capacity();

// Sets the title of the calling process: the argv area (a longer title is
// cut to the capacity), the calling thread's name (PR_SET_NAME) and the
// process name in /proc/PID/comm (the main thread's name), also when called
// from another thread. Without a claimed area, only the names change.
// Thread-safe; the last call wins.
void set_proctitle(std::string_view title);

// The title last set in this process, or the command line when none was.
std::string get_proctitle();

// Called with each title set in this process, after it is set, on the
// setting thread (tests follow the stages of a task with it). An empty
// function removes it.
void set_proctitle_observer(std::function<void(const std::string&)> observer);

// "vennel-" + stage, or "vennel-" + experiment_id + "-" + stage; blanks in
// the stage become "_" (the experiment id is kept as it is).
std::string proctitle_for(const std::optional<std::string>& experiment_id, std::string_view stage);
void set_proctitle_in_parent(const std::optional<std::string>& experiment_id, std::string_view stage);

// The title of process `pid` as `ps` shows it: /proc/PID/cmdline with
// separating NULs as blanks and trailing NULs dropped. nullopt when the
// process cannot be read.
std::optional<std::string> read_proctitle(long pid);

}  // namespace vennelcore::system
