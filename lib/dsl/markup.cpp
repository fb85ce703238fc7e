// One line of DSL inline markup as koine and dovevovodu inlines.
#include <algorithm>
#include <iterator>

#include "dsl_internal.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Open tags beyond this depth lose their markup and keep their content, so that no line
// builds a tree deeper than the document language can read back.
constexpr std::size_t kMaxTagDepth = 100;

// The bottom frame of the stack has an empty name and gathers the line's finished inlines; it is
// never converted. `argument` is what follows the first white space in the tag, and is absent when
// the tag has none.
struct DslTagFrame {
    std::string name;
    Inlines content;
    std::optional<std::string> argument;
};

std::string to_utf8(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) append_utf8(out, c);
    return out;
}

std::u32string_view trim_chars(std::u32string_view s) {
    while (!s.empty() && is_white_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_white_space(s.back())) s.remove_suffix(1);
    return s;
}

// Appends the list. A short list grows to its exact size, as most lines' lists stay short;
// a long one doubles, since a line of many tags appends to one list many times.
void splice(Inlines& into, Inlines&& from) {
    if (into.empty()) {
        into = std::move(from);
        return;
    }
    // With 16 items in a capacity of 16, one more makes need 17, past the exact limit, so the list
    // reserves 32 and the next 15 single appends move nothing.
    constexpr std::size_t kExactUpTo = 16;
    std::size_t need = into.size() + from.size();
    if (need > into.capacity()) into.reserve(need <= kExactUpTo ? need : std::max(need, 2 * into.capacity()));
    into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Turns a closed frame into what its parent receives, consuming its content. Inner tags were
// converted when they were popped, so the content is finished inlines. A name not handled here
// falls through to the last line and yields its content unwrapped.
Inlines convert_dsl_tag(DslTagFrame& frame, const DslCardContext& context,
                        std::vector<std::string>& media) {
    const std::string& name = frame.name;
    auto sim = [&](const char* symbol, std::vector<std::string> genoses = {}) {
        Inlines out;
        out.push_back(dsl_inline_sim(symbol, std::move(frame.content), std::move(genoses)));
        return out;
    };
    if (name == "b") return sim("*");
    if (name == "i") return sim("/");
    if (name == "p") return sim("[");
    if (name == "t") return sim("=%");
    if (name == "ex") return sim("~");
    if (name == "url") return sim("><");
    if (name == "trn") {
        if (context.contents_code.empty()) return sim("=>");
        return sim("=>", {context.contents_code});
    }
    // The value is whatever follows the first "=", whatever the attribute is called:
    // `name="Russian"` gives Russian, then "ru". Without an argument or a "=" the code is empty
    // and the content stays unwrapped.
    if (name == "lang") {
        std::string value;
        if (frame.argument) {
            std::size_t eq = frame.argument->find('=');
            if (eq != std::string::npos)
                value = std::string(strip_quotes(trim_white_space(std::string_view(*frame.argument).substr(eq + 1))));
        }
        std::string code = dsl_language_code(value);
        if (code.empty()) return std::move(frame.content);
        return sim(",", {code});
    }
    if (name == "*") {
        inlines::Diaphane diaphane;
        diaphane.content = std::move(frame.content);
        diaphane.episim.genoses.push_back("secondary");
        Inlines out;
        out.push_back(std::move(diaphane));
        return out;
    }
    // The combining acute accent follows the flattened content, so it lands on the last character:
    // "a" becomes "a" plus U+0301. Markup nested inside is dropped.
    if (name == "'") {
        Inlines out;
        out.push_back(inlines::Text{dsl_plain_text(frame.content) + "\u0301"});
        return out;
    }
    // The content names a media file: it goes to the line's media list and leaves nothing in the
    // text.
    if (name == "s") {
        std::string file = dsl_plain_text(frame.content);
        if (!file.empty()) media.push_back(std::move(file));
        return {};
    }
    if (name == "ref") {
        Inlines out;
        out.push_back(resolve_dsl_reference(context.links, dsl_plain_text(frame.content)));
        return out;
    }
    return std::move(frame.content);
}

}  // namespace

