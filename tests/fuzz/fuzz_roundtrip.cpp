// Builds a document tree from the bytes over one of the built-in dialektoi, writes it and
// reads it back. A tree a parse can return must come back equal from both spellings; any
// other tree is either refused by the proven writer or comes back equal too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../unit/random_tree.hpp"
#include "parser/parser.hpp"
#include "writer/writer.hpp"

namespace {

// A directory that does not exist: only the built-in library answers.
const std::string kDirectory = "/nonexistent-ovren-fuzz";
const std::string kPath = kDirectory + "/doc.ovd";

const std::vector<ovren::Dialektos>& dialektoi() {
    static const std::vector<ovren::Dialektos> all = [] {
        std::vector<ovren::Dialektos> out;
        for (const ovren::BuiltinDialektos& b : ovren::builtin_dialektoi()) {
            auto d = ovren::resolve_dialektos_near(kDirectory, std::string(b.name));
            if (!d.ok()) __builtin_trap();
            out.push_back(std::move(d).value());
        }
        return out;
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto& all = dialektoi();
    const ovren::Dialektos& d = all[data[0] % all.size()];
    bool reachable = (data[0] / all.size()) % 2 == 0;
    ovren::treegen::ByteSource source(data + 1, size - 1);
    ovren::treegen::TreeGen gen(source, d, reachable);
    ovren::Document doc = gen.document();

    if (reachable) {
        std::string text = ovren::write_brachygraphic(doc, {&d});
        auto back = ovren::parse_document(text, kPath);
        if (!back.ok() || *back != doc) __builtin_trap();
        auto resolve = [](const std::string& name) { return ovren::resolve_dialektos_near(kDirectory, name); };
        auto plero = ovren::write_plerographic(doc, d, std::nullopt, resolve);
        if (plero.ok()) {
            auto plero_back = ovren::parse_document(*plero, kPath);
            if (!plero_back.ok() || *plero_back != doc) __builtin_trap();
        }
        return 0;
    }
    auto proven = ovren::write_brachygraphic_proven(doc, {"input.xml", kPath});
    if (!proven.ok()) {
        // The refusal names the input, never a place in the unwritten output.
        if (proven.error().location() || proven.error().display().find("input.xml") == std::string::npos)
            __builtin_trap();
        return 0;
    }
    auto back = ovren::parse_document(*proven, kPath);
    if (!back.ok()) __builtin_trap();
    ovren::settle_tree(doc);
    ovren::settle_tree(*back);
    if (*back != doc) __builtin_trap();
    return 0;
}
