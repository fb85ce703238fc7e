// The `endo` subcommand's helpers under the names its tests know them by; they live in
// the import library.
#pragma once

#include "import/import.hpp"

namespace ovren::cli {

using EndoBinary = ImportBinary;
using ovren::first_unsafe_binary_id;
using ovren::sniff_xml_root;

}  // namespace ovren::cli
