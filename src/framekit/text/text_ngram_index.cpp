/*
 * Gives each distinct token and n-gram a 32-bit number, and turns those numbers back into texts or
 * a sorted order. token() stores a new token's bytes and makes its one-token n-gram; extend() adds
 * a token to an existing n-gram, so an n-gram is a chain read from its last token back through its
 * prefixes. Both hash tables have a power-of-two size, probe linearly and double once more than
 * half full, which leaves an empty slot to end every probe.
 */
#include "framekit/text/text_ngram_index.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "framekit/base/errors.h"
#include "framekit/text/text_messages.h"

namespace framekit::text {
namespace {

// No stored pair packs to this value, since add_gram() never hands out kNone and the upper half is
// therefore never all ones.
constexpr std::uint64_t kEmptyKey = ~std::uint64_t{0};

std::uint64_t pair_key(NgramIndex::Id prefix, NgramIndex::Id token) {
  return (std::uint64_t{prefix} << 32) | token;
}

// Keeps the top bits of the product, so `shift` must be 64 minus the log2 of the table size: 52
// for 4096 slots.
std::size_t mix(std::uint64_t key, int shift) {
  return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> shift);
}

}  // namespace

NgramIndex::NgramIndex() : token_slots_(std::size_t{1} << 12, kNone), gram_slots_(std::size_t{1} << 12, {kEmptyKey, kNone}) {
  gram_shift_ = 64 - 12;
}

NgramIndex::Id NgramIndex::add_gram(Id prefix, Id last, int length) {
  // The last number given is kNone - 1, which keeps kNone free to mean "no n-gram".
  if (grams_.size() >= kNone) throw TooManyNgrams(std::string(msg::kTooManyNgrams));
  grams_.push_back({.prefix = prefix, .last = last, .length = static_cast<std::uint32_t>(length)});
  return static_cast<Id>(grams_.size() - 1);
}

NgramIndex::Id NgramIndex::find_token(std::string_view t) const {
  const std::size_t h = std::hash<std::string_view>{}(t);
  const std::size_t mask = token_slots_.size() - 1;
  for (std::size_t at = h & mask;; at = (at + 1) & mask) {
    const Id id = token_slots_[at];
    if (id == kNone) return kNone;
    // The stored 32 hash bits are compared first, so the bytes are read only when those agree.
    if (tokens_[id].hash == static_cast<std::uint32_t>(h) && token_text(id) == t) return id;
  }
}

NgramIndex::Id NgramIndex::token(std::string_view t) {
  const std::size_t h = std::hash<std::string_view>{}(t);
  const std::size_t mask = token_slots_.size() - 1;
  std::size_t at = h & mask;
  for (;; at = (at + 1) & mask) {
    const Id id = token_slots_[at];
    if (id == kNone) break;
    if (tokens_[id].hash == static_cast<std::uint32_t>(h) && token_text(id) == t) return id;
  }
  const auto id = static_cast<Id>(tokens_.size());
  plain_ = plain_ && std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
  tokens_.push_back({.offset = bytes_.size(),
                     .size = static_cast<std::uint32_t>(t.size()),
                     .hash = static_cast<std::uint32_t>(h),
                     .unigram = kNone});
  bytes_.append(t);
  tokens_.back().unigram = add_gram(kNone, id, 1);
  // `at` was found with the present mask, so the slot must be filled before growth replaces the
  // table.
  token_slots_[at] = id;
  if (tokens_.size() * 2 > token_slots_.size()) grow_tokens();
  return id;
}

// Stored tokens are distinct, so reinsertion looks only for an empty slot and compares no texts.
void NgramIndex::grow_tokens() {
  std::vector<Id> slots(token_slots_.size() * 2, kNone);
  const std::size_t mask = slots.size() - 1;
  for (Id id = 0; id < tokens_.size(); ++id) {
    std::size_t at = std::hash<std::string_view>{}(token_text(id)) & mask;
    while (slots[at] != kNone) at = (at + 1) & mask;
    slots[at] = id;
  }
  token_slots_ = std::move(slots);
}

NgramIndex::Id NgramIndex::find(Id prefix, Id token) const {
  // Lets a caller feed an earlier miss straight back in: an n-gram with an unknown part is itself
  // unknown.
  if (prefix == kNone || token == kNone) return kNone;
  const std::uint64_t key = pair_key(prefix, token);
  const std::size_t mask = gram_slots_.size() - 1;
  for (std::size_t at = mix(key, gram_shift_);; at = (at + 1) & mask) {
    const Slot& s = gram_slots_[at];
    if (s.key == key) return s.gram;
    if (s.key == kEmptyKey) return kNone;
  }
}

