/*
 * Judges from the leading bytes of an input whether it can be text. not_text_reason looks for a
 * NUL byte first, then walks the head one UTF-8 sequence at a time and weighs the bytes that fit
 * none, while looks_like_bomless_utf16 counts where NUL bytes fall in two-byte units. Both keep no
 * state and cut the head to size themselves.
 */
#include "framekit/input/text_sniff.h"

#include <fmt/format.h>

#include <cstring>

#include "framekit/input/input_messages.h"

namespace framekit {
namespace {

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_length(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80                 ? 1
               : c >= 0xC2 && c <= 0xDF ? 2
               : (c >> 4) == 0xE        ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

bool looks_like_bomless_utf16(std::string_view head) {
    head = head.substr(0, 1024);
    const size_t units = head.size() / 2;
    if (units < 4) return false;
    size_t big = 0, little = 0;
    for (size_t u = 0; u < units; ++u) {
        const char a = head[2 * u], b = head[2 * u + 1];
        big += a == '\0' && b != '\0';
        little += a != '\0' && b == '\0';
    }
    // Half the units suffice: of 10 units, 5 with the NUL on one side pass and 4 do not.
    return std::max(big, little) * 2 >= units;
}

std::optional<std::string> not_text_reason(std::string_view head) {
    head = head.substr(0, kSniffBytes);
    if (const void* nul = std::memchr(head.data(), '\0', head.size()))
        return fmt::format(fmt::runtime(input_msg::kNulByte),
                           fmt::arg("offset", static_cast<const char*>(nul) - head.data()));
    size_t bad = 0;
    for (size_t i = 0; i < head.size();) {
        size_t n = utf8_length(head, i);
        if (n == 0) {
            // A character cut by the end of the head is not counted.
            if (head.size() - i < 4) break;
            ++bad;
            n = 1;
        }
        i += n;
    }
    // Integer form of the 30% bound: of 100 bytes, 30 bad ones still pass and 31 do not; an empty
    // head passes.
    if (bad * 10 > head.size() * 3)
        return fmt::format(fmt::runtime(input_msg::kNotUtf8Share),
                           fmt::arg("percent", bad * 100 / head.size()), fmt::arg("bytes", head.size()));
    return std::nullopt;
}

}  // namespace framekit
