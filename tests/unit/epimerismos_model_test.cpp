// The corpus model: the document builder and the operations the readers share.
#include <gtest/gtest.h>

#include "endo/endo_test_util.hpp"
#include "epimerismos/epimerismos.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

// Head, relation and semantics stay unset. The token tests in this file need no more than these
// three fields.
Parsing parsing(std::optional<std::string> lemma, std::optional<std::string> pos = std::nullopt,
                std::optional<std::string> features = std::nullopt) {
    Parsing p;
    p.lemma = std::move(lemma);
    p.pos = std::move(pos);
    p.features = std::move(features);
    return p;
}

// The two trailing members are fixed, and the order of the values must match the declaration of
// AnnotatedToken.
AnnotatedToken token(std::string form, std::vector<Parsing> parsings = {},
                     std::optional<std::string> id = std::nullopt) {
    return AnnotatedToken{std::move(form), std::move(parsings), std::move(id), std::nullopt, 0};
}

CorpusSentence sentence(SentenceItems items, std::optional<std::string> id = std::nullopt) {
    return CorpusSentence{std::move(items), std::move(id)};
}

CorpusParagraph paragraph(ParagraphElements elements) { return CorpusParagraph{std::move(elements)}; }

// The canonical text of the built document's blocks.
std::string built(const AnnotatedCorpus& corpus) {
    // Renders the blocks alone, so the dialect and version do not appear in the text and have to
    // be checked on the document itself.
    return blocks_to_text(build_annotated_document(corpus).blocks);
}

TEST(EpimerismosModel, UsableParameter) {
    struct Case {
        std::string_view text;
        bool usable;
    };
    const Case cases[] = {
        {"s-12", true},  {"12", true},      {"f(a)b", true},  {"((x))", true}, {"a]", true},
        {"", false},     {"a b", false},    {"a\u00a0b", false}, {")(", false}, {"(a", false},
        {"a)", false},   {"x\ty", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_usable_parameter(c.text), c.usable) << c.text;
        // Annotation values may also hold plain spaces.
        EXPECT_EQ(is_writable_value(c.text), c.usable || c.text == "a b") << c.text;
    }
}

// An empty corpus gives no blocks at all, not blank title or author paragraphs. When the title is
// set, its outer spaces and its double inner space are kept as they are.
TEST(EpimerismosModel, EmptyCorpusAndFrontMatter) {
    Document empty = build_annotated_document({});
    EXPECT_EQ(empty.dialektos, "zaduvovodi");
    EXPECT_TRUE(empty.blocks.empty());
    EXPECT_FALSE(empty.version);

    AnnotatedCorpus corpus;
    corpus.title = " War  and Peace ";
    corpus.author = "Tolstoy";
    Document doc = build_annotated_document(corpus);
    // The size is asserted, not just expected, because the lines below index into the blocks.
    ASSERT_EQ(doc.blocks.size(), 2u);
    const auto& title = doc.blocks[0].as<blocks::Paragraph>()->inlines;
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].as<inlines::EndoSimmere>()->symbol, "=");
    EXPECT_EQ(title[0].as<inlines::EndoSimmere>()->content[0].as<inlines::Text>()->text, " War  and Peace ");
    EXPECT_EQ(doc.blocks[1].as<blocks::Paragraph>()->inlines[0].as<inlines::EndoSimmere>()->symbol, "=:");
}

TEST(EpimerismosModel, TokenAnnotations) {
    // Builds a document around a single token, so the searches below can match nothing but that
    // token's own markup.
    auto one = [](AnnotatedToken t) {
        AnnotatedCorpus corpus;
        corpus.sections.push_back(paragraph({sentence({std::move(t)})}));
        return built(corpus);
    };
    // The pack's own example token.
    EXPECT_NE(one(token("Школа", {parsing("школа", "S", "f,inan=sg,nom")}))
                  .find("@@.@!=(школа)@!/(S)@!%(f,inan=sg,nom)Школа.@@"),
              std::string::npos);
    // A value with plain spaces is written with them escaped; one that cannot be written
    // (unbalanced parentheses, other white space) drops only its own monosim.
    std::string spaced = one(token("Школа", {parsing("школа", "S", "f inan")}));
    // The canonical text escapes the space with a backslash, which keeps "f inan" together as one
    // value.
    EXPECT_NE(spaced.find("@@.@!=(школа)@!/(S)@!%(f\\ inan)Школа.@@"), std::string::npos) << spaced;
    // One value has an unclosed parenthesis, the other a no-break space. In both cases the lemma
    // and part of speech must survive without the features.
    for (std::string_view bad : {"f(", "f\u00a0inan"}) {
        std::string dropped = one(token("Школа", {parsing("школа", "S", std::string(bad))}));
        EXPECT_NE(dropped.find("@@.@!=(школа)@!/(S)Школа.@@"), std::string::npos) << dropped;
    }
    // Every parsing of an ambiguous token opens with its lexema.
    std::string ambiguous = one(token("стали", {parsing("сталь", "S"), parsing("стать", "V")}));
    // The lexema marks where a new parsing starts. Without it in front of the second one, a reader
    // could not tell that V belongs to стать and not to сталь.
    EXPECT_NE(ambiguous.find("@!=(сталь)@!/(S)@!=(стать)@!/(V)стали"), std::string::npos) << ambiguous;
}

