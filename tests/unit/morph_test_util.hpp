// Helpers for the morphism tests: the fixture dialektoi alpha and beta, dialektoi and
// documents from text, and error displays.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "dialektos/dialektos.hpp"
#include "morph/morph.hpp"
#include "parser/parser.hpp"
#include "writer/writer.hpp"

namespace ovren::test {

inline std::string morph_data() { return std::string(OVREN_TEST_DATA) + "/morph"; }

template <typename T>
std::string shown(const Result<T>& result) {
    return result.ok() ? std::string("(ok)") : result.error().display();
}

inline Dialektos resolve_in(const SourceProvider& source, const std::string& name) {
    LoadingStack stack;
    Result<Dialektos> d = resolve_dialektos(source, name, stack);
    EXPECT_TRUE(d.ok()) << name << ": " << shown(d);
    return d.ok() ? std::move(d).value() : Dialektos{};
}

// A dialektos from the fixture directory, or a built-in one.
inline Dialektos fixture_dialektos(const std::string& name) {
    FileSystemSource source(morph_data());
    return resolve_in(source, name);
}

// A dialektos whose definition body (after the "@@@!ovren" line) is given.
inline Dialektos dialektos_from(const std::string& name, const std::string& body) {
    MemorySource source(std::map<std::string, std::string>{{name + ".dia", "@@@!ovren\n\n" + body}});
    return resolve_in(source, name);
}

// Sim definitions in the definition language, for building small dialektoi.
inline std::string endo_sim(const std::string& name, const std::string& symbol) {
    return "@=== " + name + "\n@" + symbol + " grammata " + symbol + "@\n===@\n\n";
}
inline std::string para_sim(const std::string& name, const std::string& symbol,
                            const std::string& header = "") {
    return "@=== " + name + "\n@" + symbol + header + "\ngrammata\n" + symbol + "@\n===@\n\n";
}

// The alpha sims that beta has no sim of the same symbol and form for.
inline const char* const kAlphaOnly[] = {"**", "^", "=", "$", "<", "!"};

// `rules` with a drop appended for every such sim that no line of `rules` names first, so
// that a morphism between alpha and beta is total.
inline std::string complete(const std::string& rules) {
    std::set<std::string> named;
    std::istringstream in(rules);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line.size() > 3 ? line.substr(3) : "");
        std::string first;
        if (line.rfind("@", 0) == 0 && words >> first) named.insert(first);
    }
    std::string out = rules;
    for (const char* symbol : kAlphaOnly)
        if (!named.contains(symbol)) out += std::string("@-- ") + symbol + "\n";
    return out;
}

// A hom text between alpha and beta: the header, the declaration, then `rules`.
inline Result<Morphism> alpha_beta(const std::string& rules,
                                   MorphismKind kind = MorphismKind::Hom) {
    static const Dialektos alpha = fixture_dialektos("alpha");
    static const Dialektos beta = fixture_dialektos("beta");
    std::string head = kind == MorphismKind::Hom ? "@@@!ovren-hom\n@=alpha=>beta\n"
                                                 : "@@@!ovren-iso\n@=alpha<=>beta\n";
    return parse_morphism(head + rules, "t.hom", kind, false, alpha, beta);
}

// A document parsed beside the fixture dialektoi.
inline Document fixture_document(const std::string& text) {
    Result<Document> doc = parse_document(text, morph_data() + "/inline.ovd");
    EXPECT_TRUE(doc.ok()) << shown(doc) << "\n" << text;
    return doc.ok() ? std::move(doc).value() : Document{};
}

}  // namespace ovren::test
