// HTML block converter: headings, paragraphs, divisions, block quotations, preformatted
// code, images and lists; verse and table divisions become one Stichoi "~". Every other
// element, and non-blank text at block level, is refused.
#include "endo/markup/html.hpp"
#include "unicode/unicode.hpp"

namespace ovren::markup {
namespace {


// The heading level of a name "h" followed by a number from 1 to 6, else 0.
std::size_t heading_level(std::string_view name) {
    if (name.size() < 2 || name.front() != 'h') return 0;
    // A name such as "hr" has no number after the "h" and gives 0, and "h7" is out of range, so
    // neither is taken as a heading.
    std::optional<std::uint64_t> level = parse_u64_plus(name.substr(1));
    return level && *level >= 1 && *level <= 6 ? static_cast<std::size_t>(*level) : 0;
}

Error unclosed(std::string_view name) { return html_import_error("unclosed `<" + std::string(name) + ">`"); }

// Starts just after the "pre" start tag. A "code" element counts only as the very first token, and
// its end tag must then come directly before that of "pre".
Result<HtmlBlockRun> preformatted(const XmlTokens& tokens, std::size_t i) {
    const std::size_t n = tokens.size();
    bool code = false;
    if (i < n && tokens[i].is_open("code")) {
        code = true;
        ++i;
    }
    std::string text;
    for (; i < n; ++i) {
        const xml::Text* t = tokens[i].as<xml::Text>();
        // Text tokens are joined until something else appears. If that is another element, the
        // end-tag checks below refuse the input.
        if (!t) break;
        text += decode_entities(t->text);
    }
    if (code) {
        if (i >= n || !tokens[i].is_close("code")) return html_import_error("unclosed `<code>` in `<pre>`");
        ++i;
    }
    if (i >= n || !tokens[i].is_close("pre")) return html_import_error("unclosed `<pre>`");
    // Non-empty code ends in a line feed: "a" becomes "a\n", "a\n" stays as it is, and empty code
    // stays empty.
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    Blocks one;
    one.push_back(blocks::Enlexis{std::move(text), {}});
    return HtmlBlockRun{std::move(one), i + 1};
}

// The first token alone decides how the item is read: non-blank text or one of the four inline
// elements makes the whole item a single paragraph, and anything else is read as blocks. Both
// readers consume the "li" end tag.
Result<HtmlBlockRun> list_item_content(const XmlTokens& tokens, std::size_t i) {
    bool inline_content = false;
    if (i < tokens.size()) {
        const XmlToken& first = tokens[i];
        if (const xml::Open* o = first.as<xml::Open>())
            inline_content = o->name == "em" || o->name == "span" || o->name == "code" || o->name == "strong";
        else if (const xml::Text* t = first.as<xml::Text>())
            inline_content = !is_blank(t->text);
    }
    if (!inline_content) return html_blocks(tokens, i, std::string_view("li"));
    OVREN_TRY(HtmlInlineRun run, html_inlines(tokens, i, "li", false));
    Blocks one;
    one.push_back(blocks::Paragraph{std::move(run.inlines)});
    return HtmlBlockRun{std::move(one), run.next};
}

Result<HtmlBlockRun> list(const XmlTokens& tokens, std::size_t i, bool ordered) {
    const std::string_view name = ordered ? "ol" : "ul";
    Blocks items;
    while (true) {
        if (i >= tokens.size())
            return html_import_error("expected `<li>` or `</" + std::string(name) + ">`");
        const XmlToken& token = tokens[i];
        if (token.is_open("li")) {
            // The default number is the item's position. A readable "value" changes that one item
            // and does not shift later ones: three items with only the second set to 7 get 1, 7
            // and 3. An unreadable value leaves the position in place.
            std::uint64_t number = items.size() + 1;
            if (ordered) {
                std::optional<std::string_view> value = find_attribute(token, "value");
                if (value)
                    if (std::optional<std::uint64_t> v = parse_u64_plus(*value)) number = *v;
            }
            OVREN_TRY(HtmlBlockRun item, list_item_content(tokens, i + 1));
            items.push_back(para_sim(ordered ? "." : "-", true,
                                     ordered ? Taxis::of(number) : Taxis::absent(), std::move(item.blocks)));
            // The item's reader stopped after its end tag, so the loop goes on with the next
            // sibling or the end of the list.
            i = item.next;
        } else if (token.is_close(name)) {
            Blocks one;
            // The items sit inside one outer block whose symbol tells ordered from unordered; a
            // list without items still yields this block.
            one.push_back(para_sim(ordered ? ".." : "--", true, Taxis::absent(), std::move(items)));
            return HtmlBlockRun{std::move(one), i + 1};
        } else if (const xml::Text* t = token.as<xml::Text>(); t && is_blank(t->text)) {
            ++i;
        } else {
            return html_import_error("expected `<li>` or `</" + std::string(name) + ">`");
        }
    }
}

// Takes the index after the start tag. Only the first class word can select the verse or table
// reader, so "verse x" is a verse while "x verse" is an ordinary division.
Result<HtmlBlockRun> division(const XmlTokens& tokens, std::size_t i, const xml::Open& tag) {
    std::vector<std::string> words = class_words(tag);
    if (!words.empty() && (words.front() == "verse" || words.front() == "table")) {
        const bool table = words.front() == "table";
        // The selecting word is removed so that only the remaining words are passed on;
        // html_verse_division() puts "table" back itself.
        words.erase(words.begin());
        Taxis taxis = Taxis::absent();
        // A missing or unreadable number leaves the taxis absent and is not an error.
        if (std::optional<std::string_view> value = find_attribute(tag.attrs, "data-taxis"))
            if (std::optional<std::uint64_t> v = parse_u64_plus(*value)) taxis = Taxis::of(*v);
        return html_verse_division(tokens, i, table, taxis, std::move(words));
    }
    OVREN_TRY(HtmlBlockRun run, html_blocks(tokens, i, std::string_view("div")));
    blocks::ParaSimmere block = para_sim("_", true, Taxis::absent(), std::move(run.blocks));
    // The class words move into genoses, and a non-empty "id" becomes the onym.
    block.episim.genoses = std::move(words);
    std::optional<std::string_view> id = find_attribute(tag.attrs, "id");
    if (id && !id->empty()) block.episim.onym = std::string(*id);
    Blocks one;
    one.push_back(std::move(block));
    return HtmlBlockRun{std::move(one), run.next};
}

// One block element starting at the start tag at `i`.
Result<HtmlBlockRun> block_element(const XmlTokens& tokens, std::size_t i, const xml::Open& tag) {
    std::string_view name = tag.name;
    // A self-closed container ("<p/>", "<div/>") holds nothing and adds nothing.
    if (tag.self_closing && name != "img") {
        // No end tag follows such an element, so the readers below would run on in search of one.
        // Self-closed names not listed here fall through and are refused at the end.
        if (heading_level(name) || name == "p" || name == "div" || name == "blockquote" || name == "pre" ||
            name == "ul" || name == "ol")
            return HtmlBlockRun{{}, i + 1};
    }
    if (std::size_t level = heading_level(name)) {
        // Passing the tag's own name means a heading opened as "h2" must be closed as "h2".
        OVREN_TRY(HtmlInlineRun run, html_inlines(tokens, i + 1, name, false));
        Blocks one;
        one.push_back(heading_block(level, std::move(run.inlines)));
        return HtmlBlockRun{std::move(one), run.next};
    }
    if (name == "p") {
        OVREN_TRY(HtmlInlineRun run, html_inlines(tokens, i + 1, "p", false));
        Blocks one;
        one.push_back(blocks::Paragraph{std::move(run.inlines)});
        return HtmlBlockRun{std::move(one), run.next};
    }
    if (name == "div") return division(tokens, i + 1, tag);
    if (name == "blockquote") {
        OVREN_TRY(HtmlBlockRun run, html_blocks(tokens, i + 1, std::string_view("blockquote")));
        Blocks one;
        one.push_back(para_sim(">", false, Taxis::absent(), std::move(run.blocks)));
        return HtmlBlockRun{std::move(one), run.next};
    }
    if (name == "pre") return preformatted(tokens, i + 1);
    if (name == "img") {
        std::optional<std::string_view> src = find_attribute(tag.attrs, "src");
        if (!src) return html_import_error("img without src");
        std::size_t next = i + 1;
        // An "img" written with a separate end tag has it consumed here; otherwise html_blocks()
        // would meet it as an unexpected end tag.
        if (!tag.self_closing && next < tokens.size() && tokens[next].is_close("img")) ++next;
        Blocks one;
        one.push_back(blocks::Enmedia{std::string(*src)});
        return HtmlBlockRun{std::move(one), next};
    }
    if (name == "ul" || name == "ol") return list(tokens, i + 1, name == "ol");
    return html_import_error("unsupported element at block level: `<" + std::string(name) + ">`");
}

}  // namespace

// Each round takes one word and then the white space after it. The text is decoded by code point,
// so white space beyond ASCII can separate words too.
std::vector<std::string> class_words(const xml::Open& tag) {
    std::vector<std::string> words;
    std::optional<std::string_view> value = find_attribute(tag.attrs, "class");
    if (!value) return words;
    std::string_view s = *value;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        while (i < s.size()) {
            // decode_utf8() advances the copy j, and i follows only once the character is known to
            // belong to the current run.
            std::size_t j = i;
            if (is_white_space(decode_utf8(s, j))) break;
            i = j;
        }
        // Leading white space makes the first run empty, and the test keeps an empty word out.
        if (i > start) words.emplace_back(s.substr(start, i - start));
        while (i < s.size()) {
            std::size_t j = i;
            if (!is_white_space(decode_utf8(s, j))) break;
            i = j;
        }
    }
    return words;
}