TEST(EpimerismosModel, BareTokensAndIds) {
    Document doc = [] {
        AnnotatedCorpus corpus;
        // A lemma with a tab cannot be written, so a token that has just this parsing ends up with
        // no annotation at all.
        Parsing unusable = parsing("a\tb");
        // An id that is no onym would make a deltos that does not read back: the token is
        // built as one without id.
        corpus.sections.push_back(paragraph({sentence({token("plain", {unusable}), token("named", {unusable}, "t1-2"),
                                                       token("odd", {}, "not an onym!")})}));
        return build_annotated_document(corpus);
    }();
    const auto& content = doc.blocks[0].as<blocks::Paragraph>()->inlines[0].as<inlines::Diaphane>()->content;
    // The four items are the sentence number and the three tokens. A token left with neither
    // annotation nor id is reduced to plain text, as "plain" and "odd" show, while "named" keeps
    // its wrapper because the wrapper carries the id.
    ASSERT_EQ(content.size(), 4u);
    EXPECT_EQ(content[3].as<inlines::Text>()->text, "odd");
    // The sentence was given no id, yet it opens with a number mark, and the tokens start after
    // it.
    EXPECT_EQ(content[0].as<inlines::Monosim>()->symbol, "!.");
    EXPECT_EQ(content[1].as<inlines::Text>()->text, "plain");
    const auto* named = content[2].as<inlines::Diaphane>();
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->episim.onym, "t1-2");
    ASSERT_EQ(named->content.size(), 1u);
    EXPECT_EQ(named->content[0].as<inlines::Text>()->text, "named");
}

