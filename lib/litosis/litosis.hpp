// The litos identifier of a kanon: the SHA-256, in lower-case hexadecimal, of the canonical
// text of a normalised copy of the kanon. The copy keeps only the onyms that deixes name
// (renamed "o1", "o2", ...) and the autonyms, only the genoses its sims' genos vocabularies
// list, no transparent groupings, monosims or onym anchors, collapsed white space in inline
// text, and every media inclusion pinned to the digest of its bytes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "error.hpp"

namespace ovren {

struct LitosOutput {
    std::string text;  // the litos text
    std::string id;    // 64 lower-case hexadecimal digits
};

// A media path as the kanon writes it to the item's bytes.
using MediaResolver = std::function<Result<std::string>(const std::string& path)>;
// A dialektos name to its definition, or nothing when it cannot be resolved.
using DialektosResolver = std::function<std::optional<Dialektos>(const std::string& name)>;

// Computes on a copy; the kanon is never changed. Fails on transclusions or axiomata that
// were never expanded, and with the media resolver's error.
Result<LitosOutput> litos_id(const Document& kanon, const MediaResolver& media,
                             const DialektosResolver& dialektos);

// The same identifier from the kanon's own tree, which is normalised in place (left in an
// unspecified state on failure): the litos text is hashed as it is written and handed to
// `text`, when given, in pieces; it is never held whole.
Result<std::string> litos_id_streamed(Document& kanon, const MediaResolver& media,
                                      const DialektosResolver& dialektos,
                                      const std::function<void(std::string_view)>* text = nullptr);

}  // namespace ovren
