// USFM into ov-usfm: logical lines (notes may span physical lines), marker lines that
// build books, chapters, paragraphs, typed lines and poetry, and the inline reader for
// character markers, verses inside text and notes.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "endo/endo.hpp"
#include "endo/scripture/scripture.hpp"
#include "endo/scripture/scripture_tables.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

// Reads USFM in two layers. LogicalLines hands import_usfm one line at a time, with notes that
// span lines joined up, and UsfmReader sends each to marker_line or text_line. These keep an open
// paragraph or an open poem until another marker flushes it into the current book's blocks. The
// inline content of a line goes through parse_inlines, which calls itself for nested markers and
// parse_note for notes; parse_note in turn calls parse_inlines for each part of the note.
Error usfm_import_error(std::string_view message) { return import_error("usfm", message); }

namespace {

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The run of ASCII letters and digits at `pos`.
std::string_view marker_name_at(std::string_view s, std::size_t pos) {
    // Gives an empty view when no letter or digit stands at pos, which callers use to spot a
    // backslash without a name.
    std::size_t end = pos;
    while (end < s.size() && is_ascii_alnum(s[end])) ++end;
    return s.substr(pos, end - pos);
}

// Byte offset of the first White_Space character at or after `from`, or npos.
std::size_t find_ws(std::string_view s, std::size_t from = 0) {
    std::size_t i = from;
    while (i < s.size()) {
        // decode_utf8 moves j past one whole character, so the search never stops inside a
        // multi-byte one and i stays at the start of the match.
        std::size_t j = i;
        if (is_white_space(decode_utf8(s, j))) return i;
        i = j;
    }
    return std::string_view::npos;
}

// The first white-space separated word.
std::string_view first_word(std::string_view s) {
    s = trim_white_space_start(s);
    // With no white space find_ws gives npos, and the minimum turns that into the full length.
    return s.substr(0, std::min(find_ws(s), s.size()));
}

// Stops at the first inline from the end that is not a Text or has visible text, so a verse number
// or phrase at the end is kept.
void drop_trailing_blank_texts(Inlines& inlines) {
    while (!inlines.empty()) {
        const inlines::Text* t = inlines.back().as<inlines::Text>();
        if (!t || !is_blank(t->text)) break;
        inlines.pop_back();
    }
}

// These markers split a note into parts and need no closer: each part runs to the next such marker
// or to the end of the note.
bool is_note_part_marker(std::string_view name) {
    static constexpr std::string_view parts[] = {"fr", "ft", "fk", "fq", "fqa", "fl",
                                                 "xo", "xt", "xta", "xq", "xk"};
    return std::find(std::begin(parts), std::end(parts), name) != std::end(parts);
}

// Both fields stay npos when there is no closer; callers test start for that.
struct Closer {
    std::size_t start = std::string_view::npos;  // where the closer begins
    std::size_t end = std::string_view::npos;  // just past it
};

// Where the closers of a text stand, so that finding a marker's closer never scans the
// rest of the line again (a line of many unclosed nested markers stays linear).
class CloserIndex {
public:
    explicit CloserIndex(std::string_view text) {
        for (std::size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 1)) {
            std::size_t j = i + 1;
            if (j < text.size() && text[j] == '+') ++j;
            std::size_t end = j + marker_name_at(text, j).size();
            // The key is what stands between the backslash and the asterisk, plus sign included,
            // so "\+nd*" is stored under "+nd" and "\nd*" under "nd". Keys are views into the
            // text, so the index must not outlive it. The scan runs forwards, which leaves each
            // position list sorted.
            if (end < text.size() && text[end] == '*') at_[text.substr(i + 1, end - i - 1)].push_back(i);
        }
    }

    // The closer of a marker named `name` at or after `from`: the nested closer first for a
    // nested marker, then the plain one.
    Closer find(std::size_t from, std::string_view name, bool nested) const {
        if (nested) {
            std::string key = "+";
            key.append(name);
            // A nested closer wins even when a plain one stands nearer.
            if (Closer c = find_key(from, key); c.start != std::string_view::npos) return c;
        }
        return find_key(from, name);
    }

private:
    Closer find_key(std::size_t from, std::string_view key) const {
        auto found = at_.find(key);
        if (found == at_.end()) return {};
        const std::vector<std::size_t>& positions = found->second;
        // Binary search needs the sorted order that the constructor gives.
        auto it = std::lower_bound(positions.begin(), positions.end(), from);
        if (it == positions.end()) return {};
        // The 2 is for the backslash and the asterisk. In "\w x\w*" the closer of "w" starts at 4
        // and ends at 4 + 1 + 2 = 7.
        return {*it, *it + key.size() + 2};
    }

