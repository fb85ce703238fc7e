// Readable failure output for the importer tests: trees print as brachygraphic text.
#pragma once

#include <ostream>

#include "dendron/dendron.hpp"
#include "writer/writer.hpp"

namespace ovren {

inline void PrintTo(const Block& block, std::ostream* out) { *out << "\n" << blocks_to_text({block}); }
inline void PrintTo(const Inline& node, std::ostream* out) { *out << inlines_to_text({node}); }
inline void PrintTo(const Document& doc, std::ostream* out) {
    *out << "\n" << doc.dialektos << "\n" << blocks_to_text(doc.blocks);
}

}  // namespace ovren
