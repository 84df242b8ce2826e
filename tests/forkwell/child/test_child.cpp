// A child for the service's tests. `test_child echo [ignored...]` answers
// each input line by what the line asks; `test_child ignore-term` does the
// same but ignores SIGTERM. Answers go out with one write each.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Writes straight to the descriptor, so nothing waits in a stream buffer, and loops because a pipe
// may take only part of a long text.
void say(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) std::_Exit(9);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "echo";
  if (mode == "ignore-term") ::signal(SIGTERM, SIG_IGN);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "multi") {
      // A blank line ends an answer; the lines before it are its content.
      say("x\ny\n\n");
    } else if (line == "crlf") {
      say("x\r\ny\r\n\r\n");
    } else if (line == "empty") {
      say("\n");
    } else if (line == "markup") {
      say("a<b&c>\n\n");
    } else if (line == "exit") {
      say("bye\n\n");
      return 3;
    } else if (line == "die") {
      // Ends without answering, unlike "exit", which answers first; the differing statuses 5 and 3
      // tell them apart in the service's log.
      std::_Exit(5);
    } else if (line == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (line == "close-output") {
      ::close(STDOUT_FILENO);
      // Stays alive so that the service sees the output end while the process still runs.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (line == "long") {
      // Longer than the 65536 bytes the service accepts in a line.
      say(std::string(70000, 'z') + "\n\n");
    } else if (line == "twice") {
      say("one\n\ntwo\n\n");
    } else if (line.rfind("sleep ", 0) == 0) {
      // Skips the six characters of "sleep ", so "sleep 1500" waits 1.5 s.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(line.c_str() + 6)));
      say("slept\n\n");
    } else if (line == "env") {
      const char* path = std::getenv("PATH");
      const char* secret = std::getenv("FORKWELL_TEST_SECRET");
      say(std::string(path ? path : "") + "|" + (secret ? secret : "") + "\n\n");
    } else {
      // The process id lets a test tell whether the same child answered again.
      say(std::to_string(::getpid()) + ":" + line + "\n\n");
    }
  }
  return 0;
}
