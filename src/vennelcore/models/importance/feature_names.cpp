/*
 * Takes transformed feature names apart at the separators defined in utils. named_pieces strips
 * the gene id and the suffixes and splits the rest into column pieces, and the two tuple functions
 * keep the pieces that are known original columns. get_geneid works on its own, on the text before
 * the first gene_id_postfix.
 */
#include "vennelcore/models/importance/feature_names.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "vennelcore/utils/separators.h"

namespace vennelcore::models {

namespace {

// The text before the last `sep`, or the text itself without one.
std::string before_last(const std::string& s, char sep) {
  const std::size_t at = s.rfind(sep);
  return at == std::string::npos ? s : s.substr(0, at);
}

// Returns at least one piece and keeps empty ones: splitting "a::b" at ':' gives "a", "" and "b".
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

namespace {

// The column pieces a transformed feature name is made of.
std::set<std::string> named_pieces(const std::optional<std::string>& x) {
  const std::string name = x.value_or("");
  const std::size_t first = name.find(utils::gene_id_postfix);
  // Only the first separator ends the gene id, so later ones stay part of the column names. A
  // missing name, or one without the separator, leaves an empty body.
  std::string body = first == std::string::npos ? std::string() : name.substr(first + 1);
  body = before_last(body, utils::extra_prefix);
  body = before_last(body, utils::col_sep);
  std::vector<std::string> pieces = split(body, utils::orig_feat_prefix);
  // The piece before the first orig_feat_prefix is the transformer tag and is dropped:
  // "12_T:a:b.0" gives a and b. Without that prefix the whole body is one column, as "0_age" gives
  // age.
  if (pieces.size() > 1) return {pieces.begin() + 1, pieces.end()};
  return {body};
}

}  // namespace

std::vector<std::string> features_tuple_perrow(const std::vector<std::string>& orig_features,
                                               const std::optional<std::string>& x) {
  const std::set<std::string> wanted = named_pieces(x);
  // The set sorts the result and drops duplicates in `orig_features`.
  std::set<std::string> kept;
  for (const auto& f : orig_features)
    if (wanted.count(f)) kept.insert(f);
  return {kept.begin(), kept.end()};
}

std::vector<std::string> features_tuple_perrow_among(const std::unordered_set<std::string>& orig_features,
                                                     const std::optional<std::string>& x) {
  // The pieces come from a set, so they are already sorted and distinct.
  std::vector<std::string> kept;
  for (const std::string& w : named_pieces(x))
    if (orig_features.count(w)) kept.push_back(w);
  return kept;
}

std::int64_t get_geneid(std::string_view x) {
  const std::size_t first = x.find(utils::gene_id_postfix);
  if (first == std::string_view::npos) return -1;
  std::string_view head = x.substr(0, first);
  while (!head.empty() && is_space(head.front())) head.remove_prefix(1);
  while (!head.empty() && is_space(head.back())) head.remove_suffix(1);
  // std::from_chars does not accept a leading plus sign, so it is removed first: " +7 _x" gives 7.
  if (!head.empty() && head.front() == '+') head.remove_prefix(1);
  std::int64_t id = 0;
  const auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), id);
  // The whole head must be consumed, so "12a" gives -1, as does a number too large for 64 bits.
  if (head.empty() || ec != std::errc() || end != head.data() + head.size()) return -1;
  return id;
}

std::int64_t get_geneid(const Value& x) {
  if (!x.is_string()) return -1;
  return get_geneid(std::string_view(x.as_string()));
}

}  // namespace vennelcore::models