// Unlike find(), this has no kNone check: `prefix` must be an existing n-gram, as its length is
// read below.
NgramIndex::Id NgramIndex::extend(Id prefix, Id token) {
  const std::uint64_t key = pair_key(prefix, token);
  const std::size_t mask = gram_slots_.size() - 1;
  std::size_t at = mix(key, gram_shift_);
  for (;; at = (at + 1) & mask) {
    const Slot& s = gram_slots_[at];
    if (s.key == key) return s.gram;
    if (s.key == kEmptyKey) break;
  }
  const Id id = add_gram(prefix, token, static_cast<int>(grams_[prefix].length) + 1);
  gram_slots_[at] = {.key = key, .gram = id};
  if (++n_pairs_ * 2 > gram_slots_.size()) grow_grams();
  return id;
}

void NgramIndex::grow_grams() {
  std::vector<Slot> slots(gram_slots_.size() * 2, {kEmptyKey, kNone});
  // The doubled table is indexed by one more hash bit, so the shift must drop before any key is
  // placed again.
  --gram_shift_;
  const std::size_t mask = slots.size() - 1;
  for (const Slot& s : gram_slots_) {
    if (s.key == kEmptyKey) continue;
    std::size_t at = mix(s.key, gram_shift_);
    while (slots[at].key != kEmptyKey) at = (at + 1) & mask;
    slots[at] = s;
  }
  gram_slots_ = std::move(slots);
}

std::string NgramIndex::text(Id gram) const {
  std::vector<std::string_view> parts;
  std::size_t n = 0;
  for (Id g = gram; g != kNone; g = grams_[g].prefix) {
    parts.push_back(token_text(grams_[g].last));
    n += parts.back().size() + 1;
  }
  std::string out;
  out.reserve(n);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) out += ' ';
    out += *it;
  }
  return out;
}

void NgramIndex::sort(std::vector<Id>& grams) const {
  // Tokens in byte order (the code-point order of UTF-8); rank + 1 so that
  // 0 pads a shorter n-gram, which sorts first as its text does.
  std::vector<Id> order(tokens_.size());
  for (Id t = 0; t < order.size(); ++t) order[t] = t;
  std::sort(order.begin(), order.end(), [&](Id a, Id b) { return token_text(a) < token_text(b); });
  std::vector<std::uint32_t> rank(tokens_.size());
  for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = static_cast<std::uint32_t>(r + 1);
  std::uint32_t longest = 1;
  for (const Id g : grams) longest = std::max(longest, grams_[g].length);
  // Enough bits for the highest rank, which equals the token count. With 1000 tokens that is 10
  // bits, so n-grams of up to 6 tokens fit in one 64-bit key.
  const int bits = std::bit_width(tokens_.size());
  if (static_cast<std::uint64_t>(bits) * longest <= 64) {
    // Each n-gram's ranks packed into one key, the first token highest.
    std::vector<std::pair<std::uint64_t, Id>> keyed(grams.size());
    for (std::size_t i = 0; i < grams.size(); ++i) {
      std::uint64_t key = 0;
      std::uint32_t at = grams_[grams[i]].length;
      for (Id g = grams[i]; g != kNone; g = grams_[g].prefix) {
        --at;
        // With 10 bits and longest 3, a two-token n-gram puts its last rank at shift 10 and its
        // first at shift 20. The low 10 bits stay 0, so it sorts before its own extensions.
        key |= std::uint64_t{rank[grams_[g].last]} << (bits * static_cast<int>(longest - 1 - at));
      }
      keyed[i] = {key, grams[i]};
    }
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < grams.size(); ++i) grams[i] = keyed[i].second;
    return;
  }
  // Longer n-grams of many tokens: rows of ranks, compared in turn.
  std::vector<std::uint32_t> ranks(grams.size() * longest, 0);
  for (std::size_t i = 0; i < grams.size(); ++i) {
    std::uint32_t at = grams_[grams[i]].length;
    // The chain runs from last token to first, so each row is filled backwards from the n-gram's
    // length; the cells after it keep the padding 0.
    for (Id g = grams[i]; g != kNone; g = grams_[g].prefix) ranks[i * longest + --at] = rank[grams_[g].last];
  }
  std::vector<std::uint32_t> idx(grams.size());
  for (std::uint32_t i = 0; i < idx.size(); ++i) idx[i] = i;
  // Sorts row indexes rather than the rows, then gathers the n-gram numbers in that order.
  std::sort(idx.begin(), idx.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::uint32_t* ra = ranks.data() + std::size_t{a} * longest;
    const std::uint32_t* rb = ranks.data() + std::size_t{b} * longest;
    return std::lexicographical_compare(ra, ra + longest, rb, rb + longest);
  });
  std::vector<Id> sorted(grams.size());
  for (std::size_t i = 0; i < idx.size(); ++i) sorted[i] = grams[idx[i]];
  grams = std::move(sorted);
}

}  // namespace framekit::text