    std::unordered_map<std::string_view, std::vector<std::size_t>> at_;
};

Result<Inlines> parse_note(std::string_view text);

// The buffer's text as a Text inline of its exact size; the buffer keeps its room for the
// next run.
void flush_buffer(std::string& buffer, Inlines& run) {
    if (buffer.empty()) return;
    run.push_back(inlines::Text{std::string(buffer)});
    buffer.clear();
}

// Plain text gathers in buffer and is flushed to run when a marker needs its own inline, so the
// order of the source is kept. A marker other than a note that has no closer takes the rest of the
// text as its content.
Result<Inlines> parse_inlines(std::string_view text) {
    // Every nested marker reads its content again; the guard bounds that recursion.
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(usfm_import_error));
    const CloserIndex closers(text);
    Inlines run;
    std::string buffer;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t bs = text.find('\\', pos);
        if (bs == std::string_view::npos) {
            buffer.append(text.substr(pos));
            break;
        }
        buffer.append(text.substr(pos, bs - pos));
        std::size_t at = bs + 1;
        bool nested = at < text.size() && text[at] == '+';
        if (nested) ++at;
        std::string_view name = marker_name_at(text, at);
        if (name.empty()) return usfm_import_error("unexpected inline marker \\");
        at += name.size();
        // One space after the name belongs to the marker; more than one is content.
        if (at < text.size() && text[at] == ' ') ++at;

        if (name == "v") {
            std::string_view after = text.substr(at);
            std::size_t ws = find_ws(after);
            std::string_view number = after.substr(0, std::min(ws, after.size()));
            std::string_view kept = trim_white_space_end(buffer);
            // The blanks before a verse are trimmed and replaced by the one separate space pushed
            // below. "one \v 2 two" gives Text "one", Text " ", the monosim with "2", then "two".
            // At the start of a text run is empty and no space is added.
            if (!kept.empty()) run.push_back(inlines::Text{std::string(kept)});
            buffer.clear();
            if (!run.empty()) run.push_back(inlines::Text{" "});
            // The space after the number only ends the marker: it is not verse text.
            run.push_back(inlines::Monosim{"|", std::string(number), {}});
            std::string_view rest = trim_white_space_start(after.substr(number.size()));
            // rest is a suffix of text, so its length gives the offset to go on from.
            pos = text.size() - rest.size();
            continue;
        }

        Closer closer = closers.find(at, name, nested);
        bool is_note = name == "f" || name == "x" || name == "fe";
        // A note must be closed within its logical line, unlike the other markers, which may run
        // to the end.
        if (closer.start == std::string_view::npos && is_note)
            return usfm_import_error("unterminated \\" + std::string(name));
        std::string_view content =
            text.substr(at, std::min(closer.start, text.size()) - at);
        std::string name_text(name);
        if (is_note) {
            flush_buffer(buffer, run);
            std::string_view body = trim_white_space(content);
            // Drops the note's caller: a single first character followed by white space. In "+ \ft
            // Or wind" the "+ " goes. "Or wind" keeps its "O", because the next character is not
            // white space, and a body starting with a marker has no caller.
            if (!body.empty() && body[0] != '\\') {
                std::size_t second = 0;
                decode_utf8(body, second);
                if (second < body.size()) {
                    std::size_t third = second;
                    if (is_white_space(decode_utf8(body, third)))
                        body = trim_white_space_start(body.substr(second));
                }
            }
            OVREN_TRY(Inlines note, parse_note(body));
            run.push_back(endo_simmere("^", std::move(note), {name_text}));
        } else if (name == "va" || name == "ca" || name == "vp") {
            // The content of these markers is left out of the result; only the text before them is
            // flushed, and reading goes on after the closer.
            flush_buffer(buffer, run);
        } else if (name == "w" || name == "wh" || name == "wg" || name == "wa" || name == "rb") {
            flush_buffer(buffer, run);
            // What follows the bar is attributes, not text, so "gnat|lemma" keeps only "gnat".
            std::string_view word = content.substr(0, std::min(content.find('|'), content.size()));
            if (word.find('\\') != std::string_view::npos) {
                OVREN_TRY(Inlines inner, parse_inlines(word));
                // The inner inlines are added straight to run, since these markers leave no phrase
                // of their own.
                for (Inline& i : inner) run.push_back(std::move(i));
            } else {
                // The word goes into the buffer, not into run, so it joins the text after it: "a
                // \w b|x\w* c" gives "a " and "b c".
                buffer.append(word);
            }
        } else {
            flush_buffer(buffer, run);
            OVREN_TRY(Inlines inner, parse_inlines(trim_white_space(content)));
            if (name == "wj") {
                Inlines phrase;
                phrase.reserve(inner.size() + 1);
                // The speaker comes first in the phrase, before the spoken content; the extra 1 in
                // the reserve above is for it.
                phrase.push_back(monosim_inline("?:", WJ_SPEAKER));
                for (Inline& i : inner) phrase.push_back(std::move(i));
                run.push_back(endo_simmere(",", std::move(phrase), {name_text}));
            } else {
                run.push_back(endo_simmere(",", std::move(inner), {name_text}));
            }
        }
        // Without a closer the content already reached the end of the text, so reading must stop
        // there.
        pos = closer.end == std::string_view::npos ? text.size() : closer.end;
    }
    flush_buffer(buffer, run);
    return run;
}

