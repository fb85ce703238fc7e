// Speeches of plays (sp) and speech in prose (said with its label): dialogue blocks in prose
// or verse, dialogue lines, and the prosopon of the speaker.
#include "endo/tei/tei_readers.hpp"

namespace ovren::tei {
namespace {

// Verse when some line and no prose element stands before the speech's first end tag.
bool speech_is_verse(const XmlTokens& tokens, std::size_t from) {
    bool line = false;
    // A single p, ab or quote makes the speech prose even after several lines; a speech with
    // neither lines nor prose elements also counts as not verse.
    for (std::size_t k = from; k < tokens.size() && !tokens[k].is_close("sp"); ++k) {
        const xml::Open* o = tokens[k].as<xml::Open>();
        if (!o) continue;
        if (o->name == "l") line = true;
        else if (o->name == "p" || o->name == "ab" || o->name == "quote") return false;
    }
    return line;
}

}  // namespace

// Reads a speech from just after its start tag. The speaker is taken first, and the rest goes
// either to tei_blocks as prose or through the verse loop below, which accepts only a fixed set of
// elements and reports an error on others.
Result<BlockRun> tei_speech(const XmlTokens& tokens, std::size_t start,
                            std::optional<std::string_view> who, std::size_t depth,
                            TeiContext& ctx) {
    Inlines speaker;
    Blocks speaker_blocks;
    std::size_t i = skip_blank(tokens, start);
    if (const xml::Open* o = open_at(tokens, i); o && o->name == "speaker") {
        if (o->self_closing) {
            ++i;
        } else {
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, "speaker", ctx));
            speaker = std::move(run.inlines);
            speaker_blocks = std::move(run.blocks);
            i = run.next;
        }
    } else {
        // Without a speaker the position goes back to the start, so that blank tokens skipped
        // while looking for one are left to the code that reads the body.
        i = start;
    }
    // The who key is attached only to a printed speaker; it goes in front of the name.
    if (who && !speaker.empty()) speaker.insert(speaker.begin(), monosim_inline("?:", *who));

    bool verse = speech_is_verse(tokens, i);
    const xml::Open* first = open_at(tokens, skip_blank(tokens, i));
    // Verse must also open with l or lg. A speech that starts with a stage direction and continues
    // in lines therefore goes to tei_blocks.
    if (!verse || !first || (first->name != "l" && first->name != "lg")) {
        OVREN_TRY(BlockRun prose, tei_blocks(tokens, i, "sp", depth, ctx));
        BlockRun out;
        if (!speaker.empty()) out.blocks.push_back(para(":", std::move(prose.blocks), std::move(speaker)));
        else out.blocks = std::move(prose.blocks);
        append_blocks(out.blocks, std::move(speaker_blocks));
        out.next = prose.next;
        return out;
    }

    // Lines from all lg groups gather in this one strophe, because lg tags are passed without
    // starting another: two groups of four lines give one strophe of eight. Blocks lifted out of
    // the lines wait in trailing and follow the verse block.
    Strophe lines;
    Blocks trailing;
    while (true) {
        if (i >= tokens.size()) return unterminated("sp");
        const XmlToken& t = tokens[i];
        if (t.as<xml::Text>()) {
            if (!is_blank_token(t)) return unsupported_token(t, "in a verse speech");
            ++i;
            continue;
        }
        if (const xml::Close* c = t.as<xml::Close>()) {
            if (c->name == "lg") {
                ++i;
                continue;
            }
            if (c->name != "sp") return unsupported_token(t, "in a verse speech");
            break;
        }
        const xml::Open& o = *t.as<xml::Open>();
        if (o.name == "lg") {
            ++i;
        } else if (o.name == "l" || o.name == "stage") {
            if (o.self_closing) {
                ++i;
                continue;
            }
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, o.name, ctx));
            trim_inline_run(run.inlines);
            if (o.name == "l") {
                // An empty line is left out, while a stage direction always takes a line of its
                // own.
                if (!run.inlines.empty()) lines.push_back(std::move(run.inlines));
            }
            else lines.push_back({endo_simmere(":(", std::move(run.inlines))});
            append_blocks(trailing, std::move(run.blocks));
            i = run.next;
        } else if (o.name == "lb" || o.name == "pb") {
            OVREN_TRY(i, skip_element(tokens, i));
        } else if (o.name == "gap") {
            lines.push_back({text_inline("[\u2026]")});
            OVREN_TRY(i, skip_element(tokens, i));
        } else if (o.name == "note") {
            if (o.self_closing) {
                ++i;
                continue;
            }
            std::string onym = fresh_label("n", ctx.note_counter, ctx.input_ids);
            OVREN_TRY(BlockRun note, tei_note(tokens, i + 1, ctx));
            // The callout hangs on the last line read. A note before the first line gets an empty
            // line to hold it, since back() on an empty strophe would be undefined.
            if (lines.empty()) lines.emplace_back();
            lines.back().push_back(footnote_callout(onym));
            trailing.push_back(footnote_block(onym, std::move(note.blocks)));
            i = note.next;
        } else if (o.name == "milestone") {
            if (std::optional<Inline> m = milestone_of(o)) lines.push_back({std::move(*m)});
            OVREN_TRY(i, skip_element(tokens, i));
        } else {
            return unsupported_token(t, "in a verse speech");
        }
    }
    blocks::Stichoi block;
    block.symbol = speaker.empty() ? "~" : ":~";
    block.lemma = std::move(speaker);
    block.strophes.push_back(std::move(lines));
    BlockRun out;
    out.blocks.push_back(std::move(block));
    append_blocks(out.blocks, std::move(speaker_blocks));
    append_blocks(out.blocks, std::move(trailing));
    out.next = i + 1;
    return out;
}

