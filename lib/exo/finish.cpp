// What the rules of an XML target cannot say, because a rule sees one node and never its
// neighbours: statements of a TEI header gathered in the order the format requires,
// DocBook content that follows a section kept inside it, later callouts to a DocBook
// footnote turned into references to it, the start and end milestones of scripture
// chapters and verses, named after their book, the title paragraph a USX book requires, and
// USFM verse markers followed by one space.
#include <initializer_list>
#include <optional>
#include <unordered_set>
#include <utility>

#include "exo/render_common.hpp"

namespace ovren {
namespace {

// One tag of an XML text: where it stands and what it is.
struct Tag {
    std::size_t start = 0;
    std::size_t end = 0;  // one past the ">"
    std::string_view name;
    bool closing = false;
    bool empty = false;  // "<x/>"
    bool markup = true;  // false for comments, declarations and processing instructions
};

// The next tag at or after `from`, if any.
std::optional<Tag> next_tag(std::string_view text, std::size_t from) {
    std::size_t lt = text.find('<', from);
    if (lt == std::string_view::npos) return std::nullopt;
    Tag tag;
    tag.start = lt;
    if (text.substr(lt, 4) == "<!--") {
        std::size_t close = text.find("-->", lt + 4);
        tag.end = close == std::string_view::npos ? text.size() : close + 3;
        tag.markup = false;
        return tag;
    }
    std::size_t gt = text.find('>', lt);
    tag.end = gt == std::string_view::npos ? text.size() : gt + 1;
    if (lt + 1 < text.size() && (text[lt + 1] == '?' || text[lt + 1] == '!')) {
        tag.markup = false;
        return tag;
    }
    std::size_t at = lt + 1;
    if (at < text.size() && text[at] == '/') {
        tag.closing = true;
        ++at;
    }
    std::size_t name_end = at;
    while (name_end < tag.end && text[name_end] != ' ' && text[name_end] != '/' &&
           text[name_end] != '>' && text[name_end] != '\n' && text[name_end] != '\t')
        ++name_end;
    tag.name = text.substr(at, name_end - at);
    tag.empty = !tag.closing && tag.end >= 2 && text[tag.end - 2] == '/';
    return tag;
}

// Copies `text` into `out` tag by tag: the text before each tag is appended and handed to
// `between`, comments, declarations and processing instructions are appended as they
// stand, and each markup tag goes to `visit(tag, whole)`, which appends what takes its
// place. The text after the last tag ends the copy.
template <typename Visit, typename Between>
void copy_by_tags(std::string_view text, std::string& out, Visit visit, Between between) {
    std::size_t copied = 0;
    for (std::optional<Tag> tag = next_tag(text, 0); tag; tag = next_tag(text, tag->end)) {
        std::string_view gap = text.substr(copied, tag->start - copied);
        out.append(gap);
        between(gap);
        copied = tag->end;
        std::string_view whole = text.substr(tag->start, tag->end - tag->start);
        if (tag->markup) visit(*tag, whole);
        else out.append(whole);
    }
    out.append(text.substr(copied));
}

// The value of an attribute written name="value" in a tag.
std::optional<std::string_view> attribute_of(std::string_view tag, std::string_view name) {
    std::string key = " " + std::string(name) + "=\"";
    std::size_t at = tag.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    at += key.size();
    std::size_t close = tag.find('"', at);
    if (close == std::string_view::npos) return std::nullopt;
    return tag.substr(at, close - at);
}

// The tag with text inserted before its closing "/>" (or ">").
std::string with_attributes(std::string_view tag, std::string_view attributes) {
    std::size_t cut = tag.ends_with("/>") ? tag.size() - 2 : tag.size() - 1;
    return std::string(tag.substr(0, cut)) + std::string(attributes) + std::string(tag.substr(cut));
}

// The top-level elements of a fragment, each as its whole text, with its name.
struct Element {
    std::string_view name;
    std::string_view text;
    std::string_view inner;
};

std::vector<Element> top_elements(std::string_view fragment) {
    std::vector<Element> out;
    std::size_t depth = 0;
    std::size_t start = 0, inner_start = 0;
    std::string_view name;
    for (std::optional<Tag> tag = next_tag(fragment, 0); tag; tag = next_tag(fragment, tag->end)) {
        if (!tag->markup) continue;
        if (tag->closing) {
            if (depth == 0) continue;
            if (--depth == 0)
                out.push_back({name, fragment.substr(start, tag->end - start),
                               fragment.substr(inner_start, tag->start - inner_start)});
        } else if (depth == 0) {
            name = tag->name;
            start = tag->start;
            inner_start = tag->end;
            if (tag->empty) out.push_back({name, fragment.substr(start, tag->end - start), {}});
            else depth = 1;
        } else if (!tag->empty) {
            ++depth;
        }
    }
    return out;
}

std::string keep_blocks_in_sections(std::string_view text, std::string_view section);

// ---- TEI ------------------------------------------------------------------------------------

constexpr std::string_view kMinimalFileDesc =
    "<fileDesc>\n<titleStmt><title/></titleStmt>\n<publicationStmt><p/></publicationStmt>\n"
    "<sourceDesc><p/></sourceDesc>\n</fileDesc>";

// One statement of each kind, in the order of the file description: fields written one
// statement each are gathered; a title leads its statement; a publication statement begins
// with its agency; the statements the format requires are never missing.
std::string regroup_file_description(std::string_view inner, std::string& profile) {
    std::string titles, responsibility, edition, extent, publication_agency, publication_detail,
        series, notes, sources;
    for (const Element& statement : top_elements(inner)) {
        if (statement.name == "titleStmt") {
            for (const Element& field : top_elements(statement.inner))
                (field.name == "title" ? titles : responsibility).append(field.text);
        } else if (statement.name == "editionStmt") {
            edition.append(statement.inner);
        } else if (statement.name == "extent") {
            if (!extent.empty()) extent += ' ';
            extent.append(statement.inner);
        } else if (statement.name == "publicationStmt") {
            for (const Element& field : top_elements(statement.inner)) {
                bool agency = field.name == "publisher" || field.name == "distributor" ||
                              field.name == "authority";
                (agency ? publication_agency : publication_detail).append(field.text);
            }
        } else if (statement.name == "seriesStmt") {
            series.append(statement.text);
        } else if (statement.name == "notesStmt") {
            notes.append(statement.inner);
        } else if (statement.name == "sourceDesc") {
            sources.append(statement.text);
        } else if (statement.name == "profileDesc") {
            profile.append(statement.inner);
        } else {
            notes.append(statement.text);
        }
    }
    std::string out = "<fileDesc>\n<titleStmt>";
    out += titles.empty() ? "<title/>" : titles;
    out += responsibility;
    out += "</titleStmt>\n";
    if (!edition.empty()) out += "<editionStmt>" + edition + "</editionStmt>\n";
    if (!extent.empty()) out += "<extent>" + extent + "</extent>\n";
    out += "<publicationStmt>";
    if (publication_agency.empty() && publication_detail.empty()) out += "<p/>";
    else if (publication_agency.empty()) out += "<publisher/>";
    out += publication_agency + publication_detail + "</publicationStmt>\n";
    out += series.empty() ? "" : series + "\n";
    if (!notes.empty()) out += "<notesStmt>" + notes + "</notesStmt>\n";
    out += sources.empty() ? "<sourceDesc><p/></sourceDesc>" : sources;
    out += "\n</fileDesc>";
    return out;
}

// The element named `name` that starts at or after `from`: its start tag and end tag.
std::optional<std::pair<Tag, Tag>> find_element(std::string_view text, std::string_view name,
                                                std::size_t from = 0) {
    std::optional<Tag> open;
    for (open = next_tag(text, from); open && (!open->markup || open->closing || open->name != name);
         open = next_tag(text, open->end)) {
    }
    if (!open || open->empty) return std::nullopt;
    std::size_t depth = 1;
    for (std::optional<Tag> tag = next_tag(text, open->end); tag; tag = next_tag(text, tag->end)) {
        if (!tag->markup || tag->empty) continue;
        if (!tag->closing) ++depth;
        else if (--depth == 0) return std::pair{*open, *tag};
    }
    return std::nullopt;
}

// The matter of the text stands in front, body and back: blocks written straight into the
// text, or beside it in the root, join the body.
void gather_tei_body(std::string& text) {
    std::optional<std::pair<Tag, Tag>> root = find_element(text, "TEI");
    if (!root) return;
    std::string_view root_inner =
        std::string_view(text).substr(root->first.end, root->second.start - root->first.end);
    std::string header, front, body, back, after;
    bool has_text = false, loose = false;
    for (const Element& part : top_elements(root_inner)) {
        if (part.name == "teiHeader") {
            header.append(part.text).append("\n");
        } else if (part.name == "text") {
            has_text = true;
            for (const Element& matter : top_elements(part.inner)) {
                if (matter.name == "front") front.append(matter.text).append("\n");
                else if (matter.name == "back") back.append(matter.text).append("\n");
                else if (matter.name == "body") body.append(matter.inner).append("\n");
                else if (matter.name == "group") return;  // a corpus of texts: left as it is
                else {
                    body.append(matter.text).append("\n");
                    loose = true;
                }
            }
        } else {
            after.append(part.text).append("\n");
        }
    }
    if (!after.empty()) {
        body += after;
        loose = true;
    }
    if (!loose && has_text) return;
    if (body.empty()) body = "<p/>\n";  // a body holds at least one block
    std::string rebuilt = "\n" + header + "<text>\n" + front + "<body>\n" + body + "</body>\n" + back +
                          "</text>\n";
    text.replace(root->first.end, root->second.start - root->first.end, rebuilt);
}

std::string finish_tei(std::string text) {
    gather_tei_body(text);
    text = keep_blocks_in_sections(text, "div");
    std::size_t header = text.find("<teiHeader>");
    if (header == std::string::npos) {
        std::optional<Tag> root;
        for (root = next_tag(text, 0); root && !root->markup; root = next_tag(text, root->end)) {
        }
        if (!root || root->name != "TEI" || root->empty) return text;
        text.insert(root->end, "\n<teiHeader>\n" + std::string(kMinimalFileDesc) + "\n</teiHeader>");
        return text;
    }
    std::size_t open = text.find("<fileDesc>", header);
    std::size_t close = text.find("</fileDesc>", header);
    std::size_t header_end = text.find("</teiHeader>", header);
    if (header_end == std::string::npos) return text;
    if (open == std::string::npos || close == std::string::npos || close > header_end) {
        text.insert(header + 11, "\n" + std::string(kMinimalFileDesc));
        return text;
    }
    std::string profile;
    std::string file_description = regroup_file_description(
        std::string_view(text).substr(open + 10, close - open - 10), profile);
    if (!profile.empty()) file_description += "\n<profileDesc>" + profile + "</profileDesc>";
    text.replace(open, close + 11 - open, file_description);
    return text;
}

// ---- Sections -------------------------------------------------------------------------------

// Blocks after a section (DocBook `section`, TEI `div`), before the next section or the end
// of its parent, cannot stand beside sections: they stay in the section before them (its
// end tag is held back).
std::string keep_blocks_in_sections(std::string_view text, std::string_view section) {
    std::string out;
    out.reserve(text.size() + 64);
    const std::string end_tag = "</" + std::string(section) + ">";
    // Per open element: how many section end tags are held back inside it, the innermost
    // section's first; what follows goes into that innermost section.
    std::vector<std::size_t> held;
    auto release = [&](std::size_t& count) {
        for (; count > 0; --count) out += end_tag;
    };
    auto visit = [&](const Tag& tag, std::string_view whole) {
        if (tag.closing) {
            std::size_t inner = held.empty() ? 0 : held.back();
            if (!held.empty()) held.pop_back();
            if (tag.name == section && !held.empty()) {
                held.back() = inner + 1;  // this section's end waits for what follows it
                return;
            }
            release(inner);
            out.append(whole);
            return;
        }
        if (!held.empty() && held.back() > 0 && tag.name == section) {
            release(held.back());
            out += '\n';
        }
        out.append(whole);
        if (!tag.empty) held.push_back(0);
    };
    copy_by_tags(text, out, visit, [](std::string_view) {});
    return out;
}

// ---- DocBook footnotes ------------------------------------------------------------------------

// A callout renders its footnote with the body it carried; a later callout to the same note
// has no body left and renders an empty footnote. That one becomes a reference to the
// footnote written before it, or goes when there is none (an empty footnote is not DocBook).
std::string refer_to_written_footnotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::unordered_set<std::string_view> written;
    std::size_t copied = 0;
    for (std::optional<Tag> tag = next_tag(text, 0); tag; tag = next_tag(text, tag->end)) {
        if (!tag->markup || tag->closing || tag->empty || tag->name != "footnote") continue;
        std::string_view whole = text.substr(tag->start, tag->end - tag->start);
        std::optional<std::string_view> id = attribute_of(whole, "xml:id");
        if (!id) continue;
        constexpr std::string_view kClose = "</footnote>";
        if (text.substr(tag->end, kClose.size()) != kClose) {
            written.insert(*id);
            continue;
        }
        out.append(text.substr(copied, tag->start - copied));
        if (written.contains(*id)) out += "<footnoteref linkend=\"" + std::string(*id) + "\"/>";
        copied = tag->end + kClose.size();
        tag->end = copied;
    }
    out.append(text.substr(copied));
    return out;
}

// ---- Scripture milestones -----------------------------------------------------------------

// Start and end milestones for chapters and verses, identified by book, chapter and verse.
struct MilestoneStyle {
    std::string_view book_tag, book_attribute;   // where the book code is read
    std::string_view chapter_tag, chapter_number;  // the chapter milestone and its number
    std::string_view verse_tag, verse_number;
    std::string_view block, line;                  // elements that hold a verse's text
    std::string_view document_end;
    char chapter_separator, verse_separator;       // "GEN 1:2" or "Gen.1.2"
    bool osis;                                     // OSIS names: osisID, sID, eID
};

constexpr MilestoneStyle kUsx{"book", "code", "chapter", "number", "verse", "number",
                              "para", "para", "</usx>", ' ', ':', false};
constexpr MilestoneStyle kOsis{"div", "osisID", "chapter", "n", "verse", "n",
                               "p", "l", "</osisText>", '.', '.', true};

// USX paragraph styles of headings, titles and labels: they hold no verse text, so a verse
// ends before them.
bool is_usx_heading_style(std::string_view style) {
    std::size_t letters = 0;
    while (letters < style.size() && style[letters] >= 'a' && style[letters] <= 'z') ++letters;
    std::string_view base = style.substr(0, letters);
    for (char c : style.substr(letters))
        if (c < '0' || c > '9') return false;
    for (std::string_view heading : {"s", "sr", "sp", "sd", "ms", "mr", "r", "mt", "mte", "cl",
                                     "cd", "cp", "ts", "d", "qa", "h", "toc", "toca", "rem",
                                     "restore"})
        if (base == heading) return true;
    return false;
}

// A verse ends where its text ends: after its last text, before the end of the last
// paragraph or line that holds some of it, so never inside a heading that follows it.
std::string finish_milestones(std::string_view text, const MilestoneStyle& style) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::string book, chapter_id, verse_id;
    std::optional<std::size_t> verse_end;  // where the open verse's end goes, when not here
    std::size_t book_depth = 0, depth = 0;  // OSIS: the book division's depth, 0 outside
    std::size_t heading_depth = 0;          // the open heading's depth, 0 outside one
    std::size_t open_blocks = 0;            // open paragraphs and lines
    // The attributes that open a chapter or verse of this id.
    auto start_attributes = [&](const std::string& id) {
        return style.osis ? " osisID=\"" + id + "\" sID=\"" + id + "\"" : " sid=\"" + id + "\"";
    };
    auto end_verse = [&]() {
        if (verse_id.empty()) return;
        std::string mark = style.osis ? "<verse eID=\"" + verse_id + "\"/>"
                                      : "<verse eid=\"" + verse_id + "\"/>";
        if (verse_end) out.insert(*verse_end, mark);
        else out += mark;
        verse_id.clear();
        verse_end.reset();
    };
    auto end_chapter = [&]() {
        end_verse();
        if (chapter_id.empty()) return;
        out += style.osis ? "<chapter eID=\"" + chapter_id + "\"/>\n"
                          : "<chapter eid=\"" + chapter_id + "\"/>\n";
        chapter_id.clear();
    };
    auto is_heading = [&](const Tag& tag, std::string_view whole) {
        if (style.osis) return tag.name == "title";
        std::optional<std::string_view> para_style = attribute_of(whole, "style");
        return tag.name == "para" && para_style && is_usx_heading_style(*para_style);
    };
    // Text outside headings belongs to the open verse: its end moves past it.
    auto between = [&](std::string_view gap) {
        if (heading_depth == 0 && gap.find_first_not_of(" \t\r\n") != std::string_view::npos)
            verse_end.reset();
    };
    auto visit = [&](const Tag& tag, std::string_view whole) {
        if (tag.closing) {
            bool in_heading = heading_depth > 0;
            if (depth > 0) {
                if (style.osis && depth == book_depth && tag.name == "div") {
                    end_chapter();
                    book_depth = 0;
                }
                if (depth == heading_depth) heading_depth = 0;
                --depth;
            }
            if (tag.name == style.block || tag.name == style.line) {
                if (open_blocks > 0) --open_blocks;
                if (!in_heading && !verse_id.empty()) verse_end = out.size();
            }
            if (whole == style.document_end) end_chapter();
            out.append(whole);
            return;
        }
        bool block = tag.name == style.block || tag.name == style.line;
        if (!tag.empty) {
            ++depth;
            if (block) ++open_blocks;
        }
        if (tag.name == style.book_tag) {
            std::optional<std::string_view> code = attribute_of(whole, style.book_attribute);
            bool is_book = !style.osis || attribute_of(whole, "type") == "book";
            if (code && is_book) {
                end_chapter();
                book = std::string(*code);
                if (style.osis) book_depth = depth;
            }
        } else if (tag.empty && !book.empty() && tag.name == style.chapter_tag &&
                   !attribute_of(whole, style.osis ? "sID" : "sid")) {
            if (std::optional<std::string_view> n = attribute_of(whole, style.chapter_number)) {
                end_chapter();
                chapter_id = book + style.chapter_separator + std::string(*n);
                out += with_attributes(whole, start_attributes(chapter_id));
                return;
            }
        } else if (tag.empty && !chapter_id.empty() && tag.name == style.verse_tag &&
                   !attribute_of(whole, style.osis ? "sID" : "sid")) {
            if (std::optional<std::string_view> n = attribute_of(whole, style.verse_number)) {
                end_verse();
                verse_id = chapter_id + style.verse_separator + std::string(*n);
                out += with_attributes(whole, start_attributes(verse_id));
                // A verse that starts in a heading (a psalm's title) makes it verse text.
                heading_depth = 0;
                return;
            }
        } else if (heading_depth == 0 && !tag.empty && is_heading(tag, whole)) {
            heading_depth = depth;
        } else if (heading_depth == 0 && !block && open_blocks > 0) {
            // Markup inside the text (a character style, a note) is the verse's too.
            verse_end.reset();
        }
        out.append(whole);
    };
    copy_by_tags(text, out, visit, between);
    return out;
}

