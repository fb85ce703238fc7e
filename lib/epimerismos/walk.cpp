// The document walked back into the corpus model: heading para-simmeres become headings,
// paragraphs and stichos lines paragraph sections, periodos diaphanes sentences, and
// diaphanes that open with an annotation monosim tokens. Everything else gives plain text
// or is dropped.
#include <string>

#include "epimerismos.hpp"

namespace ovren {
namespace {

// The parsing field an annotation monosim sets, or nothing for any other symbol.
std::optional<std::string> Parsing::* annotation_field(std::string_view symbol) {
    // A null member pointer tests as false, which lets callers use the result both as a check and
    // as the field to set. The periodos symbol "!." has the same shape but no case below, so it
    // does not count as an annotation.
    if (symbol.size() != 2 || symbol[0] != '!') return nullptr;
    switch (symbol[1]) {
        case '=': return &Parsing::lemma;
        case '/': return &Parsing::pos;
        case '%': return &Parsing::features;
        case '&': return &Parsing::semantics;
        case '>': return &Parsing::head;
        case '-': return &Parsing::relation;
        default: return nullptr;
    }
}

const inlines::Monosim* annotation_monosim(const Inline& node) {
    const auto* mono = node.as<inlines::Monosim>();
    return mono && annotation_field(mono->symbol) ? mono : nullptr;
}

// Only the first inline decides, so a diaphane with plain text before its annotations is not a
// token by this test.
const inlines::Diaphane* token_diaphane(const Inline& node) {
    const auto* dia = node.as<inlines::Diaphane>();
    return dia && !dia->content.empty() && annotation_monosim(dia->content.front()) ? dia : nullptr;
}

// The diaphane of a multiword token: the paradosis monosim with the printed reading, then
// the words, each a diaphane.
const inlines::Diaphane* multiword_diaphane(const Inline& node) {
    const auto* dia = node.as<inlines::Diaphane>();
    // The reading and at least one word are required, so a caller can rely on content[1] being
    // there.
    if (!dia || dia->content.size() < 2) return nullptr;
    const auto* reading = dia->content.front().as<inlines::Monosim>();
    if (!reading || reading->symbol != "?~") return nullptr;
    // One node that is not a diaphane, even text between two words, rejects the whole group.
    // Callers may therefore dereference the cast of each later node without a check.
    for (std::size_t i = 1; i < dia->content.size(); ++i)
        if (!dia->content[i].as<inlines::Diaphane>()) return nullptr;
    return dia;
}

bool is_periodos(const Inline& node) {
    const auto* mono = node.as<inlines::Monosim>();
    return mono && mono->symbol == "!.";
}

// The plain text of one inline.
void append_inline_text(const Inline& node, std::string& out) {
    if (const auto* text = node.as<inlines::Text>())
        out += text->text;
    else if (const auto* verbatim = node.as<inlines::Enlexis>())
        out += verbatim->text;
    else if (const auto* sim = node.as<inlines::EndoSimmere>())
        append_plain_text(sim->content, out);
    else if (const auto* dia = node.as<inlines::Diaphane>())
        append_plain_text(dia->content, out);
}

// Para-simmeres with other symbols add no heading level; their blocks are read at the depth around
// them.
bool is_heading_symbol(std::string_view symbol) {
    return symbol == "#" || symbol == "##" || symbol == "###" || symbol == "####" || symbol == "==" ||
           symbol == "===";
}

// Reads a sentence's inlines in order: first tokens, then multiword groups, then the rest by kind.
// One inline cannot be both of the first two, since "?~" is not an annotation symbol.
CorpusSentence read_sentence(const Inlines& content) {
    CorpusSentence sentence;
    std::string text;
    for (const Inline& node : content) {
        if (const inlines::Diaphane* token = token_diaphane(node)) {
            sentence.items.push_back(read_token_diaphane(token->content, token->episim));
            continue;
        }
        if (const inlines::Diaphane* group = multiword_diaphane(node)) {
            // An index is kept, not a reference, because the pushes below may move the items.
            const std::size_t first = sentence.items.size();
            for (std::size_t i = 1; i < group->content.size(); ++i) {
                const auto& word = *group->content[i].as<inlines::Diaphane>();
                sentence.items.push_back(read_token_diaphane(word.content, word.episim));
            }
            // Taken only when all words are in. The group has at least one word, and each was
            // pushed as a token, so this item exists and has the right type.
            auto& lead = std::get<AnnotatedToken>(sentence.items[first]);
            lead.multiword = group->content.front().as<inlines::Monosim>()->param;
            // The reading itself is not counted: a content of three inlines gives two words. When
            // such a lead is the third token of its sentence, write_conllu puts a row numbered 3-4
            // before it.
            lead.multiword_words = group->content.size() - 1;
            continue;
        }
        switch (node.kind()) {
            case InlineKind::Monosim:
                // Once an id is set, later periodos monosims are ignored. Other monosims reach
                // this case too and are dropped.
                if (!sentence.id && is_periodos(node)) sentence.id = node.as<inlines::Monosim>()->param;
                break;
            case InlineKind::OnymAnchor:
            case InlineKind::Deixis:
                break;
            // Milestones survive inside a sentence, while collect_paragraph_elements drops those
            // that stand directly in a paragraph.
            case InlineKind::Milestone: {
                const auto& mark = *node.as<inlines::Milestone>();
                sentence.items.push_back(CorpusMilestone{mark.scheme, mark.value});
                break;
            }
            default:
                // The buffer is shared by all nodes of the sentence and must be emptied first, as
                // append_inline_text only adds to it.
                text.clear();
                append_inline_text(node, text);
                push_sentence_text(sentence.items, text);
                break;
        }
    }
    return sentence;
}

void push_paragraph_text(ParagraphElements& elements, const Inline& node) {
    std::string text;
    append_inline_text(node, text);
    // Nodes without plain text leave no empty run behind.
    if (text.empty()) return;
    if (!elements.empty())
        if (auto* run = std::get_if<CorpusText>(&elements.back())) {
            // Neighbouring inlines are joined into one run, so two text runs never stand side by
            // side: text "a" and verbatim "b" give a single "ab".
            run->text += text;
            return;
        }
    elements.push_back(CorpusText{std::move(text)});
}

void push_paragraph_section(const Inlines& inlines, AnnotatedCorpus& corpus) {
    ParagraphElements elements = collect_paragraph_elements(inlines);
    // A paragraph whose inlines were all dropped adds no section.
    if (!elements.empty()) corpus.sections.push_back(CorpusParagraph{std::move(elements)});
}

std::string plain_text(const Inlines& inlines) {
    std::string text;
    append_plain_text(inlines, text);
    return text;
}

}  // namespace

// Works together with append_inline_text, which calls back here for nested content, so text at any
// depth of simmeres and diaphanes comes out in reading order. Text is added to `out` without
// clearing it.
void append_plain_text(const Inlines& inlines, std::string& out) {
    for (const Inline& node : inlines) append_inline_text(node, out);
}

AnnotatedToken read_token_diaphane(const Inlines& content, const EpisimSuffix& episim) {
    AnnotatedToken token;
    for (const Inline& node : content) {
        const inlines::Monosim* mono = annotation_monosim(node);
        if (!mono) {
            // Whatever is not an annotation goes into the form, wherever it stands among the
            // annotations.
            append_inline_text(node, token.form);
            continue;
        }
        std::optional<std::string> Parsing::*field = annotation_field(mono->symbol);
        // A new parsing starts at each lemma, at the first annotation, and when the field is
        // already filled. So lemma, pos, lemma, pos gives two parsings, and so does pos, pos. The
        // emptiness test must come before the use of back().
        if (field == &Parsing::lemma || token.parsings.empty() || token.parsings.back().*field)
            token.parsings.emplace_back();
        token.parsings.back().*field = mono->param;
    }
    // Parsings with nothing set are removed only now, since the loop relies on back() being the
    // one still open.
    std::erase_if(token.parsings, [](const Parsing& p) { return p == Parsing{}; });
    // The onym becomes the id that heads refer to; write_conllu turns it into a word number.
    token.id = episim.onym;
    return token;
}

// Sorts a paragraph's inlines into sentences and text runs. Monosims, anchors, milestones and
// deixis directly in the paragraph give nothing.
ParagraphElements collect_paragraph_elements(const Inlines& inlines) {
    ParagraphElements elements;
    for (const Inline& node : inlines) {
        switch (node.kind()) {
            case InlineKind::Monosim:
            case InlineKind::OnymAnchor:
            case InlineKind::Milestone:
            case InlineKind::Deixis:
                continue;
            default:
                break;
        }
        if (const auto* dia = node.as<inlines::Diaphane>(); dia && !dia->content.empty()) {
            // A token standing alone in the paragraph is wrapped in a sentence of its own, without
            // an id. This is tested before the sentence check, which looks at what the diaphane
            // contains.
            if (annotation_monosim(dia->content.front())) {
                CorpusSentence sentence;
                sentence.items.push_back(read_token_diaphane(dia->content, dia->episim));
                elements.push_back(std::move(sentence));
                continue;
            }
            // A diaphane is a sentence when it opens with a periodos or holds a token as a direct
            // child. Tokens nested deeper do not count, and a diaphane that fails both tests gives
            // plain text.
            bool sentence = is_periodos(dia->content.front());
            for (std::size_t i = 0; !sentence && i < dia->content.size(); ++i)
                sentence = token_diaphane(dia->content[i]) != nullptr;
            if (sentence) {
                elements.push_back(read_sentence(dia->content));
                continue;
            }
        }
        push_paragraph_text(elements, node);
    }
    return elements;
}

// `depth` is the number of headings around these blocks. Sections are added in document order, and
// blocks of kinds not tested here are dropped.
void collect_corpus_sections(const Blocks& blocks, std::uint64_t depth, AnnotatedCorpus& corpus) {
    for (const Block& block : blocks) {
        if (const auto* paragraph = block.as<blocks::Paragraph>()) {
            const inlines::EndoSimmere* sim =
                paragraph->inlines.size() == 1 ? paragraph->inlines.front().as<inlines::EndoSimmere>() : nullptr;
            if (sim) {
                // Title and author count only when the simmere is the paragraph's sole inline.
                // Once the slot is filled, a second one falls through and becomes an ordinary
                // paragraph.
                if (sim->symbol == "=" && !corpus.title) {
                    corpus.title = plain_text(sim->content);
                    continue;
                }
                if (sim->symbol == "=:" && !corpus.author) {
                    corpus.author = plain_text(sim->content);
                    continue;
                }
                // Paragraphs made of just one of these simmeres are left out of the corpus.
                if (sim->symbol == "=_" || sim->symbol == "=;" || sim->symbol == "=#=") continue;
            }
            push_paragraph_section(paragraph->inlines, corpus);
        } else if (const auto* sim = block.as<blocks::ParaSimmere>()) {
            if (is_heading_symbol(sim->symbol)) {
                // The heading goes in before its blocks so that it precedes them. At depth 0 it
                // gets level 1, and a heading among its blocks level 2.
                corpus.sections.push_back(CorpusHeading{plain_text(sim->lemma), depth + 1});
                collect_corpus_sections(sim->grammata, depth + 1, corpus);
            } else {
                // The lemma of such a para-simmere is not kept, only its blocks.
                collect_corpus_sections(sim->grammata, depth, corpus);
            }
        } else if (const auto* verse = block.as<blocks::Stichoi>()) {
            // Each verse line becomes a paragraph section of its own, and the strophe boundaries
            // are not recorded.
            for (const Strophe& strophe : verse->strophes)
                for (const StichosLine& line : strophe) push_paragraph_section(line, corpus);
        } else if (const auto* container = block.as<blocks::Paradiaphane>()) {
            // Containers add no level of their own, so headings inside keep the depth they would
            // have outside.
            collect_corpus_sections(container->blocks, depth, corpus);
        } else if (const auto* englossis = block.as<blocks::Englossis>()) {
            collect_corpus_sections(englossis->blocks, depth, corpus);
        }
    }
}

// Each input character is replaced once, so the ampersands of the inserted entities are not
// escaped again. The apostrophe passes unchanged, so an attribute value written with this must
// stand in double quotes. Working by bytes does not harm UTF-8, whose multibyte characters contain
// no ASCII bytes.
std::string escape_corpus_xml(std::string_view text) {
    std::string out;
    // A lower bound only; each escaped character makes the result longer than the input.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c); break;
        }
    }
    return out;
}

}  // namespace ovren