// One part of a note; the marker is empty for text that comes before the first part marker.
struct Segment {
    std::string marker;
    std::string text;
};

// Works in two passes: cut the note into segments at the part markers, then parse each segment's
// text on its own. "\fr 1:1 \ft Or wind" gives a phrase holding "1:1", a space and "Or wind".
Result<Inlines> parse_note(std::string_view text) {
    const CloserIndex closers(text);
    // Starting with one segment means back() is valid before any part marker is seen.
    std::vector<Segment> segments(1);
    std::size_t pos = 0;
    while (true) {
        std::size_t bs = text.find('\\', pos);
        if (bs == std::string_view::npos) {
            segments.back().text.append(text.substr(pos));
            break;
        }
        std::size_t at = bs + 1;
        bool nested = at < text.size() && text[at] == '+';
        if (nested) ++at;
        std::string_view name = marker_name_at(text, at);
        at += name.size();
        if (is_note_part_marker(name)) {
            segments.back().text.append(text.substr(pos, bs - pos));
            segments.push_back(Segment{std::string(name), {}});
            if (at < text.size() && text[at] == ' ') ++at;
            pos = at;
            continue;
        }
        Closer closer = closers.find(at, name, nested);
        // Inside a note a character marker must have its closer, though parse_inlines alone would
        // accept it open.
        if (closer.start == std::string_view::npos)
            return usfm_import_error("unterminated \\" + std::string(name) + " in a note");
        // The marker, its content and its closer are copied unread, because parse_inlines reads
        // them in the second pass. Jumping past the closer also keeps part markers inside it from
        // splitting the segment.
        segments.back().text.append(text.substr(pos, closer.end - pos));
        pos = closer.end;
    }
    Inlines out;
    for (Segment& seg : segments) {
        std::string_view body = trim_white_space(seg.text);
        if (body.empty()) continue;
        OVREN_TRY(Inlines inner, parse_inlines(body));
        // Only these two, the origin references, keep their marker as a phrase; other parts are
        // laid flat.
        if (seg.marker == "fr" || seg.marker == "xo") {
            out.push_back(endo_simmere(",", std::move(inner), {seg.marker}));
        } else {
            // Segments were trimmed, so the space between them has to be put back.
            if (!out.empty()) out.push_back(inlines::Text{" "});
            for (Inline& i : inner) out.push_back(std::move(i));
        }
    }
    return out;
}

// --- Line level ----------------------------------------------------------------------------

// The notes a line opens less those it closes.
long note_balance(std::string_view line) {
    // Compares whole names, so "\ft" is not taken for "\f". A line with "\f + \ft a" gives 1, and
    // a later line with "\f*" gives -1.
    long count = 0;
    for (std::size_t i = line.find('\\'); i != std::string_view::npos; i = line.find('\\', i + 1)) {
        std::string_view name = marker_name_at(line, i + 1);
        if (name != "f" && name != "x" && name != "fe") continue;
        std::size_t after = i + 1 + name.size();
        count += after < line.size() && line[after] == '*' ? -1 : 1;
    }
    return count;
}

