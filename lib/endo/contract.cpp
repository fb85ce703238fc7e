// The importer contract: error construction, the per-thread nesting guard and the small
// builders that importers share for inline sequences and bibliography blocks.
#include "endo/endo.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

// Gathers what the importers share: making errors, counting open recursion levels, cleaning text
// and building document nodes. Text is read as UTF-8, stepping with decode_utf8 where white space
// beyond ASCII must count. The trimming functions edit an Inlines list in place and change only
// Text nodes, so a node of another kind at an end stops them there. The builders take content by
// value and move it into new nodes; field, entry and references blocks nest in that order to form
// a bibliography. The only shared state is the per-thread depth counter that NestingGuard raises
// and lowers.
Error import_error(std::string_view format, std::string_view message) {
    std::string text;
    text.reserve(format.size() + message.size() + 9);
    text.append(format).append(" import: ").append(message);
    return Error(ErrorKind::MissingResource, std::move(text));
}

Error import_message_error(std::string_view format, std::string_view message) {
    std::string text;
    // The 9 is the length of " import: ", so the three appends need no second allocation.
    text.reserve(format.size() + message.size() + 9);
    text.append(format).append(" import: ").append(message);
    return Error::message(std::move(text));
}

std::string_view strip_bom(std::string_view text) {
    constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
    // At most one mark goes; a second one stays as text. The result is a view into the caller's
    // buffer and lives no longer than it.
    if (text.starts_with(utf8_bom)) text.remove_prefix(utf8_bom.size());
    return text;
}

Error tei_import_error(std::string_view message) { return import_error("tei", message); }
Error docbook_import_error(std::string_view message) { return import_error("docbook", message); }

// --- Nesting guard -----------------------------------------------------------------------

namespace {
// Since the count belongs to a thread, a guard must be destroyed on the thread that entered it, or
// the wrong counter is lowered.
thread_local std::size_t nesting_depth = 0;
}

Result<NestingGuard> NestingGuard::enter(ImportErrorFn make_error) {
    // Tested before the increment, because a failed entry returns no guard that could undo it.
    // With 63 levels open one more is granted; with 64 open the call fails and the count stays 64.
    if (nesting_depth >= MAX_NESTING_DEPTH)
        return make_error("nesting deeper than " + std::to_string(MAX_NESTING_DEPTH) +
                          " levels");
    ++nesting_depth;
    return NestingGuard();
}

NestingGuard::~NestingGuard() {
    // Moving a guard clears active_ in the source, so however often it is moved on its way out of
    // enter, the level is given back once.
    if (active_) --nesting_depth;
}

std::size_t NestingGuard::depth() { return nesting_depth; }

// --- Inline builders ---------------------------------------------------------------------

std::string monosim_parameter(std::string_view text) {
    std::string_view s = trim_white_space(text);
    std::size_t hashes = s.find_first_not_of('#');
    // A text of nothing but "#" finds no other character and becomes empty. A "#" further in is
    // kept.
    s = hashes == std::string_view::npos ? std::string_view() : s.substr(hashes);
    std::string out;
    out.reserve(s.size());
    bool pending_space = false;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        char32_t c = decode_utf8(s, i);
        // Keeps the index within the text should decoding a cut-off sequence step past the end;
        // the slice length below depends on it.
        i = std::min(i, s.size());
        if (is_white_space(c)) {
            pending_space = true;
            continue;
        }
        // The dash is written only when a further character follows and something precedes it. For
        // "## a  b" the hashes go, the space left in front gives no dash, and the result is "a-b".
        if (pending_space && !out.empty()) out.push_back('-');
        pending_space = false;
        out.append(s.substr(start, i - start));
    }
    return out;
}

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_run = false;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // ASCII bytes are handled without decoding. Both branches share in_run, so a run mixing
        // ASCII and other white space, such as a tab followed by U+2003, still gives one space.
        if (b < 0x80) {
            bool ws = b == ' ' || (b >= 0x09 && b <= 0x0D);
            if (ws) {
                if (!in_run) out.push_back(' ');
                in_run = true;
            } else {
                out.push_back(static_cast<char>(b));
                in_run = false;
            }
            ++i;
            continue;
        }
        std::size_t start = i;
        char32_t c = decode_utf8(text, i);
        i = std::min(i, text.size());
        if (is_white_space(c)) {
            if (!in_run) out.push_back(' ');
            in_run = true;
        } else {
            out.append(text.substr(start, i - start));
            in_run = false;
        }
    }
    return out;
}

Inline monosim_inline(std::string_view symbol, std::string_view text) {
    return inlines::Monosim{std::string(symbol), monosim_parameter(text), {}};
}

Inline link_inline(std::string url) {
    Inlines content;
    content.push_back(inlines::Text{std::move(url)});
    return inlines::EndoSimmere{"><", std::move(content), {}, true};
}

