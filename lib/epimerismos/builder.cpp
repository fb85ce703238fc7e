// The corpus model turned into a zaduvovodi document, and the small operations on the model
// that the readers share.
#include <array>
#include <string>
#include <unordered_set>
#include <utility>

#include "epimerismos.hpp"
#include "ident/ident.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Builds a document tree out of an annotated corpus, moving the corpus's strings into it.
// build_annotated_document walks a flat list of sections with a stack of open headings: a
// paragraph goes into the innermost one, and a heading first closes those of its own level or
// deeper, each moved into its parent. Sentences and tokens become nested inlines on the way, and
// annotation values that is_writable_value rejects are left out. The other functions gather the
// text of an XML element and line tokens up with a sentence's plain text, giving item lists of the
// kind sentence_inline reads.
struct OpenSection {
    std::uint64_t level;
    blocks::ParaSimmere block;
};

// Levels from 4 up share the longest symbol. Level 0 would land there as well, which is why
// build_annotated_document raises it to 1 first.
std::string_view heading_symbol(std::uint64_t level) {
    switch (level) {
        case 1: return "#";
        case 2: return "##";
        case 3: return "###";
        default: return "####";
    }
}

// Into the grammata of the innermost open section, or at the end of the document.
void push_into_open_section(std::vector<OpenSection>& open, Blocks& document, Block block) {
    if (open.empty())
        document.push_back(std::move(block));
    else
        open.back().block.grammata.push_back(std::move(block));
}

// The stack must not be empty. The block is taken out and its entry popped before the push, so
// that it lands in its parent, or in the document if it was outermost, and not in itself.
void close_innermost(std::vector<OpenSection>& open, Blocks& document) {
    Block finished = std::move(open.back().block);
    open.pop_back();
    push_into_open_section(open, document, std::move(finished));
}

Block front_matter_paragraph(std::string_view symbol, const std::string& text) {
    Inlines content;
    content.push_back(inlines::Text{text});
    Inlines inlines;
    inlines.push_back(inlines::EndoSimmere{std::string(symbol), std::move(content), {}, true});
    return blocks::Paragraph{std::move(inlines)};
}

Inline monosim(std::string_view symbol, std::string param) {
    return inlines::Monosim{std::string(symbol), std::move(param), {}};
}

// The token's strings are moved into the inline.
Inline token_inline(AnnotatedToken& token) {
    Inlines content;
    // An upper bound for the reservation: it counts values that are present, including those the
    // writability test below then drops.
    std::size_t count = token.form.empty() ? 0 : 1;
    for (const Parsing& p : token.parsings)
        for (const auto* value : {&p.lemma, &p.pos, &p.features, &p.semantics, &p.head, &p.relation})
            count += value->has_value();
    content.reserve(count);
    for (Parsing& p : token.parsings) {
        const std::array<std::pair<std::string_view, std::optional<std::string>*>, 6> fields = {{
            {"!=", &p.lemma},
            {"!/", &p.pos},
            {"!%", &p.features},
            {"!&", &p.semantics},
            {"!>", &p.head},
            {"!-", &p.relation},
        }};
        // A value that cannot be written is dropped alone; the token keeps its other annotations.
        for (const auto& [symbol, value] : fields)
            if (*value && is_writable_value(**value)) content.push_back(monosim(symbol, std::move(**value)));
    }
    const bool annotated = !content.empty();
    // An id that is no well-formed onym could not be read back from the written document;
    // such a token is built as one without id.
    std::optional<std::string> onym;
    if (token.id && is_valid_onym(*token.id)) onym = std::move(token.id);
    // A token with neither a usable id nor a written annotation needs no wrapper and becomes plain
    // text.
    if (!onym && !annotated) return inlines::Text{std::move(token.form)};
    // The form follows the annotations. It is left out when empty, so such a token holds only its
    // annotations or its id.
    if (!token.form.empty()) content.push_back(inlines::Text{std::move(token.form)});
    return inlines::Diaphane{std::move(content), EpisimSuffix{std::move(onym), {}}};
}

