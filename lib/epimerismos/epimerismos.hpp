// Token-annotated corpora: CoNLL-U, PROIEL XML, OpenCorpora XML and the RNC XML form, read
// into zaduvovodi documents whose annotations are the monosims of the parsing pack
// ov-epimerismos, and written back out from such documents.
//
// Both directions meet at one format-neutral model, `AnnotatedCorpus`: the readers fill it
// and `build_annotated_document` turns it into a document; the exporter walks a document
// back into it (`collect_corpus_sections`) and one writer per format renders it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "dendron/dendron.hpp"
#include "endo/xml/xml.hpp"
#include "error.hpp"

namespace ovren {

// =========================================================================================
// The corpus model. An absent text differs from an empty one throughout.
// =========================================================================================

// One analysis of a token, its fields in their fixed order.
struct Parsing {
    std::optional<std::string> lemma;
    std::optional<std::string> pos;
    std::optional<std::string> features;
    std::optional<std::string> semantics;
    std::optional<std::string> head;      // onym of the head token
    std::optional<std::string> relation;  // dependency relation to the head
    friend bool operator==(const Parsing&, const Parsing&) = default;
};

struct AnnotatedToken {
    std::string form;
    std::vector<Parsing> parsings;  // several for an ambiguous token
    std::optional<std::string> id;  // the token's onym
    // On the first word of a multiword token: the token as the text prints it ("des" over
    // the words "de" and "les"), and how many words, this one and the tokens after it, it
    // spans. In the document the words stand in one diaphane led by the paradosis monosim
    // of that reading.
    std::optional<std::string> multiword;
    std::size_t multiword_words = 0;
    friend bool operator==(const AnnotatedToken&, const AnnotatedToken&) = default;
};

// Untokenized text: inside a sentence, or between the sentences of a paragraph.
struct CorpusText {
    std::string text;
    friend bool operator==(const CorpusText&, const CorpusText&) = default;
};

// A citation coordinate between tokens.
struct CorpusMilestone {
    std::string scheme;
    std::string value;
    friend bool operator==(const CorpusMilestone&, const CorpusMilestone&) = default;
};

using SentenceItem = std::variant<AnnotatedToken, CorpusText, CorpusMilestone>;
using SentenceItems = std::vector<SentenceItem>;

struct CorpusSentence {
    SentenceItems items;
    std::optional<std::string> id;
    friend bool operator==(const CorpusSentence&, const CorpusSentence&) = default;
};

using ParagraphElement = std::variant<CorpusSentence, CorpusText>;
using ParagraphElements = std::vector<ParagraphElement>;

struct CorpusHeading {
    std::string text;
    std::uint64_t level = 1;  // 1 is the outermost; 0 reads as 1
    friend bool operator==(const CorpusHeading&, const CorpusHeading&) = default;
};

struct CorpusParagraph {
    ParagraphElements elements;
    friend bool operator==(const CorpusParagraph&, const CorpusParagraph&) = default;
};

using CorpusSection = std::variant<CorpusHeading, CorpusParagraph>;

struct AnnotatedCorpus {
    std::vector<CorpusSection> sections;
    std::optional<std::string> title;
    std::optional<std::string> author;
    friend bool operator==(const AnnotatedCorpus&, const AnnotatedCorpus&) = default;
};

// The dialektos of every document the corpus readers build.
inline constexpr std::string_view kCorpusDialektos = "zaduvovodi";

// =========================================================================================
// The document builder and the operations the readers share.
// =========================================================================================

// The zaduvovodi document of a corpus: title and author paragraphs, heading sections
// nested by level, one paragraph per paragraph section, sentences and tokens as
// diaphanes carrying the pack's monosims. Never fails.
Document build_annotated_document(AnnotatedCorpus corpus);

// Appends text to a sentence: nothing for an empty text, onto a trailing text run, or as a
// new text run.
void push_sentence_text(SentenceItems& items, std::string_view text);

// Whether a value can stand as a monosim parameter as it is: not empty, no White_Space,
// balanced parentheses.
bool is_usable_parameter(std::string_view text);
// Whether an annotation value can be written as a monosim parameter: the same, except that
// plain spaces are allowed (they are written escaped), so that a lemma such as "a priori"
// is kept.
bool is_writable_value(std::string_view text);

struct ElementText {
    std::string text;       // decoded character data of the element and its descendants
    std::size_t next = 0;   // just past the end tag that ended the walk, or the token count
};
// The text of an element whose content starts at `start`; nested elements of the same name
// are counted. Running out of tokens is no error.
ElementText collect_element_text(const XmlTokens& tokens, std::size_t start,
                                 std::string_view name);

// Tokens that the running text holds as one piece, under one surface form: one token and
// its form, or the words of a multiword token ("des" over "de" and "les").
struct TextPiece {
    std::string surface;
    std::vector<AnnotatedToken> tokens;
};
// Finds surfaces in a sentence's running text from a cursor on. A surface missing after the
// cursor is missing after every later cursor too, so it is searched for once; the surfaces
// must outlive the finder.
class SurfaceFinder {
public:
    explicit SurfaceFinder(std::string_view text) : text_(text) {}
    // The text passed over up to the surface, the cursor then after it; nothing when the
    // surface is not found, the cursor then unmoved.
    std::optional<std::string_view> pass(std::string_view surface);
    // The text after the cursor.
    std::string_view rest() const { return text_.substr(cursor_); }

private:
    std::string_view text_;
    std::size_t cursor_ = 0;
    std::unordered_set<std::string_view> missing_;
};

// Lays pieces into a sentence's running text: each surface is looked up from a cursor on,
// the text skipped over becomes a text run, a piece whose surface is not found is placed at
// the cursor; the tokens of one piece follow each other.
SentenceItems align_sentence_pieces(std::string_view text, std::vector<TextPiece> pieces);
// The same with every token a piece of its own, under its form.
SentenceItems align_sentence_text(std::string_view text, std::vector<AnnotatedToken> tokens);

// =========================================================================================
// Readers. Each takes the whole input text. The XML readers return the XML reader's errors.
// =========================================================================================

// Never fails: every input gives a document. With `unkept`, what the input holds that the
// document has no place for is described there ("2 DEPS values, 1 empty node"), or left
// empty when everything is kept.
Result<Document> import_conllu(std::string_view text);
Result<Document> import_conllu(std::string_view text, std::string* unkept);
// The same document handed to `sink` a top-level block at a time, one sentence each, so that
// it is never held whole. Fails only with the sink's first error; `unkept` is filled either
// way, for the whole input.
Status import_conllu_blocks(std::string_view text, std::string* unkept,
                            const std::function<Status(Block)>& sink);
Result<Document> import_proiel(std::string_view text);
Result<Document> import_opencorpora(std::string_view text);
Result<Document> import_rnc(std::string_view text);

// =========================================================================================
// Export: the walk from a document to the model, and the four writers.
// =========================================================================================

// Appends the sections of the blocks to the corpus; the first title ("=") and author
// ("=:") paragraphs fill its title and author. `depth` counts the enclosing headings.
void collect_corpus_sections(const Blocks& blocks, std::uint64_t depth, AnnotatedCorpus& corpus);
// The sentences and text runs of a paragraph's (or a stichos line's) inlines.
ParagraphElements collect_paragraph_elements(const Inlines& inlines);
// A token from a token diaphane's content and suffix.
AnnotatedToken read_token_diaphane(const Inlines& content, const EpisimSuffix& episim);
// The plain text of inlines: texts and verbatim texts, descending into endo-simmeres and
// diaphanes; monosims, anchors, milestones, deixes and axiomata give nothing.
void append_plain_text(const Inlines& inlines, std::string& out);
// Escapes & < > and the double quotation mark.
std::string escape_corpus_xml(std::string_view text);

std::string write_conllu(const AnnotatedCorpus& corpus);
std::string write_proiel(const AnnotatedCorpus& corpus);
std::string write_opencorpora(const AnnotatedCorpus& corpus);
std::string write_rnc(const AnnotatedCorpus& corpus);

// The document in the corpus format named exactly "conllu", "proiel", "opencorpora" or
// "rnc"; nothing for any other target. Fails only for PROIEL when the document holds no
// token, since that format has no valid empty file.
Result<std::optional<std::string>> export_annotated(const Document& document,
                                                    std::string_view target);

}  // namespace ovren
