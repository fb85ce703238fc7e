// The Word bibliography kept in a package's custom XML parts ("b:Sources"), read into
// dezovadorora entries.
#include <algorithm>
#include <array>

#include "reader.hpp"
#include "unicode/unicode.hpp"

namespace ovren::docx {
namespace {

// Pairs an element name, prefix included, with the field name its text is stored under. Both are
// views, so a row must point at text that outlives it, such as a literal.
struct FieldName {
    std::string_view element;
    std::string_view field;
};

// The size is fixed by hand and must grow with the rows. Two elements map to "journal", so a
// source that carries both gets two such fields.
constexpr std::array<FieldName, 15> SOURCE_FIELDS{{
    {"b:Title", "title"},
    {"b:Year", "year"},
    {"b:City", "location"},
    {"b:Publisher", "publisher"},
    {"b:Volume", "volume"},
    {"b:Issue", "number"},
    {"b:Pages", "pages"},
    {"b:Edition", "edition"},
    {"b:URL", "url"},
    {"b:DOI", "doi"},
    {"b:Institution", "institution"},
    {"b:Comments", "note"},
    {"b:BookTitle", "booktitle"},
    {"b:JournalName", "journal"},
    {"b:PeriodicalTitle", "journal"},
}};

// The match is exact and case-sensitive; an empty or unlisted type becomes "misc".
std::string_view genus_of(std::string_view source_type) {
    if (source_type == "Book") return "book";
    if (source_type == "BookSection") return "incollection";
    if (source_type == "JournalArticle" || source_type == "ArticleInAPeriodical") return "article";
    if (source_type == "ConferenceProceedings") return "inproceedings";
    if (source_type == "Report") return "report";
    if (source_type == "InternetSite" || source_type == "DocumentFromInternetSite") return "online";
    return "misc";
}

// None does not mean that names are dropped: they count as authors. Only Other discards them.
enum class Role : std::uint8_t { None, Author, Editor, Other };

struct Source {
    std::string tag;
    std::string source_type;
    std::vector<std::string> authors;
    std::vector<std::string> editors;
    std::vector<std::pair<std::string_view, std::string>> fields;
};

// Two names give "Doe, Ann and Roe, Bo". Callers add no empty names, so an empty `out` means that
// no separator is due yet.
std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += " and ";
        out += name;
    }
    return out;
}

// The first element of that name within [from, to), its text up to its end tag.
std::string first_text(const XmlTokens& tokens, std::size_t from, std::size_t to,
                       std::string_view name) {
    for (std::size_t i = from; i < to; ++i)
        if (tokens[i].is_open(name)) return docx_text_until(tokens, i + 1, name).text;
    return {};
}

// `next` is set even when `entry` is empty, so the caller can step past a source that gives no
// entry.
struct SourceRead {
    std::optional<Block> entry;
    std::size_t next = 0;
};