// The sentence's strings are moved into the inline.
Inline sentence_inline(CorpusSentence& sentence, std::uint64_t number) {
    Inlines content;
    content.reserve(sentence.items.size() + 1);
    // The running number stands in for an absent or unusable id. It counts sentences that have
    // their own id too, so the third sentence falls back to "3" whatever the first two are called.
    std::string param = sentence.id && is_usable_parameter(*sentence.id) ? std::move(*sentence.id)
                                                                         : std::to_string(number);
    content.push_back(monosim("!.", std::move(param)));
    SentenceItems& items = sentence.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (auto* text = std::get_if<CorpusText>(&items[i])) {
            content.push_back(inlines::Text{std::move(text->text)});
        } else if (auto* mark = std::get_if<CorpusMilestone>(&items[i])) {
            content.push_back(inlines::Milestone{std::move(mark->scheme), std::move(mark->value), {}});
        } else if (auto& token = std::get<AnnotatedToken>(items[i]);
                   token.multiword && token.multiword_words > 0 && is_writable_value(*token.multiword)) {
            // A multiword token: its words in one diaphane led by the printed reading.
            Inlines words;
            // The printed reading is moved out before the loop, whose first step is this same
            // token, now treated as an ordinary word.
            words.push_back(monosim("?~", std::move(*token.multiword)));
            for (std::size_t n = 0; n < token.multiword_words && i < items.size(); ++n, ++i) {
                auto* word = std::get_if<AnnotatedToken>(&items[i]);
                // Text or a milestone among the words ends the group early; i then stands on that
                // item, and the outer loop handles it next.
                if (word == nullptr) break;
                words.push_back(token_inline(*word));
            }
            // Undoes one step, since the outer loop advances i itself. Two words starting at index
            // 3 leave i at 5; it goes back to 4, and the outer loop continues at 5. The first item
            // is known to be a token, so i has advanced at least once.
            --i;
            content.push_back(inlines::Diaphane{std::move(words), {}});
        } else {
            content.push_back(token_inline(token));
        }
    }
    return inlines::Diaphane{std::move(content), {}};
}

}  // namespace

// Takes the corpus by value because its strings are moved into the tree. Title and author come
// first, ahead of any section, and sentences are numbered across the whole document without
// restarting at headings.
Document build_annotated_document(AnnotatedCorpus corpus) {
    Blocks document;
    std::vector<OpenSection> open;
    std::uint64_t sentence_number = 0;

    if (corpus.title) document.push_back(front_matter_paragraph("=", *corpus.title));
    if (corpus.author) document.push_back(front_matter_paragraph("=:", *corpus.author));

    // Each section is released once built, so the corpus and the tree are not held whole
    // together.
    for (CorpusSection& held : corpus.sections) {
        CorpusSection section = std::move(held);
        if (auto* heading = std::get_if<CorpusHeading>(&section)) {
            // Headings of levels 1, 2, 2, 1 show the nesting: the second 2 closes the first into
            // the open 1, and the last 1 closes the remaining 2 and then the first 1, which goes
            // to the document.
            std::uint64_t level = heading->level == 0 ? 1 : heading->level;
            while (!open.empty() && open.back().level >= level) close_innermost(open, document);
            blocks::ParaSimmere block;
            block.symbol = std::string(heading_symbol(level));
            block.mirrored = true;
            block.taxis = Taxis::absent();
            block.lemma.push_back(inlines::Text{std::move(heading->text)});
            open.push_back({level, std::move(block)});
            continue;
        }
        Inlines inlines;
        ParagraphElements& elements = std::get<CorpusParagraph>(section).elements;
        inlines.reserve(elements.size());
        for (ParagraphElement& element : elements) {
            if (auto* sentence = std::get_if<CorpusSentence>(&element))
                inlines.push_back(sentence_inline(*sentence, ++sentence_number));
            else
                inlines.push_back(inlines::Text{std::move(std::get<CorpusText>(element).text)});
        }
        push_into_open_section(open, document, blocks::Paragraph{std::move(inlines)});
    }
    while (!open.empty()) close_innermost(open, document);
    // A section reaches the document only when it is closed, so the stack has to be emptied before
    // the blocks are moved out.
    return Document{std::string(kCorpusDialektos), std::move(document), std::nullopt};
}

// Adds text to the end of the items, joining it to a text item already there, so that repeated
// calls do not leave neighbouring runs. Empty text adds nothing.
void push_sentence_text(SentenceItems& items, std::string_view text) {
    if (text.empty()) return;
    if (!items.empty())
        if (auto* run = std::get_if<CorpusText>(&items.back())) {
            run->text.append(text);
            return;
        }
    items.push_back(CorpusText{std::string(text)});
}

namespace {

bool has_balanced_parentheses(std::string_view text) {
    std::size_t depth = 0;
    for (char c : text) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A close without an open fails at once, so ")(" is rejected although its counts
            // match.
            if (depth == 0) return false;
            --depth;
        }
    }
    return depth == 0;
}

}  // namespace

// Stricter than is_writable_value, which lets plain spaces through; a sentence id containing one
// is replaced by the sentence's number.
bool is_usable_parameter(std::string_view text) {
    return !text.empty() && !contains_white_space(text) && has_balanced_parentheses(text);
}

// How a byte of a value is judged while the value is ASCII: most bytes pass as they are.
enum class ValueByte : unsigned char { Plain, Open, Close, WhiteSpace, NonAscii };
// Built at compile time and indexed by unsigned byte. Entries not set here stay zero, which is
// Plain, so Plain must remain the first enumerator. The space, 0x20, is left Plain on purpose of
// the rule in is_writable_value that permits it.
constexpr std::array<ValueByte, 256> kValueBytes = [] {
    std::array<ValueByte, 256> table{};
    table['('] = ValueByte::Open;
    table[')'] = ValueByte::Close;
    for (int c = 0x09; c <= 0x0D; ++c) table[c] = ValueByte::WhiteSpace;
    for (int c = 0x80; c < 0x100; ++c) table[c] = ValueByte::NonAscii;  // decoded below
    return table;
}();