// Walks the line by code point, gathering literal text in `buffer` and open tags on `stack`. A
// closing tag converts its frame into the parent's content, and what is left in the bottom frame
// is the result.
DslLine convert_dsl_markup(const DslCardContext& context, std::string_view line) {
    std::u32string chars;
    chars.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) chars.push_back(decode_utf8(line, i));
    const std::size_t n = chars.size();

    DslLine result;
    std::vector<DslTagFrame> stack(1);
    std::string buffer;
    // Found once, so that a "[" with no "]" after it is taken as text without searching the rest
    // of the line each time. It also guarantees that the search for the closing bracket below
    // succeeds.
    std::size_t last_close_bracket = chars.rfind(U']');

    // Must run before an inline is added or the stack changes, or the pending text would land
    // after it or in the wrong frame.
    auto flush = [&] {
        if (buffer.empty()) return;
        stack.back().content.push_back(inlines::Text{std::move(buffer)});
        buffer.clear();
    };
    auto pop_into_parent = [&] {
        DslTagFrame frame = std::move(stack.back());
        stack.pop_back();
        splice(stack.back().content, convert_dsl_tag(frame, context, result.media));
    };

    std::size_t i = 0;
    while (i < n) {
        char32_t c = chars[i];
        // The escaped character goes straight to the buffer, so "\[" or "\~" has no special
        // meaning. A lone backslash at the end stands for itself; `i` then passes `n`, which ends
        // the loop.
        if (c == U'\\') {
            append_utf8(buffer, i + 1 < n ? chars[i + 1] : U'\\');
            i += 2;
            continue;
        }
        if (c == U'~') {
            // The key goes to the buffer, not back into `chars`, so brackets or tildes within it
            // are not read as markup.
            buffer += context.key;
            ++i;
            continue;
        }
        if (c == U'<' && i + 1 < n && chars[i + 1] == U'<') {
            // The text between the marks is taken raw, without escapes, tags or "~". An unclosed
            // reference runs to the end of the line.
            std::size_t close = chars.find(U">>", i + 2);
            std::size_t end = close == std::u32string::npos ? n : close;
            flush();
            stack.back().content.push_back(resolve_dsl_reference(
                context.links, to_utf8(std::u32string_view(chars).substr(i + 2, end - i - 2))));
            i = close == std::u32string::npos ? n : close + 2;
            continue;
        }
        if (c == U'[' && i + 1 < n && last_close_bracket != std::u32string::npos &&
            last_close_bracket > i) {
            std::size_t close = chars.find(U']', i + 1);
            std::u32string_view tag = std::u32string_view(chars).substr(i + 1, close - i - 1);
            i = close + 1;
            if (!tag.empty() && tag.front() == U'/') {
                flush();
                std::string name = to_utf8(trim_chars(tag.substr(1)));
                if (name.empty()) continue;
                // The innermost match is closed together with all tags opened inside it: in
                // "[b][i]x[/b]" the i frame is popped into b, then b into the bottom frame. A
                // later "[/i]" matches nothing and is dropped. The search stops above index 0, so
                // the bottom frame stays.
                for (std::size_t k = stack.size(); k-- > 1;) {
                    if (stack[k].name != name) continue;
                    while (stack.size() > k) pop_into_parent();
                    break;
                }
                continue;
            }
            std::size_t ws = 0;
            while (ws < tag.size() && !is_white_space(tag[ws])) ++ws;
            std::string name = to_utf8(trim_chars(tag.substr(0, ws)));
            std::optional<std::string> argument;
            if (ws < tag.size()) argument = to_utf8(trim_chars(tag.substr(ws)));
            // A margin tag opens no frame, so it needs no closing tag; the last one on the line
            // wins.
            if (name.size() == 2 && name[0] == 'm' && name[1] >= '0' && name[1] <= '9') {
                result.margin = static_cast<std::uint8_t>(name[1] - '0');
                continue;
            }
            // The stack size includes the bottom frame, so 100 open tags make 101 and the next
            // opening tag is skipped.
            if (stack.size() > kMaxTagDepth) continue;
            flush();
            stack.push_back({std::move(name), {}, std::move(argument)});
            continue;
        }
        append_utf8(buffer, c);
        ++i;
    }
    // The last text must reach the innermost frame before the tags still open are closed,
    // innermost first.
    flush();
    while (stack.size() > 1) pop_into_parent();
    result.inlines = std::move(stack.front().content);
    trim_dsl_inlines(result.inlines);
    return result;
}

}  // namespace ovren
