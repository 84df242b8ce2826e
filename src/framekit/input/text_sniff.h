#pragma once
// Quick looks at the first bytes of an input, to tell text from what is not
// text before a reader spends time on it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace framekit {

// How many leading bytes the looks below need.
inline constexpr size_t kSniffBytes = size_t(64) << 10;

// UTF-16 text without a byte-order mark: most two-byte units of the head
// hold one NUL byte, always on the same side (ASCII and Latin text in
// UTF-16 do).
bool looks_like_bomless_utf16(std::string_view head);

// Why the head is not text, or nothing when it may be: it holds a NUL byte,
// or more than 30% of its bytes are not UTF-8 (text in a legacy encoding has
// a few such bytes; binary data has many).
std::optional<std::string> not_text_reason(std::string_view head);

}  // namespace framekit
