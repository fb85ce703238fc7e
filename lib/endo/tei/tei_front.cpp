// TEI front matter (title parts, bylines, epigraphs, argument) and the bibliography pass that
// turns every listBibl item outside the header into a dezovadorora entry.
#include <algorithm>

#include "endo/tei/tei_readers.hpp"

namespace ovren::tei {

// Turns the front of a TEI text into blocks and, in a separate pass, its bibliography items into
// entries. front_matter starts at the token after the front start tag, appends to the caller's
// list and returns the index past the matching end tag. bibliography_pass scans the whole token
// list on its own: it gives an accepted item to read_entry, which sorts the child elements into an
// EntryFields, and assemble_fields then puts these in order and chooses the entry type. The two
// passes share no state beyond the tokens they read.
Result<std::size_t> front_matter(const XmlTokens& tokens, std::size_t start, Blocks& out,
                                 TeiContext& ctx) {
    std::size_t depth = 1;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated("front");
        const XmlToken& t = tokens[i];
        if (const xml::Close* c = t.as<xml::Close>()) {
            // Depth starts at 1 for the front the caller has already opened. The decrement runs
            // only when the name matches, so end tags such as docTitle's leave it alone; with one
            // nested front the depth goes 2, 1, and the next front end tag returns.
            if (c->name == "front" && depth-- == 1) return i + 1;
            ++i;
            continue;
        }
        const xml::Open* o = t.as<xml::Open>();
        if (!o) {
            ++i;
            continue;
        }
        std::string_view name = o->name;
        if (name == "front" && !o->self_closing) {
            ++depth;
            ++i;
            continue;
        }
        // Only the start tag is passed, so the titlePart children are met by this same loop. The
        // test must stand before the skip below, which would drop the wrapper together with its
        // title parts.
        if (name == "docTitle") {
            ++i;
            continue;
        }
        bool read = name == "titlePart" || name == "docAuthor" || name == "byline" ||
                    name == "epigraph" || name == "argument";
        // Empty elements, and everything else of the front with its content, leave nothing.
        if (!read || o->self_closing) {
            OVREN_TRY(i, skip_element(tokens, i));
            continue;
        }
        if (name == "epigraph") {
            // The readers start after the start tag and report in next where to go on, so their
            // content is not walked a second time here.
            OVREN_TRY(BlockRun epigraph, tei_epigraph(tokens, i + 1, ctx));
            for (Block& b : epigraph.blocks) out.push_back(std::move(b));
            i = epigraph.next;
        } else if (name == "argument") {
            OVREN_TRY(BlockRun argument, tei_blocks(tokens, i + 1, "argument", 0, ctx));
            out.push_back(para("=\"", std::move(argument.blocks)));
            i = argument.next;
        } else {
            OVREN_TRY(InlineRun run, tei_inlines(tokens, i + 1, name, ctx));
            // docAuthor and byline share the "=:" symbol. Blocks found inside the inline content
            // cannot stay in the paragraph, so they follow it.
            out.push_back(sim_paragraph(name == "titlePart" ? "=" : "=:", std::move(run.inlines)));
            for (Block& b : run.blocks) out.push_back(std::move(b));
            i = run.next;
        }
    }
}

namespace {

struct Field {
    std::string name;
    std::string value;
};

// A missing level attribute is stored as "", so assemble_fields cannot tell it from an empty one.
struct Title {
    std::string level;
    std::string text;
};

// Authors, editors and titles are kept apart because they are joined or weighed as groups. The
// rest stays in document order and may repeat a name until assemble_fields merges it.
struct EntryFields {
    std::vector<std::string> authors, editors;
    std::vector<Title> titles;
    std::vector<Field> others;
};

// One leading minus is allowed, so "-44" and "1850" are years, while "", "-" and "1850-03" are
// not. The number of digits is not checked.
bool is_year(std::string_view v) {
    if (!v.empty() && v[0] == '-') v.remove_prefix(1);
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += separator;
        out += parts[k];
    }
    return out;
}

