// The canonical .lektos writer: byte-exact output, sim and vocabulary order, the spelling of
// every form, and descriptions that must read back as written.
#include <gtest/gtest.h>

#include <fstream>

#include "dialektos/dialektos.hpp"
#include "parser_test_util.hpp"

namespace ovren {
namespace {

// Builds Dialektos values in memory, passes them to write_lektos and compares the resulting text
// with exact strings. Small builders make single SimDefs, with_sims keys them by symbol, and
// sim_body strips the wrapping so that a case need only spell its own lines. The worked example
// exists both as a value and as a data file, which also serves as the expected text when a
// shuffled .dia definition is parsed and written again. The last test goes the other way, parsing
// written text and comparing the value with the one it came from.
SimDef endo(std::string name, std::string symbol, bool mirrored = true) {
    return test::endo_sim(std::move(name), std::move(symbol), mirrored);
}

SimDef para(std::string name, std::string symbol, simform::Para form = {}, bool mirrored = true) {
    SimDef s;
    s.name = std::move(name);
    s.symbol = std::move(symbol);
    s.form = form;
    s.mirrored = mirrored;
    return s;
}

SimDef monosim(std::string name, std::string symbol, std::string param) {
    SimDef s;
    s.name = std::move(name);
    s.symbol = std::move(symbol);
    s.form = simform::Monosim{std::move(param)};
    return s;
}

// Symbols within one call must differ: emplace keeps the first sim under a key and drops a later
// one.
Dialektos with_sims(std::vector<SimDef> sims) {
    Dialektos d;
    d.name = "x";
    for (SimDef& s : sims) {
        // The key is copied out first because the next line moves the whole sim, its symbol
        // included.
        std::string key = s.symbol;
        d.sims.emplace(std::move(key), std::move(s));
    }
    return d;
}

// The body of the single sim block of a one-sim dialektos, without the header lines.
std::string sim_body(SimDef sim) {
    // Copied before the sim is moved away, since the expected head needs the name afterwards.
    std::string name = sim.name;
    std::string text = write_lektos(with_sims({std::move(sim)}));
    std::string head = "@@@!ovren\n\n@=== " + name + "\n";
    // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function that
    // returns a value.
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - 5), "===@\n");
    // The 5 is the length of "===@\n", so what remains is the form line or lines and any body
    // lines, each with its line feed.
    return text.substr(head.size(), text.size() - head.size() - 5);
}

