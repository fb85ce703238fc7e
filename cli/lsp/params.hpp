// Decoding the params of the notifications and requests the server handles into the
// protocol's parameter records. A failure is a Message error whose text says what was wrong
// ("missing field `position`", "invalid type: ..."); fields a record does not know are
// ignored, and a `uri` must be an absolute URI (see is_acceptable_uri).
#pragma once

#include <string>
#include <vector>

#include "analysis.hpp"
#include "protocol.hpp"

namespace ovren::lsp {

struct DidOpenParams {
    std::string uri;
    std::string text;
};

struct DidChangeParams {
    std::string uri;
    std::optional<std::string> last_text;  // the text of the last change, when there is one
};

struct TextDocumentParams {
    std::string uri;
};

struct PositionParams {
    std::string uri;
    Position position;
};

struct ReferenceParams {
    std::string uri;
    Position position;
    bool include_declaration = false;
};

struct SelectionRangeParams {
    std::string uri;
    std::vector<Position> positions;
};

// These two move the document text out of the params.
Result<DidOpenParams> decode_did_open(Json& params);
Result<DidChangeParams> decode_did_change(Json& params);
Result<TextDocumentParams> decode_did_close(const Json& params);

Result<PositionParams> decode_position_params(const Json& params, const char* record);
Result<ReferenceParams> decode_reference_params(const Json& params);
Result<TextDocumentParams> decode_text_document_params(const Json& params, const char* record);
Result<SelectionRangeParams> decode_selection_range_params(const Json& params);

// Whether the text is an absolute URI, once the characters that clients commonly leave
// unescaped (non-ASCII, brackets and the like) are read as escaped.
bool is_acceptable_uri(std::string_view uri);

}  // namespace ovren::lsp