// The pointer leads into the vector, so it must not be used after a push_back. Null means no field
// has that name.
Field* find_field(std::vector<Field>& fields, std::string_view name) {
    for (Field& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

// Reads one bibliography item from the token after its start tag; returns the index past
// its end tag.
Result<std::size_t> read_entry(const XmlTokens& tokens, std::size_t start, std::string_view name,
                               EntryFields& fields) {
    // Counts open elements that bear the item's own name. In a bibl within a bibl the inner end
    // tag only brings it from 1 back to 0; the next one ends the item. Fields of the inner item go
    // into the same EntryFields.
    std::size_t nesting = 0;
    std::size_t i = start;
    while (true) {
        if (i >= tokens.size()) return unterminated(name);
        const XmlToken& t = tokens[i];
        if (const xml::Close* c = t.as<xml::Close>()) {
            if (c->name == name) {
                if (nesting == 0) return i + 1;
                --nesting;
            }
            ++i;
            continue;
        }
        const xml::Open* o = t.as<xml::Open>();
        if (!o || o->self_closing) {
            ++i;
            continue;
        }
        std::string_view element = o->name;
        if (element == name) {
            ++nesting;
            ++i;
            continue;
        }
        bool field = element == "date" || element == "note" || element == "title" ||
                     element == "author" || element == "editor" || element == "pubPlace" ||
                     element == "publisher" || element == "biblScope";
        // Other elements are entered, not skipped, so an author inside a wrapper such as monogr is
        // still found.
        if (!field) {
            ++i;
            continue;
        }
        // The field element is consumed with its content, so a date inside a title adds to the
        // title's text and gives no field of its own.
        OVREN_TRY(FlatText flat, flattened_element_text(tokens, i + 1, element));
        i = flat.next;
        std::string& text = flat.text;
        if (element == "date") {
            // The when attribute wins over the visible text: when="1850" around "about 1850" gives
            // year 1850, and when="1850-03" gives a date field instead. The name is settled on the
            // next line, before value is moved away.
            std::string value = attr(*o, "when") ? std::string(*attr(*o, "when")) : std::move(text);
            std::string field_name = is_year(value) ? "year" : "date";
            fields.others.push_back({std::move(field_name), std::move(value)});
        } else if (element == "note") {
            auto type = attr(*o, "type");
            // The note's type becomes the field name, which may match a field from another
            // element; assemble_fields then merges the values.
            fields.others.push_back({type ? std::string(*type) : "note", std::move(text)});
        } else if (element == "title") {
            auto level = attr(*o, "level");
            fields.titles.push_back({level ? std::string(*level) : "", std::move(text)});
        } else if (element == "author") {
            fields.authors.push_back(std::move(text));
        } else if (element == "editor") {
            fields.editors.push_back(std::move(text));
        } else if (element == "pubPlace") {
            fields.others.push_back({"location", std::move(text)});
        } else if (element == "publisher") {
            fields.others.push_back({"publisher", std::move(text)});
        } else {
            // The type attribute counts only when unit is absent. A scope that names neither a
            // volume nor pages is dropped, though its tokens are already consumed.
            auto unit = attr(*o, "unit");
            if (!unit) unit = attr(*o, "type");
            if (unit && (*unit == "vol" || *unit == "volume"))
                fields.others.push_back({"volume", std::move(text)});
            else if (unit && (*unit == "pp" || *unit == "page" || *unit == "pages"))
                fields.others.push_back({"pages", std::move(text)});
        }
    }
}

// The entry's fields in their order, and the type its titles give.
std::vector<Field> assemble_fields(EntryFields& entry, std::string& type) {
    std::vector<Field> fields;
    if (!entry.authors.empty()) fields.push_back({"author", join(entry.authors, " and ")});

    const std::vector<Title>& titles = entry.titles;
    std::optional<std::size_t> analytic;
    for (std::size_t k = 0; k < titles.size() && !analytic; ++k)
        if (titles[k].level == "a") analytic = k;
    // Without a level "a" title, an unlevelled first title counts as the analytic one if a later
    // title has a level. Titles "On Bees" (no level) and "Annals" (level j) give title, journal
    // and type article. Two unlevelled titles leave analytic unset.
    if (!analytic && titles.size() >= 2 && titles[0].level.empty()) {
        for (std::size_t k = 1; k < titles.size(); ++k)
            if (!titles[k].level.empty()) analytic = 0;
    }
    for (std::size_t k = 0; k < titles.size(); ++k) {
        const Title& title = titles[k];
        std::string_view field;
        if (analytic) {
            if (k == *analytic) {
                field = "title";
            } else if (title.level == "j") {
                field = "journal";
                // A later title can set the type again: j followed by m ends as incollection, with
                // both journal and booktitle filled.
                type = "article";
            } else if (title.level == "m" || title.level.empty()) {
                field = "booktitle";
                type = "incollection";
            } else {
                continue;
            }
        } else {
            // Without an analytic title the first title is the one kept, and leaving here before
            // the type is touched lets it alone decide the type.
            if (find_field(fields, "title")) continue;
            field = "title";
            if (title.level == "m") type = "book";
            else if (title.level == "j") type = "periodical";
        }
        if (!find_field(fields, field)) fields.push_back({std::string(field), title.text});
    }

    if (!entry.editors.empty()) fields.push_back({"editor", join(entry.editors, " and ")});
    for (Field& other : entry.others) {
        // Repeated names are merged: publishers "A" and "B" become "A; B". An empty or equal value
        // adds nothing, and an empty stored value is replaced. The pointer is used up before the
        // next push.
        Field* there = find_field(fields, other.name);
        if (!there) fields.push_back(std::move(other));
        else if (other.value.empty() || other.value == there->value) continue;
        else if (there->value.empty()) there->value = std::move(other.value);
        else there->value += "; " + other.value;
    }
    return fields;
}

}  // namespace

Result<Blocks> bibliography_pass(const XmlTokens& tokens,
                                 const std::unordered_set<std::string>& bibl_ids) {
    Blocks entries;
    std::unordered_set<std::string> used;
    std::size_t list_depth = 0;
    bool in_header = false;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const XmlToken& t = tokens[i];
        if (const xml::Close* c = t.as<xml::Close>()) {
            // The test for zero keeps a stray end tag from wrapping the unsigned depth round to a
            // huge value.
            if (c->name == "listBibl" && list_depth > 0) --list_depth;
            else if (c->name == "teiHeader") in_header = false;
            ++i;
            continue;
        }
        const xml::Open* o = t.as<xml::Open>();
        if (!o || o->self_closing) {
            ++i;
            continue;
        }
        if (o->name == "listBibl") ++list_depth;
        else if (o->name == "teiHeader") in_header = true;
        if ((o->name != "bibl" && o->name != "biblStruct") || list_depth == 0 || in_header) {
            ++i;
            continue;
        }

        std::string id;
        if (auto x = attr(*o, "xml:id")) id = std::string(*x);
        else if (auto y = attr(*o, "id")) id = std::string(*y);
        else {
            // A generated id never repeats one written in the file or given before.
            std::size_t k = entries.size() + 1;
            // The search starts at the entry count plus one: after two entries "bibl-3" is tried
            // first, then "bibl-4" if that is taken.
            while (bibl_ids.contains("bibl-" + std::to_string(k)) ||
                   used.contains("bibl-" + std::to_string(k)))
                ++k;
            id = "bibl-" + std::to_string(k);
        }
        // The first item with an id wins. A repeated one is entered rather than jumped over, so
        // items nested in it can still become entries.
        if (!used.insert(id).second) {
            ++i;
            continue;
        }

        EntryFields fields;
        OVREN_TRY(std::size_t next, read_entry(tokens, i + 1, o->name, fields));
        std::string type = "misc";
        std::vector<Field> assembled = assemble_fields(fields, type);
        if (assembled.empty()) {
            // No field was recognised, so the item is read again from its start and its whole text
            // is kept as a note.
            OVREN_TRY(FlatText whole, flattened_element_text(tokens, i + 1, o->name));
            assembled.push_back({"note", std::move(whole.text)});
        }
        // A type written on the item overrides the derived one, but only if tei_identifier accepts
        // it.
        if (auto written = attr(*o, "type"))
            if (std::optional<std::string> id_type = tei_identifier(*written)) type = *id_type;
        Blocks field_blocks;
        for (Field& f : assembled) push_field_block(field_blocks, std::move(f.name), std::move(f.value));
        entries.push_back(entry_block(std::move(id), std::move(type), std::move(field_blocks)));
        in_header = false;
        // Jumps past the item's end tag, so items nested in an accepted one get no entry of their
        // own.
        i = next;
    }
    return entries;
}

}  // namespace ovren::tei