// Binary mode keeps line ends as stored, which byte-exact comparisons depend on.
std::string read_data(const std::string& name) {
    std::ifstream in(std::string(OVREN_TEST_DATA) + "/lektos/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The worked example: five sims and one vocabulary.
const std::string kWorkedExample = read_data("lexicon.lektos");

Dialektos worked_example() {
    SimDef emphasis = endo("emphasis", "/");
    emphasis.short_description = "emphasis (italic)";

    simform::Para entry_form;
    entry_form.taxis = Presence::Optional;
    entry_form.lemma = Presence::Required;
    entry_form.autonym = true;
    SimDef entry = para("entry", "!", entry_form);
    entry.genos_vocabulary = "registers";
    entry.short_description = "dictionary entry";

    SimDef ref = monosim("ref", ">", "onym");
    ref.short_description = "cross-reference";

    SimDef sense = para("sense", ";");
    sense.short_description = "a sense of an entry";
    // The parent is given by symbol: "!" is the entry sim above.
    sense.parent = "!";

    simform::Para verse_form;
    verse_form.lemma = Presence::Optional;
    verse_form.stichos = true;
    verse_form.hypograph = Presence::Optional;
    SimDef verse = para("verse", "~", verse_form);
    verse.short_description = "verse block";
    verse.long_description = "Line breaks are significant.\nBlank lines separate strophes.";

    Dialektos d = with_sims({verse, ref, emphasis, sense, entry});
    d.name = "lexicon";
    d.vocabularies["registers"].terms["formal"] = {"high"};
    d.vocabularies["registers"].terms["colloquial"] = {"informal", "casual"};
    // Neither imports nor glossae reach the text.
    d.imports.push_back({"koine", importmode::All{}});
    d.glossae["en"] = {{"/", "italic"}};
    return d;
}

TEST(LektosWriter, WorkedExampleByteExact) {
    EXPECT_EQ(write_lektos(worked_example()), kWorkedExample);
}

TEST(LektosWriter, EmptyDialektosIsTheHeaderAlone) {
    // There is no trailing blank line, because the blank line belongs to the block that follows
    // it.
    EXPECT_EQ(write_lektos(Dialektos{}), "@@@!ovren\n");
}

TEST(LektosWriter, SimsSortedByNameThenSymbol) {
    // Map order is by symbol; the text is by name, then symbol, comparing bytes.
    Dialektos d = with_sims({endo("b", "*"), endo("a", "**"), endo("x", "+"), endo("x", "*+"),
                             endo("\xC3\xA9", "~"), endo("z", "#"), endo("ab", "^")});
    std::string text = write_lektos(d);
    std::vector<std::string> order;
    // The loop header has no step; setting pos to the line end moves the search on. With "@===
    // a\n@** grammata **@" at 0, nl is 6, the name is 6 - 0 - 5 = 1 byte, and the symbol runs from
    // 8, past the line feed and the "@", to the space at 10, giving "a **". This relies on endo
    // forms having a space after the symbol.
    for (std::size_t pos = 0; (pos = text.find("@=== ", pos)) != std::string::npos;) {
        std::size_t nl = text.find('\n', pos);
        order.push_back(text.substr(pos + 5, nl - pos - 5) + " " +
                        text.substr(nl + 2, text.find(' ', nl) - nl - 2));
        pos = nl;
    }
    // "x *+" precedes "x +" because "*" is 0x2A and "+" is 0x2B; the accented name comes last
    // because its first byte, 0xC3, is above "z" at 0x7A.
    EXPECT_EQ(order, (std::vector<std::string>{"a **", "ab ^", "b *", "x *+", "x +", "z #",
                                               "\xC3\xA9 ~"}));
}

TEST(LektosWriter, FormSpellings) {
    auto taxis_lemma = [](Presence taxis, Presence lemma) {
        simform::Para f;
        f.taxis = taxis;
        f.lemma = lemma;
        return f;
    };
    simform::Para header_row;
    header_row.header = true;
    header_row.cells = true;
    simform::Para table;
    table.rows = true;
    table.hypograph = Presence::Required;

    // Required parts are written bare, Optional ones in square brackets, and Forbidden ones not at
    // all; the three bound sims cover these for taxis and lemma.
    SimDef bound_required = para("t", ".", taxis_lemma(Presence::Required, Presence::Required));
    bound_required.lemma_vocabulary = "terms";
    SimDef bound_optional = para("t", ":", taxis_lemma(Presence::Forbidden, Presence::Optional));
    bound_optional.lemma_vocabulary = "campi";
    // A lemma vocabulary on a forbidden lemma has no place on the form line.
    SimDef bound_forbidden = para("t", "-", taxis_lemma(Presence::Optional, Presence::Forbidden));
    bound_forbidden.lemma_vocabulary = "ignored";

    struct Case {
        SimDef sim;
        std::string body;
    };
    // The closing delimiter reverses the symbol in both modes, and mirroring also flips its
    // brackets: "<[" closes as "]>" when mirrored and as "[<" when not. Symbols without brackets,
    // such as "+=", simply reverse to "=+".
    const Case cases[] = {
        {endo("t", "*/"), "@*/ grammata /*@\n"},
        {endo("t", "<["), "@<[ grammata ]>@\n"},
        {endo("t", "<[", false), "@<[ grammata [<@\n"},
        {para("t", "("), "@(\ngrammata\n)@\n"},
        {para("t", "(", {}, false), "@(\ngrammata\n(@\n"},
        {para("t", "<", {}, false), "@<\ngrammata\n<@\n"},
        {monosim("t", ">[", "key"), "@>[(key)\n"},
        {bound_required, "@.(taxis) lemma=terms\ngrammata\n.@\n"},
        {bound_optional, "@: [lemma=campi]\ngrammata\n:@\n"},
        {bound_forbidden, "@-[(taxis)]\ngrammata\n-@\n"},
        {para("t", "+=", header_row), "@+=\nheader\ncells\n=+@\n"},
        {para("t", "+", table), "@+\nrows\n+@ hypograph\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(sim_body(c.sim), c.body) << c.body;
}

TEST(LektosWriter, BodyLinesInFixedOrder) {
    // Fields are set in a different order from the expected lines, so the order must come from the
    // writer. The empty parent and long description still produce lines, which keeps a field set
    // to empty distinct from one left unset.
    SimDef s = monosim("t", ">", "onym");
    s.parent = "";
    s.long_description = "";
    s.short_description = "short";
    s.genos_vocabulary = "v";
    EXPECT_EQ(sim_body(s), "@>(onym)\n@% v\n@\"short\"@\n@\"\"\n\n\"\"@\n@^()\n");
}

TEST(LektosWriter, ShortDescriptionThatWouldOpenALongOneGetsASpace) {
    // A short description opens with @\" and a long one with @\"\", so text that is empty or
    // begins with a quote would be taken for the long form. A quote further in, as in the last
    // case, needs no space.
    const std::pair<const char*, const char*> cases[] = {
        {"", "@\" \"@\n"},
        {"\"quoted\"", "@\" \"quoted\"\"@\n"},
        {"\"", "@\" \"\"@\n"},
        {"a \"b\"", "@\"a \"b\"\"@\n"},
    };
    for (const auto& [text, line] : cases) {
        SimDef s = endo("t", "/");
        s.short_description = text;
        EXPECT_EQ(sim_body(s), std::string("@/ grammata /@\n") + line) << text;
    }
}

TEST(LektosWriter, Vocabularies) {
    Dialektos d;
    // Indexing alone creates the entry, giving a vocabulary without terms; the next line does the
    // same for a term without values, written as "solo:" with no space after the colon.
    d.vocabularies["empty"];
    d.vocabularies["b"].terms["solo"];
    d.vocabularies["b"].terms["Z"] = {"z2", "z1"};
    d.vocabularies["a"].terms["t"] = {"\xCE\xB1", "b"};
    EXPECT_EQ(write_lektos(d),
              "@@@!ovren\n"
              "\n@==% a\nt: b \xCE\xB1\n%==@\n"
              "\n@==% b\nZ: z1 z2\nsolo:\n%==@\n"
              "\n@==% empty\n%==@\n");
}

// The .dia forms of the worked example: as written, with the other sigil, with CRLF ends.
// A version on the declaration line follows an "@" whatever the sigil.
std::string variant(std::string_view text, bool backslash, bool crlf) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (backslash && c == '@' && !text.substr(0, i).ends_with("!ovren")) c = '\\';
        // Expects input with bare line feeds, as a carriage return is added before each one.
        if (crlf && c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(LektosWriter, ShuffledDefinitionComesOutCanonical) {
    const std::string base = read_data("base.dia");
    const std::string lexicon = read_data("lexicon.dia");
    for (bool backslash : {false, true})
        for (bool crlf : {false, true}) {
            // The imported base is served from memory in the same spelling as the lexicon, so each
            // of the four rounds parses both texts with one sigil and one line ending.
            MemorySource source({{"base.dia", variant(base, backslash, crlf)}});
            LoadingStack stack{"lexicon"};
            auto d = parse_definition(variant(lexicon, backslash, crlf), "lexicon.dia",
                                      "lexicon", source, stack);
            // Fatal, because the lines below reach into the parsed value.
            ASSERT_TRUE(d.ok()) << d.error().display();
            ASSERT_EQ(d->imports.size(), 1u);
            EXPECT_EQ(write_lektos(*d), kWorkedExample) << backslash << crlf;
        }
}

TEST(LektosWriter, WrittenValuesReadBack) {
    SimDef quoted = endo("quoted", "\"/");
    // Starts with a quote, so the writer adds a space that the parser has to take off again for
    // the values to match.
    quoted.short_description = "\"as said\"";
    SimDef empty = monosim("empty", "!", "n");
    empty.short_description = "";
    empty.long_description = "";
    empty.parent = "";
    SimDef tricky = para("tricky", "<[", {}, false);
    // Holds the closing marker of a short description in mid-text, where it must not end the
    // description.
    tricky.short_description = "a\"@b";
    // Has lines that look like the long description's own delimiter and the end of a sim block,
    // besides a blank line and leading spaces that must survive.
    tricky.long_description = "first\n\n@\"\"\n===@\n  indented last";
    tricky.parent = "( x )";
    Dialektos d = worked_example();
    for (SimDef s : {quoted, empty, tricky}) d.sims.emplace(s.symbol, s);
    d.vocabularies["empty"];
    // The writer leaves out imports and glossae, so they are cleared here or the whole-value
    // comparison below would fail.
    d.imports.clear();
    d.glossae.clear();

    std::string text = write_lektos(d);
    MemorySource none;
    LoadingStack stack{"lexicon"};
    // The written header carries no dialektos name, so the name has to come from the "lexicon"
    // argument to equal d.name. With no imports in the text, an empty source is enough.
    auto back = parse_definition(text, "lexicon.lektos", "lexicon", none, stack);
    ASSERT_TRUE(back.ok()) << back.error().display() << "\n" << text;
    EXPECT_EQ(*back, d);
}

}  // namespace
}  // namespace ovren