// The logical lines of a text one at a time: physical lines, joined so that a note opened on
// one line and closed on a later one is read as one line. A line that stands alone is a view
// into the text; only joined lines are copied.
class LogicalLines {
public:
    explicit LogicalLines(std::string_view text) : text_(text) {}

    // The next logical line, or nothing at the end of the text.
    std::optional<std::string_view> next() {
        if (pos_ >= text_.size()) return std::nullopt;
        std::string_view line = physical();
        // A closer with no opener would make this negative; it is held at 0 so that it cannot
        // cancel a note opened later.
        long open_notes = std::max(0L, note_balance(line));
        // A note still open on the last line has nothing to join, so the line is returned as it is
        // and the inline reader reports the missing closer.
        if (open_notes == 0 || pos_ >= text_.size()) return line;
        // The buffer is reused, so a returned joined line is valid only until the next call.
        joined_.assign(line);
        while (open_notes > 0 && pos_ < text_.size()) {
            std::string_view more = physical();
            // The line break inside a note becomes one space, and the indent of the following line
            // is trimmed away.
            joined_.push_back(' ');
            joined_.append(trim_white_space(more));
            open_notes = std::max(0L, open_notes + note_balance(more));
        }
        return std::string_view(joined_);
    }

private:
    // The next physical line without its line end.
    std::string_view physical() {
        std::size_t nl = text_.find('\n', pos_);
        std::string_view line = text_.substr(pos_, nl == std::string_view::npos ? text_.size() - pos_ : nl - pos_);
        pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
        // Accepts CRLF line ends: the carriage return is dropped only in front of a newline.
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string joined_;
};

// Lines with these markers are skipped whole and flush nothing, so an open paragraph or poem goes
// on after them.
bool is_ignored_marker(std::string_view m) {
    static constexpr std::string_view ignored[] = {"ide", "sts", "rem", "iex",
                                                   "usfm", "im", "ie", "ib"};
    return std::find(std::begin(ignored), std::end(ignored), m) != std::end(ignored);
}

// The phrase of a poetry line that holds exactly one "," simmere.
inlines::EndoSimmere* sole_phrase(StichosLine& line) {
    // Gives null once anything has been added after the phrase, so a caller can tell an untouched
    // line from one with continuation text.
    if (line.size() != 1) return nullptr;
    inlines::EndoSimmere* e = line[0].as<inlines::EndoSimmere>();
    return e && e->symbol == "," ? e : nullptr;
}

void append_all(Inlines& to, Inlines from) {
    to.reserve(to.size() + from.size());
    for (Inline& i : from) to.push_back(std::move(i));
}

// The state of the book being read. code is empty until the first \id, and blocks holds only
// finished blocks of the current book. Either the para fields or the strophe fields are in use,
// never both: a poetry line closes the paragraph first, and a paragraph opens only after poetry is
// flushed or when there is none.
struct UsfmReader {
    Blocks books;
    std::optional<std::string> code;
    Blocks blocks;
    bool para_open = false;
    std::optional<std::string> para_style;
    Inlines para_inlines;
    Strophe strophe;
    std::vector<Strophe> strophes;

    void flush_paragraph() {
        drop_trailing_blank_texts(para_inlines);
        // A paragraph left with nothing but blanks adds no block, yet the state below is still
        // reset.
        if (!para_inlines.empty()) {
            // The list grew by doubling: it is kept at its size, while the room it leaves is
            // still of use to the next paragraph.
            para_inlines.shrink_to_fit();
            if (para_style) {
                // A styled paragraph is wrapped in one "_" simmere that carries the style; a plain
                // \p holds its inlines directly.
                Inlines one;
                one.push_back(endo_simmere("_", std::move(para_inlines), {*para_style}));
                blocks.push_back(blocks::Paragraph{std::move(one)});
            } else {
                blocks.push_back(blocks::Paragraph{std::move(para_inlines)});
            }
        }
        para_open = false;
        para_style.reset();
        para_inlines.clear();
    }

    void flush() {
        flush_poetry_block(strophe, strophes, blocks);
        flush_paragraph();
    }

