#pragma once
// A record read straight from an object file's archive where its dump was
// saved (dump_writer.h): the record that loading the stored map and then
// `Record::load` give, without the map being built first. The maps a dump
// writer makes are read field by field into the record; any other stored
// form (a map that lacks a field or holds another key, a value in place of
// a map) is loaded as before and goes through `Record::load`, with its
// errors. Only the record's own maps are never built, so a reference back
// to one of them (which no writer makes) is refused as damage.

#include <string_view>

#include <cereal/archives/portable_binary.hpp>

#include "vennelcore/records/record.h"

namespace vennelcore::records {

RecordPtr load_dump(cereal::PortableBinaryInputArchive& ar, std::string_view kind);

}  // namespace vennelcore::records
