#include "forkwell/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace forkwell {

namespace {

void append_escaped(std::string& out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += ch;
        }
    }
  }
}

}  // namespace

std::string command_text(const Command& command) {
  std::string out = "[";
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (i) out += ' ';
    append_escaped(out, command[i]);
  }
  out += ']';
  return out;
}

std::string log_text(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

void log_line(std::initializer_list<std::string_view> operands) {
  static std::mutex m;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::string line = stamp;
  for (std::string_view op : operands) {
    line += ' ';
    line += op;
  }
  line += '\n';
  const std::lock_guard lock(m);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace forkwell
