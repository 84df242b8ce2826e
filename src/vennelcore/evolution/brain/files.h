#pragma once
// Names of the feature brain's files, shared by its writer and readers.

#include <string>
#include <string_view>

namespace vennelcore::evolution {

inline constexpr std::string_view kBestIndividualFile = "best_individual.pickle";
inline constexpr std::string_view kBestPopulationFile = "best_population.pickle";
inline constexpr std::string_view kGenesCollectionFile = "genes_collection.pickle";
inline constexpr std::string_view kBestIndividualPattern = "best_individual";  // best_individual*.pickle
inline constexpr std::string_view kBestPopulationPattern = "best_population";  // best_population*.pickle
inline constexpr std::string_view kPickleSuffix = ".pickle";

// The info file beside `path`: `stem` replaced by "info_" + stem in the file
// name only (directory names are left as they are).
std::string info_path(const std::string& path, std::string_view stem);
// The JSON twin: every ".pickle" in the path removed up to the last, then ".json".
std::string json_path(const std::string& path);
// A name the readers take: "<stem>*.pickle".
bool matches_brain_pattern(std::string_view name, std::string_view stem);

}  // namespace vennelcore::evolution
