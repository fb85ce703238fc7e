// Helpers of the `endo` subcommand that are worth testing on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovren::cli {

// An image or media item that an import hands back beside its document; it is written
// as media/<id> beside the output.
struct EndoBinary {
    std::string id;
    std::string data;
};

// The name of the first element of an XML text (comments, processing instructions and
// declarations skipped), or nothing.
std::optional<std::string> sniff_xml_root(std::string_view text);

// The id of the first binary whose id is not a plain file name ("." or "..", or holding
// "/", ":" or "\"), or nothing.
std::optional<std::string> first_unsafe_binary_id(const std::vector<EndoBinary>& binaries);

}  // namespace ovren::cli
