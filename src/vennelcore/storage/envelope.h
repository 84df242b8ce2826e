#pragma once
// The envelope every object file and object byte string holds (inside its
// container):
//
//   "VZOB"            4 bytes, magic
//   version           uint16, little-endian (1)
//   type name length  uint16, little-endian (at most kMaxTypeNameLength)
//   type name         the root object's type name, UTF-8
//   payload length    uint64, little-endian
//   payload           the cereal portable-binary archive of the object
//   checksum          uint64, little-endian: XXH3-64 of every byte above
//
// A short envelope is an EOFError (the writer may not have finished, so a
// loader retries it); anything else wrong (magic, version, lengths that do
// not add up, checksum) is a ValueError naming the source, never retried.

#include <cstdint>
#include <string>
#include <string_view>

namespace vennelcore::storage {

inline constexpr std::string_view kEnvelopeMagic = "VZOB";
inline constexpr std::uint16_t kEnvelopeVersion = 1;
inline constexpr std::size_t kMaxTypeNameLength = 1024;

struct Envelope {
  std::string type_name;
  std::string payload;
};

std::string encode_envelope(std::string_view type_name, std::string_view payload);
// An envelope made in place, for a payload written straight after its
// header: `buffer` starts with envelope_header_size(type_name) bytes of any
// value, the payload follows; the header is filled in and the checksum
// appended, so that `buffer` holds what encode_envelope would return.
std::size_t envelope_header_size(std::string_view type_name);
void seal_envelope(std::string& buffer, std::string_view type_name);
// `what` names the source in messages (a path, or "byte string").
Envelope decode_envelope(std::string_view data, std::string_view what);

}  // namespace vennelcore::storage
