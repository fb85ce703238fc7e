// The block level of the FictionBook reader: bodies, sections (headings by their nesting
// level), cites and epigraphs, poems as verse blocks, tables as one-row-per-line table
// blocks, and images as media inclusions under "media/".
#include "fb2/reader.hpp"
#include "ident/ident.hpp"

namespace ovren {

// Turns a binary's id into one path component: "a/b" becomes "a-b", so the name holds no directory
// part. Names that are empty or stand for a directory give no file name, and the caller then
// leaves the image out.
std::optional<std::string> fb2_binary_file_name(std::string_view id) {
    std::string name(id);
    for (char& c : name)
        if (c == '/' || c == '\\') c = '-';
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

namespace fb2 {

namespace {

// Takes its parts by value and moves them in, so callers hand over their blocks and inlines
// without copying. Parts not given stay empty, and the onym stays absent.
Block para_sim(std::string symbol, Blocks grammata, Inlines lemma = {}, Inlines hypograph = {},
               std::optional<std::string> onym = std::nullopt) {
    blocks::ParaSimmere s;
    s.symbol = std::move(symbol);
    s.lemma = std::move(lemma);
    s.grammata = std::move(grammata);
    s.hypograph = std::move(hypograph);
    s.episim.onym = std::move(onym);
    return s;
}

// Levels count from 1: 1 gives "#", 3 gives "###", and 4 or deeper gives "####". Level 0 must not
// be passed, since level - 1 would wrap around; the section reader passes level + 1.
std::string heading_symbol(std::size_t level) {
    static const char* const symbols[] = {"#", "##", "###", "####"};
    return symbols[level < 4 ? level - 1 : 3];
}

// Appends `more` to `run`, with one space between them when both hold something.
void append_spaced(Inlines& run, Inlines more) {
    if (!run.empty() && !more.empty()) run.push_back(text_inline(" "));
    for (Inline& i : more) run.push_back(std::move(i));
}

// The paragraphs of a title joined by single spaces.
Result<InlineResult> convert_fb2_title(Fb2ImportContext& context, const XmlTokens& tokens,
                                      std::size_t start) {
    // Expects start just after the title's opening tag. The result's next lies after the closing
    // tag, or at the end of the tokens when that tag is missing. Tokens outside the paragraphs are
    // skipped.
    InlineResult result;
    std::size_t i = start;
    while (i < tokens.size() && !tokens[i].is_close("title")) {
        const xml::Open* open = tokens[i].as<xml::Open>();
        if (open && !open->self_closing && open->name == "p") {
            OVREN_TRY(InlineResult p, convert_fb2_inlines(context, tokens, i + 1, "p"));
            append_spaced(result.inlines, std::move(p.inlines));
            i = p.next;
        } else {
            ++i;
        }
    }
    result.next = i < tokens.size() ? i + 1 : i;
    return result;
}

// The blocks read from one element, with next as the index of the first token the reader did not
// consume. The caller must continue from there.
struct BlocksResult {
    Blocks blocks;
    std::size_t next = 0;
};

// One table row per line of a "+" block: "| a | b |". A row without end tag ends with its
// table, so that the text after the table is not taken into it.
Result<BlocksResult> convert_fb2_table(Fb2ImportContext& context, const XmlTokens& tokens,
                                       std::size_t start) {
    Strophe rows;
    std::size_t i = start;
    while (i < tokens.size() && !tokens[i].is_close("table")) {
        const xml::Open* open = tokens[i].as<xml::Open>();
        // Advancing before the test lets skipped tokens simply continue, and puts the cell loop on
        // the token after the row's opening tag.
        ++i;
        if (!open || open->name != "tr" || open->self_closing) continue;
        StichosLine line;
        while (i < tokens.size() && !tokens[i].is_close("tr") && !tokens[i].is_close("table")) {
            const xml::Open* cell = tokens[i].as<xml::Open>();
            if (!cell || (cell->name != "td" && cell->name != "th")) {
                ++i;
                continue;
            }
            // A cell adds "| " before its content and a space after it, and the row ends with a
            // last "|". Cells a and b thus read "| a | b |", the form that write_table splits
            // again on export.
            line.push_back(text_inline("| "));
            if (cell->self_closing) {
                // An empty cell keeps the columns after it in place.
                ++i;
            } else {
                OVREN_TRY(InlineResult r, convert_fb2_inlines(context, tokens, i + 1, cell->name));
                for (Inline& n : r.inlines) line.push_back(std::move(n));
                i = r.next;
            }
            line.push_back(text_inline(" "));
        }
        // The row may also have stopped at the table's closing tag, which must stay for the outer
        // loop to see.
        if (i < tokens.size() && tokens[i].is_close("tr")) ++i;
        line.push_back(text_inline("|"));
        rows.push_back(std::move(line));
    }
    if (i < tokens.size()) ++i;
    blocks::Stichoi table;
    table.symbol = "+";
    // All rows form a single strophe, with one line for each row.
    table.strophes.push_back(std::move(rows));
    BlocksResult result;
    result.blocks.push_back(std::move(table));
    result.next = i;
    return result;
}

// A poem: its epigraphs, one "~" verse block, its dates.
Result<BlocksResult> convert_fb2_poem(Fb2ImportContext& context, const XmlTokens& tokens,
                                      std::size_t start) {
    // Epigraphs and dates are held apart from the verse, so the result has a fixed order of
    // epigraphs, verse, dates, wherever they stood in the poem.
    Blocks epigraphs;
    Blocks dates;
    blocks::Stichoi verse;
    verse.symbol = "~";
    std::size_t i = start;
    while (i < tokens.size() && !tokens[i].is_close("poem")) {
        const xml::Open* open = tokens[i].as<xml::Open>();
        if (!open || open->self_closing) {
            ++i;
            continue;
        }
        std::string_view name = open->name;
        if (name == "title") {
            OVREN_TRY(InlineResult t, convert_fb2_title(context, tokens, i + 1));
            // A later title replaces an earlier one.
            verse.lemma = std::move(t.inlines);
            i = t.next;
        } else if (name == "epigraph") {
            // An epigraph holds ordinary blocks, so the section reader takes it, stopping at the
            // epigraph's own closing tag. Its text-author comes back separately and becomes the
            // hypograph.
            OVREN_TRY(SectionResult e, convert_fb2_section(context, tokens, i + 1, name, 0));
            epigraphs.push_back(para_sim("\"/", std::move(e.blocks), {}, std::move(e.text_author)));
            i = e.next;
        } else if (name == "stanza") {
            Strophe strophe;
            ++i;
            while (i < tokens.size() && !tokens[i].is_close("stanza")) {
                const xml::Open* child = tokens[i].as<xml::Open>();
                if (!child || child->self_closing) {
                    ++i;
                } else if (child->name == "v") {
                    OVREN_TRY(InlineResult v, convert_fb2_inlines(context, tokens, i + 1, "v"));
                    // An empty line cannot be written inside a strophe (it would read
                    // back as a strophe break), so it is left out.
                    if (!v.inlines.empty()) strophe.push_back(std::move(v.inlines));
                    i = v.next;
                } else if (child->name == "title" || child->name == "subtitle") {
                    // A heading inside a stanza is passed over as a whole, so that its text does
                    // not turn into verse lines.
                    OVREN_TRY(i, find_end_tag(tokens, i + 1, child->name));
                } else {
                    ++i;
                }
            }
            if (i < tokens.size()) ++i;
            // A stanza left without lines adds no strophe.
            if (!strophe.empty()) verse.strophes.push_back(std::move(strophe));
        } else if (name == "text-author") {
            OVREN_TRY(InlineResult a, convert_fb2_inlines(context, tokens, i + 1, name));
            // Several authors share one hypograph, separated by spaces.
            append_spaced(verse.hypograph, std::move(a.inlines));
            i = a.next;
        } else if (name == "date") {
            OVREN_TRY(InlineResult d, convert_fb2_inlines(context, tokens, i + 1, name));
            if (!d.inlines.empty()) dates.push_back(sim_paragraph("-/", std::move(d.inlines)));
            i = d.next;
        } else {
            // Other elements are skipped together with their content.
            OVREN_TRY(i, find_end_tag(tokens, i + 1, name));
        }
    }
    BlocksResult result;
    result.blocks = std::move(epigraphs);
    result.blocks.push_back(std::move(verse));
    for (Block& b : dates) result.blocks.push_back(std::move(b));
    result.next = i < tokens.size() ? i + 1 : i;
    return result;
}

}  // namespace

// Reads the content of any block container up to the closing tag called name, or to the end of the
// tokens. Sections, cites, epigraphs and unknown wrappers all come through here recursively. Title
// and text-author are returned beside the blocks, because each kind of container places them
// differently.
Result<SectionResult> convert_fb2_section(Fb2ImportContext& context, const XmlTokens& tokens,
                                          std::size_t start, std::string_view name,
                                          std::size_t level) {
    // Stops input that nests too deeply before the recursion goes on. It belongs together with the
    // decrement of context.depth before the return.
    OVREN_TRY_STATUS(check_fb2_depth(context));
    SectionResult result;
    Blocks& out = result.blocks;
    std::size_t i = start;
    while (i < tokens.size()) {
        const XmlToken& t = tokens[i];
        if (t.is_close(name)) {
            ++i;
            break;
        }
        const xml::Open* open = t.as<xml::Open>();
        // Text between elements and stray closing tags carry no block, so they are passed over.
        if (!open) {
            ++i;
            continue;
        }
        std::string_view child = open->name;
        if (open->self_closing) {
            ++i;
            if (child == "image") {
                // Only references inside the document, those starting with "#", become media:
                // "#cover.png" gives "media/cover.png". An image without a reference adds nothing.
                std::string_view href = find_href(open->attrs).value_or("");
                if (href.starts_with('#'))
                    if (std::optional<std::string> file = fb2_binary_file_name(href.substr(1)))
                        out.push_back(blocks::Enmedia{"media/" + *file});
            } else if (child == "empty-line") {
                Inlines stars;
                // On export, a paragraph holding just this "**" sim is written as an empty line
                // again, whatever its content.
                stars.push_back(text_inline(" * * * "));
                out.push_back(sim_paragraph("**", std::move(stars)));
            }
            continue;
        }
        if (child == "p" || child == "subtitle") {
            OVREN_TRY(InlineResult p, convert_fb2_inlines(context, tokens, i + 1, child));
            // Paragraphs and subtitles without content leave no block.
            if (!p.inlines.empty())
                out.push_back(child == "p" ? Block(blocks::Paragraph{std::move(p.inlines)})
                                           : sim_paragraph("#_", std::move(p.inlines)));
            i = p.next;
        } else if (child == "title") {
            OVREN_TRY(InlineResult title, convert_fb2_title(context, tokens, i + 1));
            result.title = std::move(title.inlines);
            i = title.next;
        } else if (child == "text-author") {
            OVREN_TRY(InlineResult a, convert_fb2_inlines(context, tokens, i + 1, child));
            append_spaced(result.text_author, std::move(a.inlines));
            i = a.next;
        } else if (child == "section") {
            std::optional<std::string> onym;
            // An id that is not a valid onym is dropped, and the section itself is still read.
            if (std::optional<std::string_view> id = find_attribute(open->attrs, "id"); id && is_valid_onym(*id))
                onym = std::string(*id);
            OVREN_TRY(SectionResult inner, convert_fb2_section(context, tokens, i + 1, child, level + 1));
            // An untitled section becomes "_" but still counts as a level. A titled section inside
            // an untitled one, read from level 0, therefore gets "##".
            bool titled = !inner.title.empty();
            out.push_back(para_sim(titled ? heading_symbol(level + 1) : std::string("_"),
                                   std::move(inner.blocks), std::move(inner.title), {}, std::move(onym)));
            i = inner.next;
        } else if (child == "cite" || child == "epigraph") {
            // The level passes unchanged, since a quotation is no step in the heading hierarchy.
            // Its text-author becomes the hypograph of the quotation.
            OVREN_TRY(SectionResult inner, convert_fb2_section(context, tokens, i + 1, child, level));
            out.push_back(para_sim(child == "cite" ? "\"" : "\"/", std::move(inner.blocks), {},
                                   std::move(inner.text_author)));
            i = inner.next;
        } else if (child == "poem") {
            OVREN_TRY(BlocksResult poem, convert_fb2_poem(context, tokens, i + 1));
            for (Block& b : poem.blocks) out.push_back(std::move(b));
            i = poem.next;
        } else if (child == "table") {
            OVREN_TRY(BlocksResult table, convert_fb2_table(context, tokens, i + 1));
            for (Block& b : table.blocks) out.push_back(std::move(b));
            i = table.next;
        } else if (child == "image" || child == "annotation") {
            // Both are skipped with all they contain; images given as empty elements were handled
            // above.
            OVREN_TRY(i, find_end_tag(tokens, i + 1, child));
        } else {
            // An unknown element is transparent: its blocks join this container at the same level,
            // its title serves only if none was found yet, and its text-authors are added to those
            // here.
            OVREN_TRY(SectionResult inner, convert_fb2_section(context, tokens, i + 1, child, level));
            for (Block& b : inner.blocks) out.push_back(std::move(b));
            if (result.title.empty()) result.title = std::move(inner.title);
            for (Inline& n : inner.text_author) result.text_author.push_back(std::move(n));
            i = inner.next;
        }
    }
    --context.depth;
    result.next = i;
    return result;
}

}  // namespace fb2
}  // namespace ovren
