// Helpers shared by the subcommand handlers.
#include "commands.hpp"

namespace ovren::cli {

Error not_available(const char* subcommand) {
    return Error::message(std::string("the `") + subcommand +
                          "` subcommand is not available in this build");
}

}  // namespace ovren::cli