    void open_paragraph(std::optional<std::string> style) {
        // Must come first: flushing resets para_open and para_style, so it would undo the two
        // assignments below.
        flush();
        para_open = true;
        para_style = std::move(style);
    }

    // Finished strophes count too, because after \b the current strophe is empty while the poem
    // goes on.
    bool in_poetry() const { return !strophe.empty() || !strophes.empty(); }

    // The level of a new line that a verse starts: that of the previous poetry line.
    std::string previous_level() {
        StichosLine* prev = nullptr;
        if (!strophe.empty()) prev = &strophe.back();
        else if (!strophes.empty() && !strophes.back().empty()) prev = &strophes.back().back();
        if (prev) {
            if (inlines::EndoSimmere* e = sole_phrase(*prev)) {
                const auto& g = e->episim.genoses;
                if (g.size() == 1 && !g[0].empty() && g[0][0] == 'q') return g[0];
            }
        }
        return "q1";
    }

    // Expects a line that starts with a backslash. The order of the tests matters: ignored names
    // are tried before the tables, and the tables for paragraphs and typed lines get the numbered
    // name. Each branch decides what to flush before it adds content.
    Status marker_line(std::string_view line) {
        std::string_view body = line.substr(1);
        std::size_t ws = find_ws(body);
        std::string_view marker = body.substr(0, std::min(ws, body.size()));
        std::string_view rest;
        if (ws != std::string_view::npos) {
            std::size_t after = ws;
            // Steps over the one white-space character that ended the marker, however many bytes
            // it takes.
            decode_utf8(body, after);
            rest = trim_white_space(body.substr(std::min(after, body.size())));
        }
        if (marker == "id") return book(rest);
        if (is_ignored_marker(marker)) return {};
        if (marker == "v") return verse(rest);
        if (marker == "p") {
            open_paragraph(std::nullopt);
            OVREN_TRY(Inlines in, parse_inlines(rest));
            append_all(para_inlines, std::move(in));
            return {};
        }
        if (marker == "c") {
            // Flushing first puts pending content before the chapter mark. No paragraph is open
            // afterwards, so the next verse opens a plain one or a new marker decides.
            flush();
            std::string_view number = first_word(rest);
            if (number.empty()) return usfm_import_error("\\c without a chapter number");
            Inlines one;
            one.push_back(inlines::Monosim{"##", std::string(number), {}});
            blocks.push_back(blocks::Paragraph{std::move(one)});
            return {};
        }
        std::string_view numbered = numbered_marker(marker);
        if (is_paragraph_style(numbered)) {
            open_paragraph(std::string(numbered));
            OVREN_TRY(Inlines in, parse_inlines(rest));
            append_all(para_inlines, std::move(in));
            return {};
        }
        // In a poem \b ends the strophe but not the poem, and a second one in a row changes
        // nothing. Outside a poem it closes the paragraph.
        if (marker == "b") {
            if (!strophe.empty()) {
                strophes.push_back(std::move(strophe));
                strophe.clear();
            } else if (strophes.empty()) {
                flush_paragraph();
            }
            return {};
        }
        if (std::optional<std::string> level = poetry_level(marker)) {
            // Only the paragraph is flushed, not the poem, so successive poetry markers build up
            // the same strophe.
            flush_paragraph();
            OVREN_TRY(Inlines in, parse_inlines(rest));
            drop_trailing_blank_texts(in);
            StichosLine l;
            // The phrase may be empty, as for a \q1 alone on its line; verse or text_line then
            // fills it.
            l.push_back(endo_simmere(",", std::move(in), {std::move(*level)}));
            strophe.push_back(std::move(l));
            return {};
        }
        if (is_typed_line_marker(numbered)) {
            // A typed line is a block of its own, so it ends any paragraph or poem before it, and
            // nothing stays open after it.
            flush();
            OVREN_TRY(Inlines in, parse_inlines(rest));
            drop_trailing_blank_texts(in);
            Inlines one;
            one.push_back(endo_simmere("_", std::move(in), {std::string(numbered)}));
            blocks.push_back(blocks::Paragraph{std::move(one)});
            return {};
        }
        return usfm_import_error("unsupported marker \\" + std::string(marker));
    }

