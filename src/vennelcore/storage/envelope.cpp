/*
 * Builds and parses the byte layout that the header describes. encode_envelope lays down a blank
 * header, appends the payload and passes the buffer to seal_envelope, which overwrites the blank
 * and adds the hash. decode_envelope walks the same fields in order and checks that the bytes of a
 * field are present before reading them.
 */
#include "vennelcore/storage/envelope.h"

#include <xxhash.h>

#include <cstring>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"

namespace vennelcore::storage {

namespace {

template <class T>
void put_le(std::string& out, T v) {
  // Low byte first whatever the host's byte order: the uint16 0x0102 goes out as 02 01.
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

template <class T>
T get_le(std::string_view data, size_t at) {
  // There is no bounds check here: the caller must have made sure that at + sizeof(T) bytes exist.
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    v |= static_cast<T>(static_cast<unsigned char>(data[at + i])) << (8 * i);
  return v;
}

[[noreturn]] void throw_truncated(std::string_view what) {
  throw EOFError(fmt::format("Ran out of input: object data of {} is incomplete", what));
}

[[noreturn]] void corrupt(std::string_view what, std::string_view why) {
  throw ValueError(fmt::format("{} is not a valid object file: {}", what, why));
}

}  // namespace

std::size_t envelope_header_size(std::string_view type_name) {
  // The 4 is version plus name length, the 8 is the payload length: a three-byte name gives 4 + 4
  // + 3 + 8 = 19.
  return kEnvelopeMagic.size() + 4 + type_name.size() + 8;
}

void seal_envelope(std::string& buffer, std::string_view type_name) {
  if (type_name.size() > kMaxTypeNameLength) {
    throw ValueError(fmt::format("type name too long for an object file: {}", type_name.substr(0, 64)));
  }
  const std::size_t header_size = envelope_header_size(type_name);
  std::string header;
  header.reserve(header_size);
  header.append(kEnvelopeMagic);
  put_le<std::uint16_t>(header, kEnvelopeVersion);
  put_le<std::uint16_t>(header, static_cast<std::uint16_t>(type_name.size()));
  header.append(type_name);
  // What remains after the header counts as payload, so the buffer must already hold at least
  // header_size bytes.
  put_le<std::uint64_t>(header, buffer.size() - header_size);
  buffer.replace(0, header_size, header);
  // The hash is computed before put_le appends it, so it covers header and payload but not itself.
  put_le<std::uint64_t>(buffer, XXH3_64bits(buffer.data(), buffer.size()));
}

std::string encode_envelope(std::string_view type_name, std::string_view payload) {
  std::string out;
  out.reserve(envelope_header_size(type_name) + payload.size() + 8);
  out.resize(envelope_header_size(type_name));
  out.append(payload);
  seal_envelope(out, type_name);
  return out;
}

Envelope decode_envelope(std::string_view data, std::string_view what) {
  if (data.size() < kEnvelopeMagic.size()) {
    // An empty input or "VZ" may still grow into the magic and counts as truncated; "VX" cannot
    // and is corrupt.
    if (kEnvelopeMagic.starts_with(data)) throw_truncated(what);
    corrupt(what, "bad magic");
  }
  if (!data.starts_with(kEnvelopeMagic)) corrupt(what, "bad magic");
  size_t at = kEnvelopeMagic.size();
  if (data.size() < at + 4) throw_truncated(what);
  const auto version = get_le<std::uint16_t>(data, at);
  const auto name_len = get_le<std::uint16_t>(data, at + 2);
  at += 4;
  if (version == 0 || version > kEnvelopeVersion) {
    throw ValueError(
        fmt::format("{} is an object file of envelope version {}; this build reads versions up to {}", what,
                    version, kEnvelopeVersion));
  }
  if (name_len > kMaxTypeNameLength) corrupt(what, "type name length out of range");
  if (data.size() < at + name_len + 8) throw_truncated(what);
  Envelope env;
  env.type_name.assign(data.substr(at, name_len));
  at += name_len;
  const auto payload_len = get_le<std::uint64_t>(data, at);
  at += 8;
  const size_t remaining = data.size() - at;
  // Comparing with what remains, rather than adding payload_len to an offset, keeps a huge stored
  // length from overflowing.
  if (payload_len > remaining) {
    // A payload that could never fit in any file is damage, not a writer
    // that is still at work.
    if (payload_len > (std::uint64_t(1) << 48)) corrupt(what, "payload length out of range");
    throw_truncated(what);
  }
  // Exactly 8 bytes must follow the payload: with 20 remaining, a length of 12 passes, 13 is
  // truncated and 11 has trailing bytes.
  if (remaining - payload_len < 8) throw_truncated(what);
  if (remaining - payload_len > 8) corrupt(what, "trailing bytes after the checksum");
  const size_t checksum_at = at + payload_len;
  const auto stored = get_le<std::uint64_t>(data, checksum_at);
  if (XXH3_64bits(data.data(), checksum_at) != stored) corrupt(what, "checksum mismatch");
  env.payload.assign(data.substr(at, payload_len));
  return env;
}

}  // namespace vennelcore::storage
