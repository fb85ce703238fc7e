// The plerographic writer: names from the dialektos and its glossae, the checks that a
// name reads back as its sim, and englossis blocks named through their own dialektos.
#include <gtest/gtest.h>

#include "writer/writer.hpp"
#include "writer_tree_builders.hpp"

namespace ovren {
namespace {

using namespace treebuild;

SimDef sim(std::string name, std::string symbol, SimForm form) {
    SimDef d;
    d.name = std::move(name);
    d.symbol = std::move(symbol);
    d.form = std::move(form);
    return d;
}

// Files each sim under its own symbol, which is the key the documents in these tests use. Glossae
// are keyed by language, and each one maps a symbol to its name in that language.
Dialektos make_dialektos(std::string name, std::vector<SimDef> sims,
                         std::map<std::string, Glossa> glossae = {}) {
    Dialektos d;
    d.name = std::move(name);
    for (SimDef& s : sims) {
        // The key is copied out first, so it does not depend on `s` once `s` is moved into the
        // map.
        std::string symbol = s.symbol;
        d.sims.emplace(symbol, std::move(s));
    }
    d.glossae = std::move(glossae);
    return d;
}

// Differs from the plain `simform::Para{}` of `section` only in the `stichos` flag.
simform::Para verse_form() {
    simform::Para p;
    p.stichos = true;
    return p;
}

// The glossae leave gaps on purpose of use: `en` names only `#` and `*`, `ru` only `#`. A symbol
// without an entry shows the fallback to the sim's own name.
Dialektos demo() {
    return make_dialektos("demo",
                          {sim("section", "#", simform::Para{}), sim("strong", "*", simform::Endo{}),
                           sim("ref", ">", simform::Monosim{"onym"}), sim("verse", "~", verse_form())},
                          {{"en", {{"#", "section"}, {"*", "bold"}}}, {"ru", {{"#", "razdel"}}}});
}

// Holds no lookup, so it suits only documents without a `Glossis` block; the tests that have one
// pass their own resolver.
const EnglossisResolver kNoEnglossis;

// Folds both outcomes into one string, so a test can compare a text or a failure with the same
// `EXPECT_EQ`, and an unexpected failure prints its message.
std::string plero(const Document& doc, const Dialektos& d, std::optional<std::string> lang = {},
                  const EnglossisResolver& resolve = kNoEnglossis) {
    Result<std::string> r = write_plerographic(doc, d, lang, resolve);
    return r.ok() ? r.value() : "error: " + r.error().display();
}

// Puts sims where they must be named (body, title, deixis, verse) beside places where symbols must
// stay as they are: the verbatim text and the bodies of both axiomata.
Document sample() {
    return Doc("demo",
               {Sim("#",
                    {Para({T("see "), Deix("#", "s1"), T(" and "), Mono(">", "s1", Genos("g")),
                           T(" "), Endo("*", {T("b")}), T(" "), Anchor("a"), Mile("v", "1"),
                           Verb("@*x*@")}),
                     Verse("~", {{{T("l1")}}}), Verse(std::nullopt, {{{Endo("*", {T("x")})}}})},
                    Taxis::of(1), {Endo("*", {T("Intro")})}, {}, Sfx("s1")),
                Media("a.png"),
                ParaAx("ax", {Sim("#", {Para({Endo("*", {T("kept")})})})}),
                Para({EndoAx("e", {Endo("*", {T("kept")})}), T(" "), AxRef("e")})},
               "1");
}

TEST(PleroWriter, OwnNamesWithoutLanguage) {
    // The `kept` parts still read `@*kept*@` and the section in the axioma still opens with `@#`,
    // while `*` elsewhere becomes `{strong}`. The verse without a sim keeps the `@@@=` frame, yet
    // the inline inside it is named.
    EXPECT_EQ(plero(sample(), demo()),
              "@@@!demo@1\n\n"
              "@{section}(1) @{strong}Intro{strong}@\n"
              "see @{section}(s1) and @{ref}(s1).g @{strong}b{strong}@ @(a)@(\"v:1\")@@\"@*x*@\"@@\n\n"
              "@{verse}\nl1\n{verse}@\n\n"
              "@@@=\n@{strong}x{strong}@\n=@@@\n"
              "{section}@(s1)\n"
              "@@@@(a.png)\n"
              "@@@:\n@#\n@*kept*@\n#@\n:@@@(ax)\n\n"
              "@@:@*kept*@:@@(e) @@(:e:)\n");
}

TEST(PleroWriter, GlossaNamesWhereGiven) {
    Document doc = Doc("demo", {Sim("#", {Para({Endo("*", {T("b")}), Mono(">", "x")})})});
    EXPECT_EQ(plero(doc, demo(), "en"),
              "@@@!demo\n\n@{section}\n@{bold}b{bold}@@{ref}(x)\n{section}@\n");
    // `ru` renames `#` to `razdel` but has no entry for `*`, so that sim is written `strong`, its
    // own name.
    EXPECT_EQ(plero(doc, demo(), "ru"),
              "@@@!demo\n\n@{razdel}\n@{strong}b{strong}@@{ref}(x)\n{razdel}@\n");
}

TEST(PleroWriter, Failures) {
    // A language without a glossa fails before anything else, even with no sims used.
    EXPECT_EQ(plero(Doc("demo", {}), demo(), "de"),
              "error: cannot resolve dialektos `demo.de.glossa`: no local .lektos/.dia file");
    // The message quotes the symbol, since an undefined sim has no name to show.
    EXPECT_EQ(plero(Doc("demo", {Para({Endo("%", {T("x")})})}), demo()),
              "error: undefined sim `%`");

    // The chosen name is another sim's own name.
    Dialektos clash = demo();
    // `{strong}` would now stand for both `#` and `*`, so the write is refused although the
    // document uses only `#`.
    clash.glossae["ru"]["#"] = "strong";
    EXPECT_EQ(plero(Doc("demo", {Sim("#", {})}), clash, "ru"),
              "error: sim name `strong` is not unambiguously addressable in `demo`");
    // A glossa that was not requested gives the name to another sim.
    Dialektos shared = demo();
    // The written declaration is `@@@!demo` whichever language was chosen, so the text does not
    // tell a reader which glossa its names came from. Names from other glossae therefore count as
    // clashes too.
    shared.glossae["ru"]["*"] = "section";
    EXPECT_EQ(plero(Doc("demo", {Sim("#", {})}), shared),
              "error: sim name `section` is not unambiguously addressable in `demo`");
    // Sims that only occur elsewhere are not looked at.
    EXPECT_EQ(plero(Doc("demo", {Para({Endo("*", {T("x")})})}), shared),
              "@@@!demo\n\n@{strong}x{strong}@\n");
}

TEST(PleroWriter, EnglossisUsesItsOwnDialektos) {
    Dialektos outer = demo();
    // Both dialektoi define "*"; inside the englossis it is the inner one's sim.
    Dialektos inner = make_dialektos("bib", {sim("field", "&", simform::Endo{}),
                                             sim("title", "*", simform::Endo{})},
                                     {{"en", {{"&", "entry-field"}}}});
    // Shares `&` with `bib` under another name, so the nested block shows that the innermost
    // dialektos decides: `amp`, not `field`. It has no glossae, which the `en` case below relies
    // on.
    Dialektos plain = make_dialektos("plain", {sim("amp", "&", simform::Endo{})});
    int resolutions = 0;
    EnglossisResolver resolve = [&](const std::string& name) -> Result<Dialektos> {
        // Counts before the name is matched, so failed lookups count as well.
        ++resolutions;
        if (name == "bib") return inner;
        if (name == "plain") return plain;
        return Error(ErrorKind::UnresolvedDialektos, name);
    };
    // Three englossis blocks name two dialektoi: `bib` twice, the second time around `plain`.
    Document doc = Doc("demo", {Para({Endo("*", {T("a")})}),
                                Glossis("bib", {Para({Endo("&", {T("f")}), Endo("*", {T("t")})})}),
                                Glossis("bib", {Glossis("plain", {Para({Endo("&", {T("p")})})})})});
    EXPECT_EQ(plero(doc, outer, std::nullopt, resolve),
              "@@@!demo\n\n@{strong}a{strong}@\n\n"
              "@@@!(bib)\n@{field}f{field}@@{title}t{title}@\n!@@@\n\n"
              "@@@!(bib)\n@@@!(plain)\n@{amp}p{amp}@\n!@@@\n!@@@\n");
    // Checked before the writes below, which use the same resolver and so the same counter.
    EXPECT_EQ(resolutions, 2);  // each dialektos resolved once

    // The requested language applies where the englossis dialektos has that glossa;
    // otherwise its sims keep their own names.
    EXPECT_EQ(plero(doc, outer, "en", resolve),
              "@@@!demo\n\n@{bold}a{bold}@\n\n"
              "@@@!(bib)\n@{entry-field}f{entry-field}@@{title}t{title}@\n!@@@\n\n"
              "@@@!(bib)\n@@@!(plain)\n@{amp}p{amp}@\n!@@@\n!@@@\n");

    // The block is empty, so no sim needs a name, yet its dialektos must still resolve.
    EXPECT_EQ(plero(Doc("demo", {Glossis("gone", {})}), outer, std::nullopt, resolve),
              "error: cannot resolve dialektos `gone`: no local .lektos/.dia file");
}

}  // namespace
}  // namespace ovren