Block sim_paragraph(std::string_view symbol, Inlines content, std::optional<std::string> onym) {
    EpisimSuffix episim;
    episim.onym = std::move(onym);
    Inlines one;
    one.push_back(inlines::EndoSimmere{std::string(symbol), std::move(content), std::move(episim), true});
    return blocks::Paragraph{std::move(one)};
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

bool is_blank_line(const Inlines& line) {
    for (const Inline& node : line) {
        const inlines::Text* t = node.as<inlines::Text>();
        // A node that is not Text makes the line count as filled, whatever it holds.
        if (!t || !is_blank(t->text)) return false;
    }
    return true;
}

Inline text_inline(std::string text) { return inlines::Text{std::move(text)}; }

Inline endo_simmere(std::string_view symbol, Inlines content, std::vector<std::string> genoses) {
    EpisimSuffix episim;
    episim.genoses = std::move(genoses);
    return inlines::EndoSimmere{std::string(symbol), std::move(content), std::move(episim), true};
}

namespace {

bool is_blank_text(const Inline& inline_node) {
    const inlines::Text* t = inline_node.as<inlines::Text>();
    return t && is_blank(t->text);
}

void trim_text_start(TreeString& s) {
    std::string_view v = s;
    std::string_view trimmed = trim_white_space(v);
    // Handled first because the pointer difference below needs a trimmed view that still points
    // into the string.
    if (trimmed.empty()) {
        s.clear();
        return;
    }
    // Only the front: keep everything from the first non-space character on.
    s.erase(0, static_cast<std::size_t>(trimmed.data() - v.data()));
}

void trim_text_end(TreeString& s) {
    std::string_view v = s;
    std::string_view trimmed = trim_white_space(v);
    if (trimmed.empty()) {
        s.clear();
        return;
    }
    // Keeps the leading space: for "  ab " the offset 2 plus the trimmed length 2 resizes to 4,
    // leaving "  ab".
    s.resize(static_cast<std::size_t>(trimmed.data() - v.data()) + trimmed.size());
}

}  // namespace

void trim_inline_run(Inlines& inlines) {
    std::size_t first = 0;
    while (first < inlines.size() && is_blank_text(inlines[first])) ++first;
    inlines.erase(inlines.begin(), inlines.begin() + static_cast<std::ptrdiff_t>(first));
    while (!inlines.empty() && is_blank_text(inlines.back())) inlines.pop_back();
    if (inlines.empty()) return;
    // Both outer nodes are now known not to be blank, so trimming cannot empty a Text here. If one
    // node is left it is both front and back and gets trimmed on both sides.
    if (inlines::Text* t = inlines.front().as<inlines::Text>()) trim_text_start(t->text);
    if (inlines::Text* t = inlines.back().as<inlines::Text>()) trim_text_end(t->text);
}

// Unlike trim_inline_run, this looks at one node per end: the Texts " ", " ", "x " become " ",
// "x", with the second blank kept.
void trim_inline_ends(Inlines& inlines) {
    if (inlines.empty()) return;
    if (inlines::Text* t = inlines.front().as<inlines::Text>()) {
        trim_text_start(t->text);
        if (t->text.empty()) {
            inlines.erase(inlines.begin());
            // The erased node may have been the last one, and back() on an empty list is
            // undefined.
            if (inlines.empty()) return;
        }
    }
    if (inlines::Text* t = inlines.back().as<inlines::Text>()) {
        trim_text_end(t->text);
        if (t->text.empty()) inlines.pop_back();
    }
}

void trim_inline_start(Inlines& inlines) {
    std::size_t emptied = 0;
    // Stops at the first Text that keeps something, or at another kind of node. For " ", "  a", "
    // b" the first is emptied, the second becomes "a" and the third is not touched. The emptied
    // ones are erased together afterwards.
    while (emptied < inlines.size()) {
        inlines::Text* t = inlines[emptied].as<inlines::Text>();
        if (!t) break;
        trim_text_start(t->text);
        if (!t->text.empty()) break;
        ++emptied;
    }
    inlines.erase(inlines.begin(), inlines.begin() + static_cast<std::ptrdiff_t>(emptied));
}

void append_verse_monosim(Inlines& inlines, std::string verse) {
    if (!inlines.empty()) {
        const inlines::Text* t = inlines.back().as<inlines::Text>();
        bool ends_in_space = false;
        // An empty Text at the end, or a node of another kind, counts as not ending in white
        // space, so a space is added.
        if (t && !t->text.empty()) {
            std::size_t end = t->text.size();
            ends_in_space = is_white_space(decode_utf8_backward(t->text, end));
        }
        if (!ends_in_space) inlines.push_back(inlines::Text{" "});
    }
    inlines.push_back(inlines::Monosim{"|", std::move(verse), {}});
}

// --- References block --------------------------------------------------------------------

namespace {
Blocks one_text_paragraph(std::string text) {
    Inlines content;
    content.push_back(inlines::Text{std::move(text)});
    Blocks out;
    out.push_back(blocks::Paragraph{std::move(content)});
    return out;
}
}  // namespace

Block field_block(std::string name, std::string value) {
    blocks::ParaSimmere field;
    field.symbol = ":";
    field.lemma.push_back(inlines::Text{std::move(name)});
    field.grammata = one_text_paragraph(std::move(value));
    return field;
}

void push_field_block(Blocks& fields, std::string name, std::string value) {
    // Lets a caller pass a value it may not have; an empty one leaves no field behind.
    if (value.empty()) return;
    fields.push_back(field_block(std::move(name), std::move(value)));
}

Block entry_block(std::string key, std::string type, Blocks fields) {
    blocks::ParaSimmere entry;
    entry.symbol = "&";
    entry.lemma.push_back(inlines::Text{std::move(key)});
    entry.grammata = std::move(fields);
    // Pushed without a test, so an empty type still gives the entry one genos.
    entry.episim.genoses.push_back(std::move(type));
    return entry;
}

Block references_block(Blocks entries) {
    return blocks::Englossis{"dezovadorora", std::move(entries), {}};
}

}  // namespace ovren