// A USX book needs a title paragraph after its identification and headers. A book without
// one gets an empty remark, the one title style that adds no visible text.
std::string supply_usx_book_title(std::string text) {
    auto has_style = [](std::string_view whole, std::initializer_list<std::string_view> styles) {
        std::optional<std::string_view> style = attribute_of(whole, "style");
        if (!style) return false;
        for (std::string_view s : styles)
            if (*style == s) return true;
        return false;
    };
    std::optional<Tag> tag = next_tag(text, 0);
    while (tag && !(tag->markup && !tag->closing && tag->name == "book")) tag = next_tag(text, tag->end);
    if (!tag) return text;
    std::string_view skip_to;  // the closing tag of the element being passed over
    if (!tag->empty) skip_to = "book";
    std::size_t after = tag->end;
    for (tag = next_tag(text, after); tag; tag = next_tag(text, tag->end)) {
        if (!skip_to.empty()) {
            if (tag->markup && tag->closing && tag->name == skip_to) {
                skip_to = {};
                after = tag->end;
            }
            continue;
        }
        if (std::string_view(text).substr(after, tag->start - after).find_first_not_of(" \t\r\n") !=
            std::string_view::npos)
            break;
        if (!tag->markup) {
            after = tag->end;
            continue;
        }
        std::string_view whole = std::string_view(text).substr(tag->start, tag->end - tag->start);
        if (tag->closing || tag->name != "para") break;
        if (has_style(whole, {"mt", "mt1", "mt2", "mt3", "mt4", "imt", "imt1", "imt2", "rem"}))
            return text;
        if (!has_style(whole, {"ide", "h", "h1", "h2", "h3", "toc1", "toc2", "toc3", "toca1",
                               "toca2", "toca3", "usfm"}))
            break;
        after = tag->end;
        if (!tag->empty) skip_to = "para";
    }
    text.insert(after, "\n<para style=\"rem\"/>");
    return text;
}