// Accepts non-empty text with balanced parentheses and no white space other than the plain space:
// "a (b) c" passes, while "a)" or a value with a tab does not.
bool is_writable_value(std::string_view text) {
    if (text.empty()) return false;
    // ASCII bytes are judged as they are, their parentheses counted on the way; a value is
    // decoded only from its first other byte.
    std::size_t i = 0, depth = 0;
    for (; i < text.size(); ++i) {
        const ValueByte kind = kValueBytes[static_cast<unsigned char>(text[i])];
        if (kind == ValueByte::Plain) continue;
        if (kind == ValueByte::NonAscii) break;
        if (kind == ValueByte::WhiteSpace) return false;
        if (kind == ValueByte::Open) {
            ++depth;
        } else {
            if (depth == 0) return false;
            --depth;
        }
    }
    if (i == text.size()) return depth == 0;
    // The depth counted so far covers only the ASCII prefix, so the balance is taken again over
    // the whole text.
    if (!has_balanced_parentheses(text)) return false;
    // Starts at the first non-ASCII byte, as the prefix has been judged already; decode_utf8 moves
    // i forward. ASCII after that point is decoded too, hence the exception for the space.
    while (i < text.size()) {
        char32_t c = decode_utf8(text, i);
        if (c != U' ' && is_white_space(c)) return false;
    }
    return true;
}

// start must lie just after the element's opening tag, since the first unmatched close of that
// name ends the collection. Text inside child elements is gathered as well, with entities decoded.
ElementText collect_element_text(const XmlTokens& tokens, std::size_t start, std::string_view name) {
    ElementText result;
    std::size_t depth = 0;
    for (std::size_t i = start; i < tokens.size(); ++i) {
        const XmlToken& token = tokens[i];
        if (const auto* text = token.as<xml::Text>()) {
            result.text += decode_entities(text->text);
        } else if (const auto* close = token.as<xml::Close>()) {
            if (close->name != name) continue;
            if (depth == 0) {
                result.next = i + 1;
                return result;
            }
            --depth;
        } else if (const auto* open = token.as<xml::Open>()) {
            // Only nested elements of the same name are counted, so that an inner close does not
            // end the outer one; a self-closing tag has no close to wait for.
            if (open->name == name && !open->self_closing) ++depth;
        }
    }
    // Without a closing tag the text runs to the end of the tokens, and next is set there so that
    // the caller's scan ends too.
    result.next = tokens.size();
    return result;
}

// Finds the surface at or after the cursor, returns the text skipped to reach it and moves the
// cursor past it. If it is not found, the cursor stays where it is, so later surfaces can still
// match.
std::optional<std::string_view> SurfaceFinder::pass(std::string_view surface) {
    // The cursor only moves forward here, so a surface once missing cannot turn up later;
    // remembering it saves searching the rest of the text again.
    if (missing_.contains(surface)) return std::nullopt;
    std::size_t match = text_.find(surface, cursor_);
    if (match == std::string_view::npos) {
        missing_.insert(surface);
        return std::nullopt;
    }
    std::string_view passed = text_.substr(cursor_, match - cursor_);
    cursor_ = match + surface.size();
    return passed;
}

SentenceItems align_sentence_pieces(std::string_view text, std::vector<TextPiece> pieces) {
    SentenceItems items;
    // Room for one text run before each piece, one token per piece and the closing run; pieces
    // with more tokens make the list grow.
    items.reserve(pieces.size() * 2 + 1);
    SurfaceFinder finder(text);
    for (TextPiece& piece : pieces) {
        // For the text "a b" and the pieces "a" and "b", the passed texts are empty and then one
        // space, giving a, space, b. A piece whose surface is not found still adds its tokens,
        // with no text before them.
        if (std::optional<std::string_view> passed = finder.pass(piece.surface)) push_sentence_text(items, *passed);
        for (AnnotatedToken& token : piece.tokens) items.push_back(std::move(token));
    }
    push_sentence_text(items, finder.rest());
    return items;
}

SentenceItems align_sentence_text(std::string_view text, std::vector<AnnotatedToken> tokens) {
    std::vector<TextPiece> pieces;
    pieces.reserve(tokens.size());
    for (AnnotatedToken& token : tokens) {
        // Copied rather than moved, because the token keeps its form while the piece needs the
        // same string for the search.
        std::string surface = token.form;
        pieces.push_back({std::move(surface), {}});
        pieces.back().tokens.push_back(std::move(token));
    }
    return align_sentence_pieces(text, std::move(pieces));
}

}  // namespace ovren
