#pragma once
// Fixed texts of the record module, so each is found in one place.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::records::text {

// load(None) of a kind with a nested field: the first nested lookup meets it.
inline constexpr std::string_view kNoneNotSubscriptable = "'NoneType' object is not subscriptable";
// load(None) of a kind without nested fields: the keyword call meets it.
inline constexpr std::string_view kNoneNotMapping = "argument after ** must be a mapping, not NoneType";
inline constexpr std::string_view kKeywordsMustBeStrings = "keywords must be strings";
// What every text form and log line shows in place of a credential.
inline constexpr std::string_view kSecretMask = "**********";

std::string load_argument_type(std::string_view got_type);
std::string too_many_positional(std::string_view kind, std::size_t fields, std::size_t given);
std::string missing_arguments(std::string_view kind, const std::vector<std::string_view>& names);
std::string unexpected_keyword(std::string_view kind, std::string_view name);
std::string not_text_or_none(std::string_view kind, std::string_view name, std::string_view got_type);
std::string multiple_values(std::string_view kind, std::string_view name);
std::string no_attribute(std::string_view type, std::string_view name);
// An attribute the kind itself lacks ("type object 'X' has no attribute 'y'").
std::string type_has_no_attribute(std::string_view kind, std::string_view name);
std::string not_iterable(std::string_view type);
std::string dump_too_deep(std::string_view kind);

}  // namespace vennelcore::records::text
