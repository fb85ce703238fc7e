// The TEI phrase level: running text with highlighting, quotations, names, notes, pointers,
// editorial markup and linguistic spans, read into inlines of zaduvovodi and its packs.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "endo/tei/tei_readers.hpp"
#include "unicode/unicode.hpp"

namespace ovren::tei {
namespace {

// How an element is turned into inlines; PhraseReader::convert looks the name up and switches on
// the value. Elements that share a value still differ where a case reads the name or attributes,
// as TitleTerm does when it makes the element name the genos. Token does not reach a case of its
// own: convert rewrites it to Sentence or Transparent, or refuses the element.
enum class Phrase : std::uint8_t {
    Hi,
    Emph,
    TitleTerm,
    Foreign,
    Stage,
    SoCalled,
    QSaid,
    Quote,
    Del,
    Annotation,  // "," with the element name as genos
    Named,
    Transparent,
    Flattened,
    Line,
    List,
    Bibl,
    Note,
    App,
    Break,  // lb, pb
    Milestone,
    Gap,
    Dropped,
    Cit,
    Anchor,
    Choice,
    Pointer,
    Sentence,
    Token,  // w, pc: analysed with attributes, else w transparent and pc refused
};

// Built once, on the first call, and shared by all readers; the keys view string literals, so they
// stay valid. The lookup is exact and case-sensitive, and a name that is absent stops the import
// with an "unsupported" error. An element that should vanish quietly therefore needs a row with
// Dropped, not no row.
const std::unordered_map<std::string_view, Phrase>& phrase_table() {
    static const std::unordered_map<std::string_view, Phrase> table = {
        {"hi", Phrase::Hi},
        {"emph", Phrase::Emph},
        {"title", Phrase::TitleTerm},
        {"term", Phrase::TitleTerm},
        {"foreign", Phrase::Foreign},
        {"stage", Phrase::Stage},
        {"soCalled", Phrase::SoCalled},
        {"q", Phrase::QSaid},
        {"said", Phrase::QSaid},
        {"quote", Phrase::Quote},
        {"del", Phrase::Del},
        {"sic", Phrase::Annotation},
        {"corr", Phrase::Annotation},
        {"gloss", Phrase::Annotation},
        {"label", Phrase::Annotation},
        {"unclear", Phrase::Annotation},
        {"supplied", Phrase::Annotation},
        {"rs", Phrase::Named},
        {"seg", Phrase::Named},
        {"name", Phrase::Named},
        {"date", Phrase::Named},
        {"orgName", Phrase::Named},
        {"persName", Phrase::Named},
        {"placeName", Phrase::Named},
        {"dateRange", Phrase::Named},
        {"ex", Phrase::Transparent},
        {"expan", Phrase::Transparent},
        {"abbr", Phrase::Transparent},
        {"add", Phrase::Transparent},
        {"num", Phrase::Transparent},
        {"time", Phrase::Transparent},
        {"span", Phrase::Transparent},
        {"role", Phrase::Transparent},
        {"actor", Phrase::Transparent},
        {"author", Phrase::Transparent},
        {"measure", Phrase::Transparent},
        {"surname", Phrase::Transparent},
        {"genName", Phrase::Transparent},
        {"addName", Phrase::Transparent},
        {"forename", Phrase::Transparent},
        {"roleName", Phrase::Transparent},
        {"nameLink", Phrase::Transparent},
        {"roleDesc", Phrase::Transparent},
        {"mentioned", Phrase::Transparent},
        {"p", Phrase::Flattened},
        {"ab", Phrase::Flattened},
        {"div", Phrase::Flattened},
        {"text", Phrase::Flattened},
        {"body", Phrase::Flattened},
        {"head", Phrase::Flattened},
        {"opener", Phrase::Flattened},
        {"closer", Phrase::Flattened},
        {"salute", Phrase::Flattened},
        {"signed", Phrase::Flattened},
        {"dateline", Phrase::Flattened},
        {"l", Phrase::Line},
        {"list", Phrase::List},
        {"bibl", Phrase::Bibl},
        {"note", Phrase::Note},
        {"app", Phrase::App},
        {"lb", Phrase::Break},
        {"pb", Phrase::Break},
        {"milestone", Phrase::Milestone},
        {"gap", Phrase::Gap},
        {"idno", Phrase::Dropped},
        {"reg", Phrase::Dropped},
        {"desc", Phrase::Dropped},
        {"space", Phrase::Dropped},
        {"figure", Phrase::Dropped},
        {"listBibl", Phrase::Dropped},
        {"castList", Phrase::Dropped},
        {"castGroup", Phrase::Dropped},
        {"listPerson", Phrase::Dropped},
        {"cit", Phrase::Cit},
        {"anchor", Phrase::Anchor},
        {"delSpan", Phrase::Anchor},
        {"addSpan", Phrase::Anchor},
        {"choice", Phrase::Choice},
        {"ref", Phrase::Pointer},
        {"ptr", Phrase::Pointer},
        {"s", Phrase::Sentence},
        {"w", Phrase::Token},
        {"pc", Phrase::Token},
    };
    return table;
}

// Presence alone counts here; the value is not looked at. "type" is in the list because analysis
// falls back to it when "pos" is missing.
bool has_analysis(const xml::Open& o) {
    for (std::string_view a : {"lemma", "pos", "type", "msd", "ana"})
        if (attr(o, a)) return true;
    return false;
}

// End tags that a phrase run passes over when they are not its own.
bool is_skipped_close(std::string_view name) {
    // "cit" has to be here: convert only steps past its start tag, so its end tag turns up in the
    // run around it. tei_inlines tests for its own end tag before asking this, so a run opened by
    // "quote" or "note" still ends at its own tag.
    static constexpr std::array<std::string_view, 9> names = {
        "cit", "l", "p", "q", "sp", "note", "quote", "person", "persName"};
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

// "unsupported {} inline (near: "...{}")": the near text is the last 60 characters of the
// closest non-blank text token before the offending one.
Error unsupported_inline(const XmlTokens& tokens, std::size_t index) {
    std::string_view near;
    // Before the tokens still held, the nearest text is the one kept when they were let go.
    for (std::size_t k = index + 1; k-- > tokens.first_kept();) {
        std::string_view trimmed;
        if (k == tokens.first_kept()) {
            trimmed = tokens.released_text();
        } else {
            const xml::Text* t = tokens[k - 1].as<xml::Text>();
            if (!t) continue;
            trimmed = trim_white_space(t->text);
        }
        if (trimmed.empty()) continue;
        // The cut is counted in characters, not bytes, so it cannot fall inside a UTF-8 sequence:
        // 75 characters skip 15 and keep 60. The std::min below keeps substr from throwing if
        // decoding steps past the end.
        std::size_t chars = count_chars(trimmed);
        std::size_t skip = chars > 60 ? chars - 60 : 0;
        std::size_t i = 0;
        for (std::size_t c = 0; c < skip; ++c) decode_utf8(trimmed, i);
        near = trimmed.substr(std::min(i, trimmed.size()));
        break;
    }
    return tei_import_error("unsupported " + xml_token_debug(tokens[index]) +
                            " inline (near: \"..." + std::string(near) + "\")");
}

// The index of the first end tag of `name` after `from`, or npos; repeated searches that
// start inside an already searched stretch reuse its answer.
std::size_t next_close(const XmlTokens& tokens, std::size_t from, std::string_view name,
                       TeiContext::EndSearch& memo) {
    // If a search from 10 found 40, then each start from 10 to 40 has the same answer, while 41
    // needs a new search. A search that found nothing also answers for each later start. The memo
    // does not record the name, so every element name needs a memo of its own.
    if (memo.valid && from >= memo.from && (memo.found == std::string_view::npos || from <= memo.found))
        return memo.found;
    std::size_t found = std::string_view::npos;
    for (std::size_t k = from; k < tokens.size(); ++k)
        if (tokens[k].is_close(name)) {
            found = k;
            break;
        }
    memo = {from, found, true};
    return found;
}

// Converts one element at a time into the caller's run. It recurses through content, which calls
// tei_inlines, which makes a new reader over the same tokens and context; numbering and search
// memos therefore live in the context and not here.
class PhraseReader {
public:
    PhraseReader(const XmlTokens& tokens, TeiContext& ctx) : tokens_(tokens), ctx_(ctx) {}

    // Converts the start tag at `i`, appending to `run`; returns the index to go on at.
    Result<std::size_t> convert(std::size_t i, InlineRun& run);

private:
    // Reads the element's content and appends its lifted blocks to the run.
    Result<InlineRun> content(std::size_t i, const xml::Open& o, InlineRun& run) {
        // The element must not be self-closing, since reading goes on until an end tag of the same
        // name. Lifted blocks, such as footnote definitions, climb one level with each return, so
        // callers need only deal with the inlines and `next`.
        OVREN_TRY(InlineRun inner, tei_inlines(tokens_, i + 1, o.name, ctx_));
        for (Block& b : inner.blocks) run.blocks.push_back(std::move(b));
        inner.blocks.clear();
        return inner;
    }
    // For elements that become a single simmere around their content, with nothing placed before
    // the text. Cases that put monosims first build the simmere themselves.
    Result<std::size_t> wrap(std::size_t i, const xml::Open& o, InlineRun& run,
                             std::string_view symbol, std::vector<std::string> genoses = {}) {
        OVREN_TRY(InlineRun inner, content(i, o, run));
        run.inlines.push_back(endo_simmere(symbol, std::move(inner.inlines), std::move(genoses)));
        return inner.next;
    }
    Result<std::size_t> quotation(std::size_t i, const xml::Open& o, InlineRun& run);
    Result<std::size_t> inline_list(std::size_t i, InlineRun& run);
    Result<std::size_t> note(std::size_t i, InlineRun& run);
    Result<std::size_t> choice(std::size_t i, InlineRun& run);
    Result<std::size_t> pointer(std::size_t i, const xml::Open& o, InlineRun& run);
    Result<std::size_t> analysis(std::size_t i, const xml::Open& o, InlineRun& run);

    // Both are references, so the tokens and the context must outlive the reader.
    const XmlTokens& tokens_;
    TeiContext& ctx_;
};

Result<std::size_t> PhraseReader::convert(std::size_t i, InlineRun& run) {
    // Needs a start tag at `i`, because the pointer is dereferenced unchecked; tei_inlines has
    // dealt with end tags and text before it calls.
    const xml::Open& o = *tokens_[i].as<xml::Open>();
    const auto& table = phrase_table();
    auto found = table.find(o.name);
    if (found == table.end()) return unsupported_inline(tokens_, i);
    Phrase kind = found->second;
    // Settled before the self-closing test below, so an empty "pc" without analysis attributes is
    // refused and not silently skipped.
    if (kind == Phrase::Token) {
        if (has_analysis(o)) kind = Phrase::Sentence;
        else if (o.name == "w") kind = Phrase::Transparent;
        else return unsupported_inline(tokens_, i);
    }
    // A self-closing element has no end tag, so reading its content would swallow what follows.
    // Only the four kinds that give output without content go on; the others leave nothing behind.
    if (o.self_closing && kind != Phrase::Break && kind != Phrase::Milestone &&
        kind != Phrase::Gap && kind != Phrase::Pointer)
        return i + 1;

    switch (kind) {
    case Phrase::Hi: {
        auto rend = attr(o, "rend");
        // Only the exact values "b" and "bold" give "*"; a missing rend or a longer value such as
        // "bold italic" gives "/".
        bool bold = rend && (*rend == "b" || *rend == "bold");
        return wrap(i, o, run, bold ? "*" : "/");
    }
    case Phrase::Emph: return wrap(i, o, run, "/");
    case Phrase::TitleTerm: return wrap(i, o, run, "/", {std::string(o.name)});
    case Phrase::Foreign: {
        std::vector<std::string> genoses = {"foreign"};
        if (auto lang = attr(o, "xml:lang")) push_genos(genoses, to_lowercase(*lang));
        return wrap(i, o, run, "/", std::move(genoses));
    }
    case Phrase::Stage: return wrap(i, o, run, ":(");
    case Phrase::SoCalled: return wrap(i, o, run, "\"\"");
    case Phrase::QSaid: {
        std::vector<std::string> genoses;
        // "said" always gets the genos, "q" only when it names a speaker with "who". The monosims
        // built from the attributes go before the quoted text in the body.
        if (o.name == "said" || attr(o, "who")) genoses.emplace_back("said");
        for (std::string& g : tei_said_genoses(o.attrs)) genoses.push_back(std::move(g));
        OVREN_TRY(InlineRun inner, content(i, o, run));
        Inlines body = said_annotation_monosims(o.attrs);
        for (Inline& x : inner.inlines) body.push_back(std::move(x));
        run.inlines.push_back(endo_simmere("\"\"", std::move(body), std::move(genoses)));
        return inner.next;
    }
    case Phrase::Quote: return quotation(i, o, run);
    case Phrase::Del: return wrap(i, o, run, ",", {"del"});
    case Phrase::Annotation: return wrap(i, o, run, ",", {std::string(o.name)});
    case Phrase::Named: {
        std::optional<NameAnnotation> note = tei_name_monosims(o.name, o.attrs);
        OVREN_TRY(InlineRun inner, content(i, o, run));
        // Without an annotation the element leaves no trace and its content joins the run, as for
        // Transparent. Otherwise the monosims come first and the text after them, in one ","
        // simmere.
        if (!note) {
            for (Inline& x : inner.inlines) run.inlines.push_back(std::move(x));
            return inner.next;
        }
        Inlines body = std::move(note->monosims);
        for (Inline& x : inner.inlines) body.push_back(std::move(x));
        run.inlines.push_back(endo_simmere(",", std::move(body), {std::move(note->genos)}));
        return inner.next;
    }
    case Phrase::Transparent: {
        OVREN_TRY(InlineRun inner, content(i, o, run));
        for (Inline& x : inner.inlines) run.inlines.push_back(std::move(x));
        return inner.next;
    }
    case Phrase::Flattened: {
        // Keeps the words of neighbouring blocks apart once the block structure is gone: "a"
        // followed by a p holding "b" reads "a b". At the start of a run there is nothing to
        // separate, so no space is added.
        if (!run.inlines.empty()) run.inlines.push_back(text_inline(" "));
        OVREN_TRY(InlineRun inner, content(i, o, run));
        for (Inline& x : inner.inlines) run.inlines.push_back(std::move(x));
        return inner.next;
    }
    case Phrase::Line: {
        OVREN_TRY(InlineRun inner, content(i, o, run));
        // Trimmed before joining so that the separator alone sets the spacing: two adjacent l
        // elements "a" and "b" give "a / b". The test on run.inlines keeps a separator from
        // opening the run.
        trim_inline_run(inner.inlines);
        if (!run.inlines.empty()) run.inlines.push_back(text_inline(" / "));
        for (Inline& x : inner.inlines) run.inlines.push_back(std::move(x));
        return inner.next;
    }
    case Phrase::List: return inline_list(i, run);
    case Phrase::Bibl: {
        OVREN_TRY(InlineRun inner, content(i, o, run));
        if (!run.inlines.empty()) {
            const auto* last = run.inlines.back().as<inlines::Text>();
            // Looks at the last character of the preceding text, decoded backward so that white
            // space of several bytes is recognised too, to avoid doubling the space. If the last
            // inline is not text, the space is added.
            bool ends_in_space = false;
            if (last && !last->text.empty()) {
                std::size_t end = last->text.size();
                ends_in_space = is_white_space(decode_utf8_backward(last->text, end));
            }
            if (!ends_in_space) run.inlines.push_back(text_inline(" "));
        }
        for (Inline& x : inner.inlines) run.inlines.push_back(std::move(x));
        run.inlines.push_back(text_inline(" "));
        return inner.next;
    }
    case Phrase::Note: return note(i, run);
    case Phrase::App: {
        OVREN_TRY(InlineRun app, tei_apparatus(tokens_, i + 1, ctx_));
        for (Inline& x : app.inlines) run.inlines.push_back(std::move(x));
        for (Block& b : app.blocks) run.blocks.push_back(std::move(b));
        return app.next;
    }
    case Phrase::Break:
        // Becomes a space so that the words on both sides do not run together.
        run.inlines.push_back(text_inline(" "));
        return skip_empty_pair(tokens_, i);
    case Phrase::Milestone: {
        // A milestone that milestone_of gives no inline for is treated like a line break and
        // leaves a space.
        if (std::optional<Inline> m = milestone_of(o)) run.inlines.push_back(std::move(*m));
        else run.inlines.push_back(text_inline(" "));
        return skip_element(tokens_, i);
    }
    case Phrase::Gap:
        // The mark is the same whatever the attributes say, and any content, such as a desc, is
        // skipped with the element.
        run.inlines.push_back(text_inline("[\u2026]"));
        return skip_element(tokens_, i);
    case Phrase::Dropped: return skip_element(tokens_, i);
    // Steps inside without a nested read, so the quote and bibl within are converted straight into
    // the current run. The end tag is later passed over by way of is_skipped_close.
    case Phrase::Cit: return i + 1;
    case Phrase::Anchor: return skip_empty_pair(tokens_, i);
    case Phrase::Choice: return choice(i, run);
    case Phrase::Pointer: return pointer(i, o, run);
    case Phrase::Sentence: return analysis(i, o, run);
    case Phrase::Token: break;
    }
    return unsupported_inline(tokens_, i);
}

// Verse goes to tei_verse_quote, which keeps its own reading rules; anything else is read as a
// phrase run and trimmed at both ends inside the quotation marks.
Result<std::size_t> PhraseReader::quotation(std::size_t i, const xml::Open& o, InlineRun& run) {
    auto type = attr(o, "type");
    bool verse = type && *type == "verse";
    if (!verse) {
        // Without type="verse" the first token that is not blank decides. A quote that opens with
        // prose and has an l further on is read as prose, and the l is then joined by the Line
        // case.
        const xml::Open* first = open_at(tokens_, skip_blank(tokens_, i + 1));
        verse = first && (first->name == "lg" || first->name == "sp" || first->name == "l");
    }
    if (verse) {
        OVREN_TRY(InlineRun quote, tei_verse_quote(tokens_, i + 1, ctx_));
        run.inlines.push_back(endo_simmere("\"\"", std::move(quote.inlines)));
        // tei_verse_quote is called directly and not through content, so its lifted blocks have to
        // be handed on here.
        for (Block& b : quote.blocks) run.blocks.push_back(std::move(b));
        return quote.next;
    }
    OVREN_TRY(InlineRun inner, content(i, o, run));
    trim_inline_run(inner.inlines);
    run.inlines.push_back(endo_simmere("\"\"", std::move(inner.inlines)));
    return inner.next;
}

// Flattens a list inside running text into its entries joined by "; ": items "a" and "b" give "a;
// b". A head or label counts as an entry like any other. Nested lists are consumed by content, so
// the first "list" end tag seen here is this list's own.
Result<std::size_t> PhraseReader::inline_list(std::size_t i, InlineRun& run) {
    bool added = false;
    std::size_t k = i + 1;
    while (true) {
        if (k >= tokens_.size()) return unterminated("list");
        const XmlToken& t = tokens_[k];
        if (const xml::Close* c = t.as<xml::Close>()) {
            if (c->name == "list") return k + 1;
            return unsupported_token(t, "in an inline list");
        }
        if (const xml::Text* x = t.as<xml::Text>()) {
            if (!is_blank(x->text)) return unsupported_token(t, "in an inline list");
            ++k;
            continue;
        }
        const xml::Open& o = *t.as<xml::Open>();
        // Breaks between entries leave no space, unlike those in running text, because the
        // separators already keep the entries apart.
        if (o.name == "pb" || o.name == "lb" || o.name == "milestone") {
            k = skip_empty_pair(tokens_, k);
            continue;
        }
        if (o.name != "item" && o.name != "head" && o.name != "label" && o.name != "person")
            return unsupported_token(t, "in an inline list");
        // Skipped before a separator is written, so an empty-element entry does not leave a stray
        // "; ".
        if (o.self_closing) {
            ++k;
            continue;
        }
        if (!added) {
            if (!run.inlines.empty()) run.inlines.push_back(text_inline(" "));
        } else {
            run.inlines.push_back(text_inline("; "));
        }
        added = true;
        OVREN_TRY(InlineRun inner, content(k, o, run));
        for (Inline& x : inner.inlines) run.inlines.push_back(std::move(x));
        k = inner.next;
    }
}

Result<std::size_t> PhraseReader::note(std::size_t i, InlineRun& run) {
    // Remembered so the number can be given back if the note turns out empty. The label is drawn
    // before the content is read, so a note outside gets its label before the notes nested in it.
    std::uint64_t before = ctx_.note_counter;
    std::string onym = fresh_label("n", ctx_.note_counter, ctx_.input_ids);
    OVREN_TRY(BlockRun note, tei_note(tokens_, i + 1, ctx_));
    // A note counts as empty if it has no blocks or only paragraphs without inlines; any other
    // block keeps it. The callout goes into the text at this point, while the definition travels
    // outward with the lifted blocks.
    bool kept = false;
    for (const Block& b : note.blocks) {
        const auto* p = b.as<blocks::Paragraph>();
        if (!p || !p->inlines.empty()) kept = true;
    }
    if (kept) {
        run.inlines.push_back(footnote_callout(onym));
        run.blocks.push_back(footnote_block(onym, std::move(note.blocks)));
    } else {
        // Puts the counter back so that a dropped note uses up no number and the next one starts
        // from the same place.
        ctx_.note_counter = before;
    }
    return note.next;
}

// Sorts the children into an edited reading (reg, corr, expan) and a transmitted form (sic, abbr,
// orig), in either order. A sic "teh" with a corr "the" becomes a diaphane with "teh" in a "?~"
// monosim, followed by "the". If a group occurs twice, the later child replaces the earlier,
// inlines and blocks together.
Result<std::size_t> PhraseReader::choice(std::size_t i, InlineRun& run) {
    // The notes of whichever form is kept keep their definitions.
    Inlines reading, transmitted;
    Blocks reading_blocks, transmitted_blocks;
    std::size_t k = i + 1;
    while (true) {
        if (k >= tokens_.size()) return unterminated("choice");
        const XmlToken& t = tokens_[k];
        if (const xml::Open* o = t.as<xml::Open>()) {
            bool is_reading = o->name == "reg" || o->name == "corr" || o->name == "expan";
            bool is_transmitted = o->name == "sic" || o->name == "abbr" || o->name == "orig";
            if (!is_reading && !is_transmitted) return unsupported_in(t, "choice");
            // Leaves its side unset, so an empty corr lets the sic stand as the text.
            if (o->self_closing) {
                ++k;
                continue;
            }
            OVREN_TRY(InlineRun inner, tei_inlines(tokens_, k + 1, o->name, ctx_));
            (is_reading ? reading : transmitted) = std::move(inner.inlines);
            (is_reading ? reading_blocks : transmitted_blocks) = std::move(inner.blocks);
            k = inner.next;
            continue;
        }
        if (t.is_close("choice")) break;
        if (is_blank_token(t)) {
            ++k;
            continue;
        }
        return unsupported_in(t, "choice");
    }
    if (reading.empty()) {
        for (Inline& x : transmitted) run.inlines.push_back(std::move(x));
        for (Block& b : transmitted_blocks) run.blocks.push_back(std::move(b));
        return k + 1;
    }
    // From here on the transmitted form survives at most as plain text in a monosim, which cannot
    // hold callouts, so only the blocks of the reading are passed on.
    for (Block& b : reading_blocks) run.blocks.push_back(std::move(b));
    std::string plain;
    append_inline_text(transmitted, plain);
    // The words joined by single spaces.
    std::string paradosis = collapse_whitespace(trim_white_space(plain));
    // The transmitted text is used as a parameter only if it is not empty and its parentheses pair
    // up. Checking the depth at each ")" catches "a)(b", which ends at depth 0 but falls to -1 on
    // the way. If the test fails, the reading is kept alone.
    long depth = 0;
    bool balanced = !paradosis.empty();
    for (char c : paradosis) {
        if (c == '(') ++depth;
        else if (c == ')' && --depth < 0) balanced = false;
    }
    if (depth != 0) balanced = false;
    if (!balanced) {
        for (Inline& x : reading) run.inlines.push_back(std::move(x));
        return k + 1;
    }
    inlines::Diaphane d;
    d.content.push_back(inlines::Monosim{"?~", std::move(paradosis), {}});
    for (Inline& x : reading) d.content.push_back(std::move(x));
    run.inlines.push_back(std::move(d));
    return k + 1;
}

Result<std::size_t> PhraseReader::pointer(std::size_t i, const xml::Open& o, InlineRun& run) {
    std::optional<std::string_view> target = attr(o, "target");
    // An empty target is treated like a missing one, so the element just passes its text through.
    if (target && target->empty()) target.reset();

    std::vector<std::string> pointers;
    if (target) {
        // All words of the target must begin with "#" for it to be local. "#a #b" gives pointers;
        // "#a b.xml" gives none, and the whole value is then written as one link.
        bool local = true;
        std::size_t p = 0;
        std::string_view t = *target;
        while (p < t.size()) {
            std::size_t j = p;
            if (is_white_space(decode_utf8(t, j))) {
                p = j;
                continue;
            }
            if (t[p] != '#') local = false;
            while (p < t.size()) {
                // Decodes on a copy of the position, so p stops on the white space that ends the
                // word and the outer loop skips it.
                std::size_t k = p;
                if (is_white_space(decode_utf8(t, k))) break;
                p = k;
            }
        }
        if (local) pointers = collect_pointers(t);
    }

    if (!pointers.empty()) {
        // A pointer directly followed by the note it points to is that note's own callout.
        std::size_t end = i;
        // "ref" and other pointers use separate memos because next_close does not store the name
        // it searched for. If no end tag is found, this test is passed over and reading the
        // content below reports the error.
        if (!o.self_closing)
            end = next_close(tokens_, i + 1, o.name, o.name == "ref" ? ctx_.ref_end : ctx_.ptr_end);
        if (end != std::string_view::npos) {
            std::size_t after = skip_blank(tokens_, end + 1);
            const xml::Open* note = open_at(tokens_, after);
            if (note && note->name == "note") {
                auto id = attr(*note, "xml:id");
                // Returns the index of the note's start tag, so the main loop converts the note
                // next and its callout replaces the pointer. The pointer's own text is dropped
                // with it.
                if (id && std::find(pointers.begin(), pointers.end(), std::string(*id)) != pointers.end())
                    return after;
            }
        }
    }

    // Read only after the check above, because content already hands lifted blocks to the run and
    // could not be undone.
    Inlines text;
    std::size_t next = i + 1;
    if (!o.self_closing) {
        OVREN_TRY(InlineRun inner, content(i, o, run));
        text = std::move(inner.inlines);
        next = inner.next;
    }

    // Without local pointers: no target leaves the text alone, a target with text gives "text
    // (target)", and a target without text gives just the link.
    if (pointers.empty()) {
        if (!target) {
            for (Inline& x : text) run.inlines.push_back(std::move(x));
        } else if (!text.empty()) {
            for (Inline& x : text) run.inlines.push_back(std::move(x));
            run.inlines.push_back(text_inline(" ("));
            run.inlines.push_back(link_inline(std::string(*target)));
            run.inlines.push_back(text_inline(")"));
        } else {
            run.inlines.push_back(link_inline(std::string(*target)));
        }
        return next;
    }

    auto type = attr(o, "type");
    bool bibr = type && *type == "bibr";
    // One pointer into the bibliography, or type="bibr", makes the whole set a citation.
    bool citation = bibr;
    for (const std::string& p : pointers)
        if (ctx_.bibliography_ids.contains(p)) citation = true;
    // An ordinary cross-reference keeps its text in the run, followed by one monosim for each
    // pointer.
    if (!citation) {
        for (Inline& x : text) run.inlines.push_back(std::move(x));
        for (const std::string& p : pointers) run.inlines.push_back(pointer_monosim(false, ctx_, p));
        return next;
    }
    Inlines monosims = pointer_monosim_list(pointers, bibr, ctx_);
    if (text.empty()) {
        for (Inline& x : monosims) run.inlines.push_back(std::move(x));
        return next;
    }
    // In a citation with text the monosims come before the text, both held in one diaphane;
    // without text they go into the run bare.
    inlines::Diaphane d;
    d.content = std::move(monosims);
    for (Inline& x : text) d.content.push_back(std::move(x));
    run.inlines.push_back(std::move(d));
    return next;
}

// Puts the linguistic annotations before the content in one diaphane. It serves "s" as well as "w"
// and "pc" with analysis attributes, and the name decides which attributes are read.
Result<std::size_t> PhraseReader::analysis(std::size_t i, const xml::Open& o, InlineRun& run) {
    OVREN_TRY(InlineRun inner, content(i, o, run));
    Inlines notes;
    if (o.name == "s") {
        std::string param;
        // "n" is looked at only when there is no xml:id; an xml:id that yields an empty parameter
        // goes straight to the counter.
        if (auto id = attr(o, "xml:id")) param = monosim_parameter(*id);
        else if (auto n = attr(o, "n")) param = monosim_parameter(*n);
        // The counter moves only for sentences without a usable label. The content has been read
        // by now, so an unlabelled s nested in another gets the lower number.
        if (param.empty()) param = std::to_string(++SENTENCE_COUNTER);
        notes.push_back(inlines::Monosim{"!.", std::move(param), {}});
    } else {
        if (auto lemma = attr(o, "lemma")) notes.push_back(monosim_inline("!=", *lemma));
        auto pos = attr(o, "pos");
        if (!pos) pos = attr(o, "type");
        if (pos) notes.push_back(monosim_inline("!/", *pos));
        // The bars between features become commas: "Case=Nom|Number=Sing" is stored as
        // "Case=Nom,Number=Sing".
        if (auto msd = attr(o, "msd")) {
            std::string features(*msd);
            std::replace(features.begin(), features.end(), '|', ',');
            notes.push_back(monosim_inline("!%", features));
        }
    }
    if (auto ana = attr(o, "ana")) {
        Inlines more = ana_monosims(*ana);
        for (Inline& x : more) notes.push_back(std::move(x));
    }
    inlines::Diaphane d;
    d.content = std::move(notes);
    for (Inline& x : inner.inlines) d.content.push_back(std::move(x));
    run.inlines.push_back(std::move(d));
    return inner.next;
}

}  // namespace

// The main loop of the phrase level, also used for the content of list items and table cells.
// `start` is the token after the start tag, and run.next ends up just past the matching end tag.
// Nested elements of the same name are read whole by convert, so the first end tag named
// `end_name` is the one that closes this run.
Result<InlineRun> tei_inlines(const XmlTokens& tokens, std::size_t start,
                              std::string_view end_name, TeiContext& ctx) {
    TEI_ENTER(ctx);
    PhraseReader reader(tokens, ctx);
    InlineRun run;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated(end_name);
        const XmlToken& t = tokens[i];
        if (const xml::Close* c = t.as<xml::Close>()) {
            if (c->name == end_name) {
                // Only the start is trimmed here; callers that need a clean end, such as
                // quotations and verse lines, trim again themselves.
                trim_inline_start(run.inlines);
                run.next = i + 1;
                return run;
            }
            // An end tag that is neither the run's own nor on the skip list means the nesting is
            // not understood, so the import stops.
            if (!is_skipped_close(c->name)) return unsupported_inline(tokens, i);
            ++i;
            continue;
        }
        if (const xml::Text* x = t.as<xml::Text>()) {
            // Entities are decoded first so that white space written as a character reference is
            // seen by the collapse.
            std::string text = collapse_whitespace(decode_entities(x->text));
            if (!text.empty()) run.inlines.push_back(text_inline(std::move(text)));
            ++i;
            continue;
        }
        // convert may return an index far ahead, past a whole element, or just the next token, as
        // for cit. Its errors end this run too.
        OVREN_TRY(i, reader.convert(i, run));
    }
}

}  // namespace ovren::tei