// Tells whether the said at this index is followed, blanks aside, by the end of its paragraph;
// what stands before it is not examined. Depth pairs the tags: with one said inside another it
// runs 1, 2, 1, 0, and only the return to 0 is the end that counts. Empty-element saids have no
// end tag and so are not counted.
bool said_fills_paragraph(const XmlTokens& tokens, std::size_t said) {
    const xml::Open* start = open_at(tokens, said);
    if (!start || start->self_closing) return false;
    std::size_t depth = 0;
    for (std::size_t k = said; k < tokens.size(); ++k) {
        const XmlToken& t = tokens[k];
        if (const xml::Open* o = t.as<xml::Open>(); o && o->name == "said" && !o->self_closing) {
            ++depth;
        } else if (t.is_close("said")) {
            if (depth == 0) return false;
            if (--depth == 0) {
                std::size_t after = skip_blank(tokens, k + 1);
                return after < tokens.size() && tokens[after].is_close("p");
            }
        }
    }
    return false;
}

// Reads a said into one block: a ":" dialogue block when it has a label, otherwise a wrapper
// around its text. The token at said must be a start tag, since it is dereferenced unchecked.
Result<BlockRun> tei_said_label(const XmlTokens& tokens, std::size_t said, TeiContext& ctx) {
    const xml::Open& said_tag = *tokens[said].as<xml::Open>();
    std::optional<std::string> key;
    if (auto who = attr(said_tag, "who")) {
        std::string_view k = *who;
        while (!k.empty() && k[0] == '#') k.remove_prefix(1);
        key = std::string(k);
    }

    // Milestones at the very start of the said go to the front of its text.
    Inlines milestones;
    std::size_t i = said + 1;
    while (true) {
        i = skip_blank(tokens, i);
        const xml::Open* o = open_at(tokens, i);
        if (!o || o->name != "milestone") break;
        if (std::optional<Inline> m = milestone_of(*o)) milestones.push_back(std::move(*m));
        OVREN_TRY(i, skip_element(tokens, i));
    }

    Inlines label;
    Blocks lifted;
    if (const xml::Open* o = open_at(tokens, i); o && o->name == "label") {
        if (o->self_closing) {
            ++i;
        } else {
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, "label", ctx));
            trim_inline_run(run.inlines);
            label = std::move(run.inlines);
            lifted = std::move(run.blocks);
            i = run.next;
            // The printed speaker's name loses its closing full stops.
            for (auto it = label.rbegin(); it != label.rend(); ++it) {
                // Deixis inlines at the end are passed over to reach the last real piece of the
                // name, and only that piece is changed: "HAM.." becomes "HAM". If it is not text,
                // the label stays as it is.
                if (it->kind() == InlineKind::Deixis) continue;
                if (auto* text = it->as<inlines::Text>())
                    while (!text->text.empty() && text->text.back() == '.') text->text.pop_back();
                break;
            }
        }
    }

    OVREN_TRY(InlineRun content, tei_inlines(tokens, i, "said", ctx));
    append_blocks(lifted, std::move(content.blocks));
    trim_inline_run(content.inlines);
    Inlines text = std::move(milestones);
    for (Inline& x : content.inlines) text.push_back(std::move(x));

    // A paragraph end tag right after the said is consumed with it. Otherwise the position returns
    // to just after the said, so skipped blanks are not lost to the caller.
    std::size_t next = skip_blank(tokens, content.next);
    if (next < tokens.size() && tokens[next].is_close("p")) ++next;
    else next = content.next;

    BlockRun out;
    out.next = next;
    if (!label.empty()) {
        if (key) label.insert(label.begin(), monosim_inline("?:", *key));
        Blocks grammata;
        grammata.push_back(blocks::Paragraph{std::move(text)});
        append_blocks(grammata, std::move(lifted));
        out.blocks.push_back(para(":", std::move(grammata), std::move(label)));
        return out;
    }
    blocks::Paradiaphane wrapper;
    // Without a label, a who or ana attribute is kept as annotations in front of the text inside a
    // ":-" simmere. With neither, the text stands as a plain paragraph.
    if (key || attr(said_tag, "ana")) {
        Inlines body = said_annotation_monosims(said_tag.attrs);
        for (Inline& x : text) body.push_back(std::move(x));
        wrapper.blocks.push_back(blocks::Paragraph{
            {endo_simmere(":-", std::move(body), tei_said_genoses(said_tag.attrs))}});
    } else {
        wrapper.blocks.push_back(blocks::Paragraph{std::move(text)});
    }
    // Blocks lifted from the label and the text go inside the wrapper, after the paragraph they
    // came from.
    append_blocks(wrapper.blocks, std::move(lifted));
    out.blocks.push_back(std::move(wrapper));
    return out;
}

}  // namespace ovren::tei