    Status book(std::string_view rest) {
        std::string_view word = first_word(rest);
        if (word.empty()) return usfm_import_error("\\id without a book code");
        if (code) {
            // flush adds the last pending content to blocks, so it has to run before blocks is
            // moved into the finished book.
            flush();
            books.push_back(book_block(std::move(*code), std::move(blocks)));
            blocks.clear();
        }
        // The book code is stored in lower case: "GEN" becomes "gen".
        code = to_lowercase(word);
        return {};
    }

    // Puts the verse number and its text into whatever is open: the waiting poetry line, a new
    // poetry line, or the paragraph.
    Status verse(std::string_view rest) {
        std::size_t ws = find_ws(rest);
        std::string number(rest.substr(0, std::min(ws, rest.size())));
        std::string_view text =
            ws == std::string_view::npos ? std::string_view() : trim_white_space(rest.substr(ws));
        Inlines run;
        run.push_back(inlines::Monosim{"|", std::move(number), {}});
        if (!text.empty()) {
            OVREN_TRY(Inlines in, parse_inlines(text));
            append_all(run, std::move(in));
        }
        if (in_poetry()) {
            if (!strophe.empty()) {
                inlines::EndoSimmere* phrase = sole_phrase(strophe.back());
                // A \q1 line followed by "\v 3 text" is one line of poetry, so the verse fills the
                // empty phrase instead of starting another line.
                if (phrase && phrase->content.empty()) {
                    phrase->content = std::move(run);
                    return {};
                }
            }
            // The level must be read before the new line is added. After a \b this push starts the
            // next strophe.
            std::string level = previous_level();
            StichosLine l;
            l.push_back(endo_simmere(",", std::move(run), {std::move(level)}));
            strophe.push_back(std::move(l));
            return {};
        }
        // A verse with no open block, as right after \c, starts an unstyled paragraph.
        if (!para_open) {
            para_open = true;
            para_style.reset();
        }
        if (!para_inlines.empty()) para_inlines.push_back(inlines::Text{" "});
        append_all(para_inlines, std::move(run));
        return {};
    }

    Status text_line(std::string_view line) {
        // Tests the current strophe rather than in_poetry, because there must be a last line to
        // continue.
        if (!strophe.empty()) {
            OVREN_TRY(Inlines in, parse_inlines(trim_white_space(line)));
            StichosLine& last = strophe.back();
            inlines::EndoSimmere* phrase = sole_phrase(last);
            if (phrase && phrase->content.empty()) {
                phrase->content = std::move(in);
            } else {
                // Once the phrase has content, continuation text goes after it in the same line,
                // outside the phrase.
                last.push_back(inlines::Text{" "});
                append_all(last, std::move(in));
            }
            return {};
        }
        if (para_open) {
            OVREN_TRY(Inlines in, parse_inlines(trim_white_space(line)));
            if (!para_inlines.empty()) para_inlines.push_back(inlines::Text{" "});
            append_all(para_inlines, std::move(in));
            return {};
        }
        // Reached when nothing is open to take the text, for instance after a heading or a chapter
        // line.
        return usfm_import_error("stray text outside a paragraph: " + std::string(line));
    }
};

}  // namespace

Result<Inlines> parse_usfm_inlines(std::string_view text) { return parse_inlines(text); }

Result<Document> import_usfm(std::string_view text) {
    // A byte order mark left in place would keep the first line from starting with a backslash.
    text = strip_bom(text);
    UsfmReader reader;
    LogicalLines lines(text);
    while (std::optional<std::string_view> logical = lines.next()) {
        // The view may point into the reader's joined buffer, so it is used up within this turn of
        // the loop.
        std::string_view line = trim_white_space_end(*logical);
        if (line.empty()) continue;
        if (line[0] == '\\') {
            OVREN_TRY_STATUS(reader.marker_line(line));
        } else {
            OVREN_TRY_STATUS(reader.text_line(line));
        }
    }
    // The end of the text is no marker, so the last paragraph or poem is still pending and must be
    // flushed before the book is built.
    reader.flush();
    if (!reader.code) return usfm_import_error("missing \\id");
    // book() stores a book only when the next \id arrives, so the last one is added here.
    reader.books.push_back(book_block(std::move(*reader.code), std::move(reader.blocks)));
    return settle_import(Document{"ov-usfm", std::move(reader.books), std::nullopt});
}

}  // namespace ovren
