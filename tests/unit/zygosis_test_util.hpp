// Shared by the witness alignment tests: parsing small documents against the built-in
// library and rendering segments and documents as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "parser/parser.hpp"
#include "writer/writer.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren::test {

// A zaduvovodi document made of `body` (the declaration line is added).
inline Document zdoc(const std::string& body) {
    Result<Document> parsed = parse_document("@@@!zaduvovodi\n\n" + body, "doc.ovd");
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().display());
    return parsed.ok() ? std::move(parsed).value() : Document{};
}

// Witnesses from (id, body) pairs, each body a zaduvovodi document.
inline std::vector<Witness> witnesses(std::vector<std::pair<std::string, std::string>> items) {
    std::vector<Witness> out;
    for (auto& [id, text] : items) out.push_back(Witness{id, zdoc(text)});
    return out;
}

// Two witnesses of one line each whose second is written in another dialektos.
inline std::vector<Witness> mixed_dialektoi(const std::string& first, const std::string& second) {
    std::vector<Witness> out = witnesses({{first, "x\n"}, {second, "y\n"}});
    out[1].kanon.dialektos = "koine";
    return out;
}

inline std::string show_opening(const std::optional<SegmentOpening>& opening) {
    if (!opening) return "-";
    std::string out = opening->coordinate;
    if (opening->suffix.onym) out += "(" + *opening->suffix.onym + ")";
    for (const std::string& g : opening->suffix.genoses) out += "." + g;
    return out;
}

// Each segment as "== <coordinate>" followed by its blocks in the canonical spelling.
inline std::string dump(const WitnessStream& stream) {
    std::string out;
    for (const Segment& seg : stream.segments) {
        out += "== " + show_opening(seg.opening) + "\n";
        out += blocks_to_text(seg.blocks);
    }
    return out;
}

inline WitnessStream segment(const Blocks& blocks, const std::string& scheme) {
    WitnessStream stream = open_witness_stream(scheme);
    for (const Block& b : blocks) segment_block(stream, b);
    return stream;
}

// The document's blocks in the canonical spelling (no declaration line).
inline std::string body(const Document& document) { return blocks_to_text(document.blocks); }

}  // namespace ovren::test