// `start` is the token after a "b:Source" start tag.
Result<SourceRead> read_source(const XmlTokens& tokens, std::size_t start) {
    Source source;
    Role role = Role::None;
    // Counts open "b:Author" elements, because the outer container and the author role inside it
    // share that name: 0 is the source's plain fields, 1 the container, 2 the authors themselves.
    std::size_t depth = 0;
    std::size_t i = start;
    auto file_name = [&](std::string name) {
        if (role == Role::Editor) source.editors.push_back(std::move(name));
        else if (role != Role::Other) source.authors.push_back(std::move(name));
    };
    while (i < tokens.size()) {
        if (const xml::Close* close = tokens[i].as<xml::Close>()) {
            ++i;
            if (close->name == "b:Source") break;
            if (close->name == "b:Author") {
                // Falling from 2 to 1 ends the author role. The test for zero keeps a stray end
                // tag from wrapping the unsigned count.
                if (depth > 0 && --depth == 1) role = Role::None;
            } else if (close->name == "b:Editor" || close->name == "b:Compiler" ||
                       close->name == "b:Translator") {
                role = Role::None;
            }
            continue;
        }
        const xml::Open* open = tokens[i].as<xml::Open>();
        // A self-closing element has no end tag to come, so counting it in `depth` or reading its
        // text would throw off what follows.
        if (!open || open->self_closing) {
            ++i;
            continue;
        }
        std::string_view name = open->name;
        if (name == "b:Author") {
            if (++depth == 2) role = Role::Author;
            ++i;
        } else if (depth == 1 && name == "b:Editor") {
            role = Role::Editor;
            ++i;
        } else if (depth == 1 && (name == "b:Compiler" || name == "b:Translator")) {
            role = Role::Other;
            ++i;
        } else if (name == "b:Person") {
            OVREN_TRY(std::size_t end, skip_docx_element(tokens, i + 1, "b:Person"));
            std::string last = first_text(tokens, i + 1, end, "b:Last");
            std::string first = first_text(tokens, i + 1, end, "b:First");
            std::string middle = first_text(tokens, i + 1, end, "b:Middle");
            // "Ann" and "M." give "Ann M.", filed below as "Doe, Ann M."; with only one of the
            // two, no stray space is added.
            std::string given = !first.empty() && !middle.empty() ? first + " " + middle
                                : !first.empty()                  ? first
                                                                  : middle;
            // A person with only a last or only a given name is filed without a comma, and one
            // with neither is left out.
            if (!last.empty() && !given.empty()) file_name(last + ", " + given);
            else if (!last.empty() || !given.empty()) file_name(last.empty() ? given : last);
            i = end;
        } else if (name == "b:Corporate") {
            TextUntil text = docx_text_until(tokens, i + 1, "b:Corporate");
            if (!text.text.empty()) file_name(std::move(text.text));
            i = text.next;
        } else if (depth == 0 && name.starts_with("b:")) {
            TextUntil text = docx_text_until(tokens, i + 1, name);
            std::string value(trim_white_space(text.text));
            if (name == "b:Tag") {
                source.tag = std::move(value);
            } else if (name == "b:SourceType") {
                source.source_type = std::move(value);
            } else {
                auto field = std::find_if(SOURCE_FIELDS.begin(), SOURCE_FIELDS.end(),
                                          [&name](const FieldName& f) { return f.element == name; });
                if (field != SOURCE_FIELDS.end()) source.fields.emplace_back(field->field, value);
            }
            i = text.next;
        } else {
            ++i;
        }
    }

    SourceRead out;
    out.next = i;
    // The tag is the entry's key, so a source without one gives no entry.
    if (source.tag.empty()) return out;
    Blocks fields;
    if (!source.authors.empty()) push_field_block(fields, "author", join(source.authors));
    if (!source.editors.empty()) push_field_block(fields, "editor", join(source.editors));
    for (auto& [field, value] : source.fields) push_field_block(fields, std::string(field), value);
    out.entry = entry_block(std::move(source.tag), std::string(genus_of(source.source_type)),
                            std::move(fields));
    return out;
}

}  // namespace

// Picks the candidate parts, then walks the tokens of each and hands every "b:Source" to
// read_source, gathering the entries of all parts in one list.
Result<Blocks> read_docx_bibliography(const DocxParts& parts) {
    std::vector<std::string_view> names;
    for (const auto& [name, bytes] : parts) {
        std::string_view n = name;
        if (n.size() >= 10 && n.starts_with("customXml/") && n.ends_with(".xml") &&
            n.find("itemProps") == std::string_view::npos)
            names.push_back(n);
    }
    // Sorting makes the entry order independent of how `parts` iterates. It goes by characters, so
    // "item10.xml" comes before "item2.xml".
    std::sort(names.begin(), names.end());

    Blocks entries;
    for (std::string_view name : names) {
        std::optional<std::string> text = part_text(parts, name);
        // A plain text search first, so that custom XML of other kinds is not tokenized.
        if (!text || text->find("b:Sources") == std::string::npos) continue;
        OVREN_TRY(XmlTokens tokens, tokenize_xml(*text));
        std::size_t i = 0;
        while (i < tokens.size()) {
            const xml::Open* open = tokens[i].as<xml::Open>();
            if (!open || open->self_closing || open->name != "b:Source") {
                ++i;
                continue;
            }
            OVREN_TRY(SourceRead source, read_source(tokens, i + 1));
            if (source.entry) entries.push_back(std::move(*source.entry));
            // Resumes after the source's end tag, or at the end of the tokens if there was none.
            i = source.next;
        }
    }
    return entries;
}

}  // namespace ovren::docx
