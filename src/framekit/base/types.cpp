/*
 * Translates storage and logical types to and from text, through tables indexed by the enum's
 * numeric value. The forward functions are plain lookups or a switch, while stype_from_name
 * searches the same name table backwards and then a list of aliases. The tables must therefore
 * follow the enumerators' order in types.h.
 */
#include "framekit/base/types.h"

#include <array>
#include <stdexcept>
#include <string>

namespace framekit {

namespace {
// Entry i names the SType of value i: int32 is 3, so entry 3 is "int32". Parsing casts the index
// back, so a misplaced entry breaks both directions.
constexpr std::array<std::string_view, kNumSTypes> kSTypeNames = {
    "bool8", "int8", "int16", "int32", "int64", "float32", "float64", "str32", "str64", "time64"};
constexpr std::array<std::string_view, kNumSTypes> kSTypeReprs = {
    "stype.bool8", "stype.int8",    "stype.int16",   "stype.int32", "stype.int64",
    "stype.float32", "stype.float64", "stype.str32", "stype.str64", "stype.time64"};
constexpr std::array<std::string_view, 6> kLTypeNames = {"bool", "int", "real", "str", "time", "obj"};
constexpr std::array<std::string_view, 6> kLTypeReprs = {"ltype.bool", "ltype.int", "ltype.real",
                                                         "ltype.str",  "ltype.time", "ltype.obj"};
}  // namespace

std::string_view stype_name(SType s) { return kSTypeNames[static_cast<size_t>(s)]; }
std::string_view ltype_name(LType l) { return kLTypeNames[static_cast<size_t>(l)]; }
std::string_view stype_repr(SType s) { return kSTypeReprs[static_cast<size_t>(s)]; }
std::string_view ltype_repr(LType l) { return kLTypeReprs[static_cast<size_t>(l)]; }

std::string_view numpy_dtype_name(SType s) {
    switch (s) {
        case SType::bool8: return "bool";
        case SType::int8: return "int8";
        case SType::int16: return "int16";
        case SType::int32: return "int32";
        case SType::int64: return "int64";
        case SType::float32: return "float32";
        case SType::float64: return "float64";
        case SType::str32:
        case SType::str64: return "object";
        case SType::time64: return "datetime64[ms]";
    }
    // Reached only by a value that is none of the enumerators.
    return "object";
}

// Drops one "stype." prefix, then tries exact names before aliases, case-sensitively. "stype.str"
// becomes "str", misses the table and resolves to str32 through the aliases.
SType stype_from_name(std::string_view name) {
    std::string_view n = name;
    if (n.starts_with("stype.")) n.remove_prefix(6);
    for (size_t i = 0; i < kSTypeNames.size(); ++i)
        if (n == kSTypeNames[i]) return static_cast<SType>(i);
    // The names callers give in the data-frame library's vocabulary: the
    // dtype names, Python's type names and the logical type names.
    struct Alias {
        std::string_view name;
        SType stype;
    };
    // Unsigned names map to the next wider signed type, which holds their whole range: uint8
    // reaches 255, beyond int8's 127, so it becomes int16.
    static constexpr Alias kAliases[] = {
        {"bool", SType::bool8},       {"boolean", SType::bool8},   {"int", SType::int64},
        {"integer", SType::int64},    {"float", SType::float64},   {"real", SType::float64},
        {"double", SType::float64},   {"str", SType::str32},       {"string", SType::str32},
        {"object", SType::str32},     {"obj", SType::str32},       {"time", SType::time64},
        {"datetime64[ms]", SType::time64}, {"float16", SType::float32}, {"uint8", SType::int16},
        {"uint16", SType::int32},     {"uint32", SType::int64},
    };
    for (const auto& a : kAliases)
        if (n == a.name) return a.stype;
    throw std::invalid_argument("Unknown storage type '" + std::string(name) + "'");
}

}  // namespace framekit
