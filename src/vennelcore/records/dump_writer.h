#pragma once
// A record's dump written straight into an object file's archive: the bytes
// that saving `to_maps(record.dump())` writes, without the map being built
// first. Plain field values are written as that form holds them (the very
// values, or the rebuilt ones where a record or a credential sits inside);
// nested records' maps and lists are written as they are made.

#include <cereal/archives/portable_binary.hpp>

#include "vennelcore/records/record.h"

namespace vennelcore::records {

void save_dump(cereal::PortableBinaryOutputArchive& ar, const Record& r);

}  // namespace vennelcore::records