// ---- USFM ---------------------------------------------------------------------------------

// A verse marker is `\v N ` and its one space ends it: a verse text that begins with white
// space would add a second one, so that white space goes.
std::string finish_usfm(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    constexpr std::string_view kVerse = "\\v ";
    std::size_t copied = 0;
    for (std::size_t at = text.find(kVerse); at != std::string_view::npos;
         at = text.find(kVerse, at + 1)) {
        std::size_t number_end = text.find_first_of(" \t\n", at + kVerse.size());
        if (number_end == std::string_view::npos || text[number_end] == '\n') continue;
        std::size_t text_start = text.find_first_not_of(" \t", number_end + 1);
        if (text_start == std::string_view::npos) text_start = text.size();
        out.append(text.substr(copied, number_end + 1 - copied));
        copied = text_start;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace

std::string finish_exo_output(std::string_view target, std::string text) {
    if (target == "tei") return finish_tei(std::move(text));
    if (target == "docbook")
        return keep_blocks_in_sections(refer_to_written_footnotes(text), "section");
    if (target == "usx") return finish_milestones(supply_usx_book_title(std::move(text)), kUsx);
    if (target == "osis") return finish_milestones(text, kOsis);
    if (target == "usfm") return finish_usfm(text);
    return text;
}

}  // namespace ovren