// A fallback number is the sentence's position in the whole corpus, not a count of the sentences
// lacking an id. The second sentence gets 2 although the first has its own id, and counting runs
// on into the next paragraph. Ids that cannot serve as a parameter, such as "a b" and "x)", are
// replaced by 3 and 5; "f(1)" balances and stays.
TEST(EpimerismosModel, SentenceNumbersCountEverySentence) {
    AnnotatedCorpus corpus;
    corpus.sections.push_back(paragraph({sentence({}, "s-9"), sentence({}), sentence({}, "a b")}));
    corpus.sections.push_back(paragraph({sentence({}, ""), sentence({}, "x)"), sentence({}, "f(1)")}));
    std::string text = built(corpus);
    for (std::string_view expected : {"@!.(s-9)", "@!.(2)", "@!.(3)", "@!.(4)", "@!.(5)", "@!.(f(1))"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST(EpimerismosModel, SectionsNestByLevel) {
    auto heading = [](std::string text, std::uint64_t level) { return CorpusHeading{std::move(text), level}; };
    AnnotatedCorpus corpus;
    // The levels rise, fall back and skip: 1, 2, 0, 4, 7. The paragraphs show where text lands
    // before the first heading and after one.
    corpus.sections = {paragraph({CorpusText{"front"}}), heading("A", 1), heading("A.1", 2),
                       heading("B", 0), paragraph({CorpusText{"in B"}}), heading("C", 4),
                       heading("D", 7)};
    Document doc = build_annotated_document(corpus);
    // The top level holds the front paragraph, A and B. A.1 is inside A, while C and D are inside
    // B.
    ASSERT_EQ(doc.blocks.size(), 3u);
    EXPECT_EQ(doc.blocks[0].as<blocks::Paragraph>()->inlines[0].as<inlines::Text>()->text, "front");
    const auto* a = doc.blocks[1].as<blocks::ParaSimmere>();
    ASSERT_EQ(a->symbol, "#");
    EXPECT_TRUE(a->mirrored);
    EXPECT_EQ(a->lemma[0].as<inlines::Text>()->text, "A");
    ASSERT_EQ(a->grammata.size(), 1u);
    EXPECT_EQ(a->grammata[0].as<blocks::ParaSimmere>()->symbol, "##");
    // Level 0 reads as 1 and closes A; C (level 4) nests directly in B, D (level 7) in C.
    const auto* b = doc.blocks[2].as<blocks::ParaSimmere>();
    EXPECT_EQ(b->symbol, "#");
    ASSERT_EQ(b->grammata.size(), 2u);
    // A paragraph belongs to the heading still open at that point, so it comes before C among the
    // children of B.
    EXPECT_EQ(b->grammata[0].kind(), BlockKind::Paragraph);
    const auto* c = b->grammata[1].as<blocks::ParaSimmere>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->symbol, "####");
    ASSERT_EQ(c->grammata.size(), 1u);
    // The symbol stops at four signs: level 7 is written like level 4. Nesting still follows the
    // real levels, which puts D inside C and not beside it.
    EXPECT_EQ(c->grammata[0].as<blocks::ParaSimmere>()->symbol, "####");
    EXPECT_EQ(c->grammata[0].as<blocks::ParaSimmere>()->lemma[0].as<inlines::Text>()->text, "D");
}

TEST(EpimerismosModel, AlignSentenceText) {
    // Brackets mark text runs and tokens are printed bare, so the result shows which characters a
    // token took and which stayed as text.
    auto spelled = [](const SentenceItems& items) {
        std::string out;
        for (const SentenceItem& item : items) {
            if (const auto* run = std::get_if<CorpusText>(&item)) out += "[" + run->text + "]";
            if (const auto* t = std::get_if<AnnotatedToken>(&item)) out += t->form;
        }
        return out;
    };
    // Forms are searched from the end of the previous match: "Hello" at 0, "," at 5, "world" at 7
    // and "!" at 12. Just the space at 6 is left over as text.
    EXPECT_EQ(spelled(align_sentence_text("Hello, world!", {token("Hello"), token(","), token("world"), token("!")})),
              "Hello,[ ]world!");
    // A form that is not there is placed at the cursor; the text after it stays whole.
    EXPECT_EQ(spelled(align_sentence_text(" a b", {token("a"), token("zz"), token("b")})), "[ ]azz[ ]b");
    // The search does not go back over matched text. The first token uses up the only "a", so the
    // second is placed at the end.
    EXPECT_EQ(spelled(align_sentence_text("a", {token("a"), token("a")})), "aa");
    EXPECT_EQ(spelled(align_sentence_text("", {token("x"), token("y")})), "xy");
    EXPECT_EQ(spelled(align_sentence_text("just text", {})), "[just text]");
}

// Text is appended to the last item when that is a text run, which is how "a" and "b" become "ab".
// A token in between breaks the run, and empty text adds no item.
TEST(EpimerismosModel, PushSentenceText) {
    SentenceItems items;
    push_sentence_text(items, "");
    EXPECT_TRUE(items.empty());
    push_sentence_text(items, "a");
    push_sentence_text(items, "b");
    items.push_back(token("t"));
    push_sentence_text(items, "c");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(std::get<CorpusText>(items[0]).text, "ab");
    EXPECT_EQ(std::get<CorpusText>(items[2]).text, "c");
}

TEST(EpimerismosModel, CollectElementText) {
    Result<XmlTokens> tokens = tokenize_xml("<t>a <b>b &amp; <t>c</t></b> d</t><x>after</x>");
    ASSERT_TRUE(tokens.ok());
    // Index 1 is the position just after the opening tag. The inner t has the same name, so the
    // collector has to count depth: stopping at the first closing tag would lose " d".
    ElementText whole = collect_element_text(tokens.value(), 1, "t");
    EXPECT_EQ(whole.text, "a b & c d");
    ASSERT_LT(whole.next, tokens.value().size());
    // The returned position lies just past the matching closing tag, so a reader can go on from
    // there without skipping the next element.
    EXPECT_TRUE(tokens.value()[whole.next].is_open("x"));

    // The self-closing t must not count as an end tag, or the "y" would be lost. As the element is
    // never closed, collecting runs to the end and reports the token count as the next position.
    Result<XmlTokens> open = tokenize_xml("<t>x<t/>y");
    ASSERT_TRUE(open.ok());
    ElementText unterminated = collect_element_text(open.value(), 1, "t");
    EXPECT_EQ(unterminated.text, "xy");
    EXPECT_EQ(unterminated.next, open.value().size());
}

}  // namespace
}  // namespace ovren
