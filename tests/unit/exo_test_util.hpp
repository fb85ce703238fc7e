// Shared by the exomorphosis tests: a small dialektos, documents parsed against the built-in
// library, and rule sets read from short texts.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dialektos/dialektos.hpp"
#include "exo/exo.hpp"
#include "parser/parser.hpp"

namespace ovren::test {

// The dialektos "t":
//   ~  box    para, optional lemma        >  block  para
//   +  plus   verse (stichos)             /  em     endo
//   ?: who    monosim (English "person")  ?. where  monosim (English "place", Russian "person")
inline const std::map<std::string, std::string>& exo_test_texts() {
    static const std::map<std::string, std::string> texts{
        {"t.dia",
         "@@@!ovren\n\n"
         "@=== box\n@~ [lemma]\ngrammata\n~@\n===@\n\n"
         "@=== block\n@>\ngrammata\n>@\n===@\n\n"
         "@=== plus\n@+\nstichos\n+@\n===@\n\n"
         "@=== em\n@/ grammata /@\n===@\n\n"
         "@=== who\n@?:(who)\n===@\n\n"
         "@=== where\n@?.(where)\n===@\n"},
        {"t.en.glossa", "@@@!ovren-glossa\n@=t=>en\n@?: person\n@?. place\n"},
        {"t.ru.glossa", "@@@!ovren-glossa\n@=t=>ru\n@?. person\n"},
    };
    return texts;
}

inline const Dialektos& exo_test_dialektos() {
    static const Dialektos d = [] {
        MemorySource source(exo_test_texts());
        LoadingStack stack;
        auto r = resolve_dialektos(source, "t", stack);
        if (!r.ok()) ADD_FAILURE() << r.error().display();
        return r.ok() ? std::move(r).value() : Dialektos{};
    }();
    return d;
}

inline const Dialektos& builtin_dialektos(const std::string& name) {
    static std::map<std::string, Dialektos> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    MemorySource empty;
    LoadingStack stack;
    auto r = resolve_dialektos(empty, name, stack);
    if (!r.ok()) ADD_FAILURE() << r.error().display();
    return cache[name] = r.ok() ? std::move(r).value() : Dialektos{};
}

// A directory that holds nothing, so documents resolve their dialektos in the built-in
// library.
inline const std::string kNowhere = "/nonexistent-ovren-exo-test";

// Parses a document of the built-in dialektos `dialektos`: the body follows the declaration.
inline Document parse_builtin_doc(const std::string& dialektos, const std::string& body) {
    auto r = parse_document("@@@!" + dialektos + "\n\n" + body, kNowhere + "/doc.ovk");
    if (!r.ok()) {
        ADD_FAILURE() << r.error().display();
        return Document{};
    }
    return std::move(r).value();
}

// Reads rules for (dialektos, "t") against the built-in dialektos; the header and the
// declaration are added.
inline Exomorphosis builtin_rules(const std::string& dialektos, const std::string& rules) {
    auto r = parse_exomorphosis("@@@!ovren-exo\n@=" + dialektos + "=>t\n" + rules, "t.exo",
                                dialektos, "t", builtin_dialektos(dialektos));
    if (!r.ok()) {
        ADD_FAILURE() << r.error().display();
        return Exomorphosis{};
    }
    return std::move(r).value();
}

}  // namespace ovren::test
