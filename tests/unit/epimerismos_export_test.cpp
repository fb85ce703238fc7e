// Corpus export: the walk from a document back into the corpus model, and the four writers.
#include <gtest/gtest.h>

#include "epimerismos/epimerismos.hpp"
#include "parser/parser.hpp"

namespace ovren {
namespace {

// A compact rendering of a corpus: one line per section.
//   H<level> text | P followed by its elements: "text run", S(id){items}
//   items: "text run", <scheme:value>, [form|lemma,pos,features,semantics,head,relation;...]#id
std::string describe(const AnnotatedCorpus& corpus) {
    // An absent value prints as "-", so an optional holding an empty string (nothing between the
    // commas) stays distinct from one that was never set.
    auto opt = [](const std::optional<std::string>& v) { return v ? *v : std::string("-"); };
    std::string out;
    if (corpus.title) out += "title: " + *corpus.title + "\n";
    if (corpus.author) out += "author: " + *corpus.author + "\n";
    for (const CorpusSection& section : corpus.sections) {
        // A section holds either a heading or a paragraph. The heading branch must continue,
        // because std::get below throws when the section holds another alternative.
        if (const auto* h = std::get_if<CorpusHeading>(&section)) {
            out += "H" + std::to_string(h->level) + " " + h->text + "\n";
            continue;
        }
        out += "P";
        for (const ParagraphElement& element : std::get<CorpusParagraph>(section).elements) {
            if (const auto* run = std::get_if<CorpusText>(&element)) {
                out += " \"" + run->text + "\"";
                continue;
            }
            // Text was handled above, so a sentence is what remains. If the variant gained another
            // alternative, std::get would throw here instead of printing something misleading.
            const auto& s = std::get<CorpusSentence>(element);
            out += " S(" + opt(s.id) + "){";
            for (const SentenceItem& item : s.items) {
                if (const auto* run = std::get_if<CorpusText>(&item)) {
                    out += "\"" + run->text + "\"";
                } else if (const auto* m = std::get_if<CorpusMilestone>(&item)) {
                    out += "<" + m->scheme + ":" + m->value + ">";
                } else {
                    const auto& t = std::get<AnnotatedToken>(item);
                    out += "[" + t.form;
                    // The index picks the separator: "|" before the first parsing and ";" before
                    // later ones. A token without parsings therefore prints as [form] with no bar.
                    for (std::size_t i = 0; i < t.parsings.size(); ++i) {
                        const Parsing& p = t.parsings[i];
                        // The six fields keep fixed places even when unset, so a parsing with just
                        // the lemma l prints as l,-,-,-,-,- and a value that lands in the wrong
                        // field shows up.
                        out += (i ? ";" : "|") + opt(p.lemma) + "," + opt(p.pos) + "," + opt(p.features) + "," +
                               opt(p.semantics) + "," + opt(p.head) + "," + opt(p.relation);
                    }
                    out += "]";
                    if (t.id) out += "#" + *t.id;
                }
            }
            out += "}";
        }
        out += "\n";
    }
    return out;
}

// Puts the dialect line in front of the body, parses it and walks the blocks from level 0, at
// which an outermost # heading comes out as H1. It returns a string, so it uses EXPECT and an
// explicit return: the ASSERT macros compile only in functions returning void.
std::string walked(std::string_view body) {
    Result<Document> doc = parse_document("@@@!zaduvovodi\n\n" + std::string(body), "walk.ovd");
    // The conditional keeps error() from being called on a successful result.
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().display());
    if (!doc.ok()) return {};
    AnnotatedCorpus corpus;
    collect_corpus_sections(doc.value().blocks, 0, corpus);
    return describe(corpus);
}

// The second author falls back to an ordinary paragraph, "Again". The title with an anchor does
// too: the anchor disappears, but the space before it stays, giving "Title ". The subtitle leaves
// no line at all. Three sits inside a plain block wrapper within Two and is still H3, not H4.
TEST(EpimerismosWalk, FrontMatterAndHeadings) {
    // The first title and author fill the corpus; a second author, a title with an anchor
    // beside it, and the subtitle do not. Only the heading sims raise the level.
    EXPECT_EQ(walked("@=Title=@\n\n@=:Name:=@\n\n@=:Again:=@\n\n@=_Sub_=@\n\n@=Title=@ @(x)\n\n"
                     "@# One\nbody\n\n@## Two\n@@@.\n@### Three\ndeep\n###@\n.@@@\n##@\n#@\n"),
              "title: Title\nauthor: Name\n"
              "P \"Again\"\n"
              "P \"Title \"\n"
              "H1 One\nP \"body\"\nH2 Two\nH3 Three\nP \"deep\"\n");
}

// In the first token the second lexema opens the parsing b,Y. The second token has no lexema, so
// the repeated part of speech does the splitting: N, then V. The nested sentence loses its id
// "ignored", and its text joins the following space and verbatim text in one run, "inner verb".
TEST(EpimerismosWalk, SentencesAndTokens) {
    // Parsings split at each lexema and at a repeated field; a milestone inside a sentence
    // is kept; a nested sentence and verbatim text are plain text.
    EXPECT_EQ(walked("@@.@!.(s1)@@.@!=(a)@!/(X)@!=(b)@!/(Y)Form.@@(t1) @(\"v:a1\")@@.@!/(N)@!/(V)two.@@"
                     "@@.@!.(ignored)inner.@@ @@\"verb\"@@.@@\n"),
              "P S(s1){[Form|a,X,-,-,-,-;b,Y,-,-,-,-]#t1\" \"<v:a1>[two|-,N,-,-,-,-;-,V,-,-,-,-]\"inner verb\"}\n");
}

// With the milestone gone, the space before it and the text of the emphasis meet and merge into
// the single run " y". The sentence and token inside the emphasis leave neither the id 1 nor the
// lemma m.
TEST(EpimerismosWalk, WhatIsNotASentence) {
    // A token outside every sentence is a sentence of its own; a paragraph milestone is
    // dropped; a sentence wrapped in emphasis is plain text.
    EXPECT_EQ(walked("x @@.@!=(l)w.@@ @(\"v:a\")@/@@.@!.(1)@@.@!=(m)y.@@.@@/@\n"),
              "P \"x \" S(-){[w|l,-,-,-,-,-]} \" y\"\n");
}

// Neither emphasis nor a plain block wrapper leaves a trace: the emphasised text joins the run
// before it, and the wrapped paragraph becomes a section of its own.
TEST(EpimerismosWalk, PlainDocument) {
    EXPECT_EQ(walked("plain @*text*@\n\n@@@.\ninside\n.@@@\n"), "P \"plain text\"\nP \"inside\"\n");
}

// ---- writers ------------------------------------------------------------------------------

Parsing parsing(std::optional<std::string> lemma, std::optional<std::string> pos,
                std::optional<std::string> features = std::nullopt, std::optional<std::string> head = std::nullopt,
                std::optional<std::string> relation = std::nullopt) {
    // Semantics is not a parameter. A test that needs it sets the field on the returned value, as
    // sample_corpus does.
    Parsing p;
    p.lemma = std::move(lemma);
    p.pos = std::move(pos);
    p.features = std::move(features);
    p.head = std::move(head);
    p.relation = std::move(relation);
    return p;
}

// The token is built by position, so the arguments must follow the member order of AnnotatedToken.
// The last two members are fixed at unset and 0 for all tokens made here.
AnnotatedToken token(std::string form, std::vector<Parsing> parsings = {}, std::optional<std::string> id = {}) {
    return AnnotatedToken{std::move(form), std::move(parsings), std::move(id), std::nullopt, 0};
}

// Two sentences of a paragraph under a heading, the first without tokens; the second has a
// kephale, an ambiguous token, a milestone and markup characters.
AnnotatedCorpus sample_corpus() {
    AnnotatedCorpus corpus;
    corpus.title = "A & B";
    corpus.author = "Au";
    // Loose text ahead of any heading, with spaces on both sides. PROIEL drops it, OpenCorpora
    // trims it to "lead", and RNC keeps it as it stands.
    corpus.sections.push_back(CorpusParagraph{{CorpusText{" lead "}}});
    corpus.sections.push_back(CorpusHeading{"Head <1>", 1});
    // The value mixes commas and "=" so the writers' treatments differ: CoNLL-U turns the commas
    // into bars, OpenCorpora makes one g element per comma-separated part, PROIEL copies the
    // string whole, and RNC appends it to the part of speech.
    Parsing sem = parsing("сталь", "S", "f,inan=sg,nom");
    // Of the four writers RNC alone outputs semantics, with the underscore turned into a space:
    // sem="t place".
    sem.semantics = "t_place";
    CorpusSentence empty{{CorpusText{"nothing"}}, "s0"};
    // The head t2 names a token that comes later in the sentence, so ids must be resolved against
    // the whole sentence, not just the tokens already written. The head t9 names none. The
    // milestone value 1.1_a reaches PROIEL as "1.1 a" on all three tokens; the other writers leave
    // it out.
    CorpusSentence full{{CorpusMilestone{"proiel", "1.1_a"},
                         token("a<b", {parsing("l\"", "NOUN/NN", "Case=Nom,Number=Sing", "t2", "nsubj")}, "t1"),
                         CorpusText{" "},
                         token("стали", {sem, parsing("стать", "V", "=ipf")}, "t2"),
                         token("!", {parsing(std::nullopt, "/PUNCT", ",=,", "t9")}),
                         CorpusText{" tail"}},
                        "12"};
    // The blank run between the two sentences is text outside any sentence. It survives in the RNC
    // output and nowhere else.
    corpus.sections.push_back(CorpusParagraph{{std::move(empty), CorpusText{"  "}, std::move(full)}});
    return corpus;
}

// Sentence s0 is left out because it has no tokens. The head t2 becomes row number 2, while a
// missing or unknown head becomes 0. NOUN/NN splits at the slash into two columns, and /PUNCT
// leaves the first as "_". For the ambiguous token just the first parsing is written.
// SpaceAfter=No marks token 2 because token 3 follows it with no text between.
TEST(EpimerismosWriters, Conllu) {
    EXPECT_EQ(write_conllu(sample_corpus()),
              "# sent_id = 12\n# text = a<b стали! tail\n"
              "1\ta<b\tl\"\tNOUN\tNN\tCase=Nom|Number=Sing\t2\tnsubj\t_\t_\n"
              "2\tстали\tсталь\tS\t_\tf|inan=sg|nom\t0\t_\t_\tSpaceAfter=No\n"
              "3\t!\t_\t_\tPUNCT\t|=|\t0\t_\t_\t_\n\n");
    // An empty corpus gives an empty string, unlike the XML writers, which still output their
    // frame.
    EXPECT_EQ(write_conllu({}), "");
    // A tab or line break inside a value would split its row or comment: it is written as a space.
    AnnotatedCorpus broken;
    broken.sections.push_back(CorpusParagraph{{CorpusSentence{{token("a\tb\nc", {parsing("l\tm", std::nullopt)})}, "x\ny"}}});
    // The token ends its sentence with no text after it, yet its last column is "_": SpaceAfter=No
    // needs a following token.
    EXPECT_EQ(write_conllu(broken), "# sent_id = x y\n# text = a b c\n1\ta b c\tl m\t_\t_\t_\t0\t_\t_\t_\n\n");
}

// The lead text and s0 produce nothing, as neither has a token. The head t2 is written as the
// numeric id 2, and the unknown t9 drops the attribute instead of writing a dangling reference.
// Text up to the next token goes into presentation-after, so token 2 has none and the last token
// carries " tail". The ambiguous token keeps its first parsing.
TEST(EpimerismosWriters, Proiel) {
    EXPECT_EQ(write_proiel(sample_corpus()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<proiel schema-version=\"2.0\">\n"
              "<source id=\"ovren\" language=\"und\">\n<title>A &amp; B</title>\n<author>Au</author>\n"
              "<citation-part></citation-part>\n"
              "<div>\n<title>Head &lt;1&gt;</title>\n"
              "<sentence id=\"12\">\n"
              "<token id=\"1\" form=\"a&lt;b\" citation-part=\"1.1 a\" lemma=\"l&quot;\" part-of-speech=\"NOUN/NN\" "
              "morphology=\"Case=Nom,Number=Sing\" head-id=\"2\" relation=\"nsubj\" presentation-after=\" \"/>\n"
              "<token id=\"2\" form=\"стали\" citation-part=\"1.1 a\" lemma=\"сталь\" part-of-speech=\"S\" "
              "morphology=\"f,inan=sg,nom\"/>\n"
              "<token id=\"3\" form=\"!\" citation-part=\"1.1 a\" part-of-speech=\"/PUNCT\" morphology=\",=,\" "
              "presentation-after=\" tail\"/>\n"
              "</sentence>\n</div>\n</source>\n</proiel>\n");
    // The writer itself accepts an empty corpus and outputs a frame without divisions. The refusal
    // of token-less documents comes from export_annotated, tested further down.
    EXPECT_EQ(write_proiel({}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<proiel schema-version=\"2.0\">\n"
              "<source id=\"ovren\" language=\"und\">\n<title></title>\n<citation-part></citation-part>\n"
              "</source>\n</proiel>\n");
}

// Divisions do not nest: each run of sentences stands in one division titled by the heading
// above it (untitled before the first); headings with no sentence under them make none.
TEST(EpimerismosWriters, ProielDivisionsAreFlatAndNeverEmpty) {
    // The sentence has no id, so the writer must number it. Token ids run on across sentences: y
    // is token 2 although it is the first in its sentence.
    auto one = [](std::string form) {
        return CorpusParagraph{{CorpusSentence{{token(std::move(form))}, std::nullopt}}};
    };
    AnnotatedCorpus corpus;
    // Heading a is directly followed by b, so b alone titles the division of y. Heading c has
    // nothing after it.
    corpus.sections = {one("x"), CorpusHeading{"a", 1}, CorpusHeading{"b", 2}, one("y"),
                       CorpusHeading{"c", 1}};
    std::string out = write_proiel(corpus);
    // The expected piece runs through to the closing source tag, which proves that c adds no
    // division after the one titled b.
    EXPECT_NE(out.find("<div>\n<title></title>\n<sentence id=\"1\">\n<token id=\"1\" form=\"x\"/>\n"
                       "</sentence>\n</div>\n<div>\n<title>b</title>\n<sentence id=\"2\">\n"
                       "<token id=\"2\" form=\"y\"/>\n</sentence>\n</div>\n</source>"),
              std::string::npos)
        << out;
}

// Loose text and headings become paragraphs with one token-less sentence, so no text is lost. The
// id s0 is replaced by the running number 3, while the numeric 12 is kept. Both parsings of the
// ambiguous token are written, and the l ids count on across tokens, from 1 to 4. A parsing
// without a lemma takes the form as its t. The features ",=," split into three parts, two of them
// empty.
TEST(EpimerismosWriters, OpenCorpora) {
    EXPECT_EQ(write_opencorpora(sample_corpus()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<annotation version=\"2.0\" revision=\"0\">\n"
              "<text id=\"1\" parent=\"0\" name=\"A &amp; B\">\n<paragraphs>\n"
              "<paragraph id=\"1\">\n<sentence id=\"1\">\n<source>lead</source>\n<tokens>\n</tokens>\n</sentence>\n"
              "</paragraph>\n"
              "<paragraph id=\"2\">\n<sentence id=\"2\">\n<source>Head &lt;1&gt;</source>\n<tokens>\n</tokens>\n"
              "</sentence>\n</paragraph>\n"
              "<paragraph id=\"3\">\n<sentence id=\"3\">\n<source>nothing</source>\n<tokens>\n</tokens>\n</sentence>\n"
              "<sentence id=\"12\">\n<source>a&lt;b стали! tail</source>\n<tokens>\n"
              "<token id=\"1\" text=\"a&lt;b\">\n<tfr rev_id=\"1\" t=\"a&lt;b\">\n"
              "<v><l id=\"1\" t=\"l&quot;\"><g v=\"NOUN/NN\"/><g v=\"Case=Nom\"/><g v=\"Number=Sing\"/></l></v>\n"
              "</tfr>\n</token>\n"
              "<token id=\"2\" text=\"стали\">\n<tfr rev_id=\"2\" t=\"стали\">\n"
              "<v><l id=\"2\" t=\"сталь\"><g v=\"S\"/><g v=\"f\"/><g v=\"inan=sg\"/><g v=\"nom\"/></l></v>\n"
              "<v><l id=\"3\" t=\"стать\"><g v=\"V\"/><g v=\"=ipf\"/></l></v>\n"
              "</tfr>\n</token>\n"
              "<token id=\"3\" text=\"!\">\n<tfr rev_id=\"3\" t=\"!\">\n"
              "<v><l id=\"4\" t=\"!\"><g v=\"/PUNCT\"/><g v=\"\"/><g v=\"=\"/><g v=\"\"/></l></v>\n"
              "</tfr>\n</token>\n"
              "</tokens>\n</sentence>\n</paragraph>\n"
              "</paragraphs>\n</text>\n</annotation>\n");
}

// Part of speech and features are joined by a comma unless the features begin with "=": V and =ipf
// give V=ipf, while /PUNCT and ",=," give "/PUNCT,,=,". Sentence and token ids have no place in
// this output, and spacing is copied unchanged.
TEST(EpimerismosWriters, Rnc) {
    EXPECT_EQ(write_rnc(sample_corpus()),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html>\n<head>\n"
              "<meta content=\"Au\" name=\"author\"/>\n<title>A &amp; B</title>\n</head>\n<body>\n"
              "<p> lead </p>\n<p>Head &lt;1&gt;</p>\n"
              "<p><se>nothing</se>  <se><w><ana lex=\"l&quot;\" gr=\"NOUN/NN,Case=Nom,Number=Sing\"/>a&lt;b</w> "
              "<w><ana lex=\"сталь\" gr=\"S,f,inan=sg,nom\" sem=\"t place\"/><ana lex=\"стать\" gr=\"V=ipf\"/>стали</w>"
              "<w><ana gr=\"/PUNCT,,=,\"/>!</w> tail</se></p>\n"
              "</body>\n</html>\n");
    AnnotatedCorpus bare;
    Parsing only_features;
    only_features.features = "=,=";
    bare.sections.push_back(CorpusParagraph{{CorpusSentence{{token("x", {only_features})}, {}}}});
    // With no part of speech the features "=,=" come out as an empty gr. The ana element is still
    // written, and lex is absent because there is no lemma.
    EXPECT_NE(write_rnc(bare).find("<w><ana gr=\"\"/>x</w>"), std::string::npos);
}

TEST(EpimerismosExport, TargetNamesAreExact) {
    // The dialect here is not the corpus one, and the export still succeeds. PROIEL is missing
    // from the list below because this document has no tokens.
    Document doc{"koine", {}, std::nullopt};
    for (std::string_view target : {"conllu", "opencorpora", "rnc"}) {
        auto out = export_annotated(doc, target);
        // There are two layers to check: the result says whether the export failed, and the
        // optional inside says whether the target name was known. The assertion must come before
        // the dereference.
        ASSERT_TRUE(out.ok()) << target;
        EXPECT_TRUE(*out) << target;
    }
    // An unknown name is not an error: the call succeeds with an empty optional. Matching is
    // case-sensitive and accepts neither prefixes nor short forms.
    for (std::string_view target : {"CoNLLU", "conll", "oc", "", "docx"}) {
        auto out = export_annotated(doc, target);
        ASSERT_TRUE(out.ok()) << target;
        EXPECT_FALSE(*out) << target;
    }
    // The first dereference opens the result, the second the optional. A document without blocks
    // exports exactly like an empty corpus.
    EXPECT_EQ(**export_annotated(doc, "rnc"), write_rnc({}));
}

TEST(EpimerismosExport, ProielRefusesADocumentWithoutTokens) {
    // The format requires a division, a sentence and a token: an empty file cannot be valid.
    Document empty{"zaduvovodi", {}, std::nullopt};
    for (const char* text : {"", "@@@!zaduvovodi\n\nPlain text only.\n",
                             "@@@!zaduvovodi\n\n@@.@!.(s1)no tokens here.@@\n"}) {
        // Each pass starts from a fresh copy, so nothing from the previous text carries over.
        Document doc = empty;
        // Parsing is skipped for a zero-length text, leaving a document with no blocks. The other
        // two have text without a sentence, and a sentence without a token.
        if (*text) {
            auto parsed = parse_document(text, "empty.ovd");
            ASSERT_TRUE(parsed.ok()) << parsed.error().display();
            doc = std::move(*parsed);
        }
        auto out = export_annotated(doc, "proiel");
        // Here a failed result is the expected outcome, unlike an unknown target, which succeeds
        // with nothing inside.
        ASSERT_FALSE(out.ok()) << text;
        EXPECT_NE(out.error().display().find("PROIEL output needs at least one token"), std::string::npos);
    }
    // The counterpart of the refusals: a single token is enough. It has no id in the source and is
    // written as token 1.
    auto one = parse_document("@@@!zaduvovodi\n\n@@.@!.(s1)@@.@!=(be)was.@@.@@\n", "one.ovd");
    ASSERT_TRUE(one.ok()) << one.error().display();
    auto out = export_annotated(*one, "proiel");
    ASSERT_TRUE(out.ok());
    EXPECT_NE((*out)->find("<token id=\"1\" form=\"was\" lemma=\"be\"/>"), std::string::npos) << **out;
}

}  // namespace
}  // namespace ovren