// Elements nest through recursion: a reader for inner content consumes its own end tag, so an end
// tag seen in this loop either closes this level or is an error. Without a closing name, any end
// tag is an error and the end of the tokens is the normal finish.
Result<HtmlBlockRun> html_blocks(const XmlTokens& tokens, std::size_t start,
                                 std::optional<std::string_view> closing) {
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(html_import_error));
    (void)guard;
    Blocks out;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) {
            if (closing) return unclosed(*closing);
            return HtmlBlockRun{std::move(out), i};
        }
        const XmlToken& token = tokens[i];
        if (const xml::Close* c = token.as<xml::Close>()) {
            if (closing && c->name == *closing) return HtmlBlockRun{std::move(out), i + 1};
            return html_import_error("unexpected `</" + std::string(c->name) + ">`");
        }
        if (const xml::Text* t = token.as<xml::Text>()) {
            // White space between elements is layout and is skipped; any other text needs an
            // enclosing element.
            std::string_view trimmed = trim_white_space(t->text);
            if (!trimmed.empty())
                return html_import_error("bare text at block level: `" + std::string(trimmed) + "`");
            ++i;
            continue;
        }
        // End tags and text are handled above, so the token must be a start tag here, and the
        // pointer is dereferenced on that ground.
        OVREN_TRY(HtmlBlockRun element, block_element(tokens, i, *token.as<xml::Open>()));
        // An element may give no block at all, as a self-closed container does, so the results are
        // appended as a list.
        for (Block& block : element.blocks) out.push_back(std::move(block));
        i = element.next;
    }
}

}  // namespace ovren::markup
