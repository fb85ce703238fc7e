// Builders and tables shared by the scripture importers: book blocks, poetry blocks,
// marker names, the USFM-to-OSIS book codes and the conversion of USX references.
#include <algorithm>

#include "endo/endo.hpp"
#include "endo/scripture/scripture.hpp"
#include "endo/scripture/scripture_tables.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

// Maps marker names, book codes and references to the forms the importers store, and builds the
// book and poetry blocks. A marker first goes through numbered_marker, because the paragraph and
// typed-line tables hold "pi1" and "s1" but not "pi" or "s". A USX loc value is cut at semicolons
// and each part is converted through the book table; one part that fails sends the whole value to
// monosim_parameter instead. No state is kept here: the pending strophes belong to the caller and
// are emptied by flush_poetry_block.
const std::array<std::string_view, 39> USFM_PARAGRAPH_STYLES = {
    "m",    "mi",   "pi1",  "pi2",  "pi3",  "pc",  "nb",  "po",  "ip",  "li1",
    "tr",   "th1",  "th2",  "th3",  "tc1",  "tc2", "tc3", "thr1", "thr2", "thr3",
    "tcr1", "tcr2", "tcr3", "li2",  "li3",  "li4", "ili1", "ili2", "lh",  "lf",
    "pm",   "pmo",  "pmc",  "pmr",  "pr",   "cls", "ph1", "ph2", "ipi",
};

// find_book searches this from the front by the first column, and the second column goes into the
// output. The size is fixed here and in the header, so it must change with the rows: with too few
// rows the rest would be empty entries, and an empty book code would then match one of them.
const std::array<BookCode, 87> BOOK_CODES = {{
    {"GEN", "Gen"},   {"EXO", "Exod"},   {"LEV", "Lev"},     {"NUM", "Num"},
    {"DEU", "Deut"},  {"JOS", "Josh"},   {"JDG", "Judg"},    {"RUT", "Ruth"},
    {"1SA", "1Sam"},  {"2SA", "2Sam"},   {"1KI", "1Kgs"},    {"2KI", "2Kgs"},
    {"1CH", "1Chr"},  {"2CH", "2Chr"},   {"EZR", "Ezra"},    {"NEH", "Neh"},
    {"EST", "Esth"},  {"JOB", "Job"},    {"PSA", "Ps"},      {"PRO", "Prov"},
    {"ECC", "Eccl"},  {"SNG", "Song"},   {"ISA", "Isa"},     {"JER", "Jer"},
    {"LAM", "Lam"},   {"EZK", "Ezek"},   {"DAN", "Dan"},     {"HOS", "Hos"},
    {"JOL", "Joel"},  {"AMO", "Amos"},   {"OBA", "Obad"},    {"JON", "Jonah"},
    {"MIC", "Mic"},   {"NAM", "Nah"},    {"HAB", "Hab"},     {"ZEP", "Zeph"},
    {"HAG", "Hag"},   {"ZEC", "Zech"},   {"MAL", "Mal"},     {"MAT", "Matt"},
    {"MRK", "Mark"},  {"LUK", "Luke"},   {"JHN", "John"},    {"ACT", "Acts"},
    {"ROM", "Rom"},   {"1CO", "1Cor"},   {"2CO", "2Cor"},    {"GAL", "Gal"},
    {"EPH", "Eph"},   {"PHP", "Phil"},   {"COL", "Col"},     {"1TH", "1Thess"},
    {"2TH", "2Thess"}, {"1TI", "1Tim"},  {"2TI", "2Tim"},    {"TIT", "Titus"},
    {"PHM", "Phlm"},  {"HEB", "Heb"},    {"JAS", "Jas"},     {"1PE", "1Pet"},
    {"2PE", "2Pet"},  {"1JN", "1John"},  {"2JN", "2John"},   {"3JN", "3John"},
    {"JUD", "Jude"},  {"REV", "Rev"},    {"TOB", "Tob"},     {"JDT", "Jdt"},
    {"ESG", "EsthGr"}, {"WIS", "Wis"},   {"SIR", "Sir"},     {"BAR", "Bar"},
    {"LJE", "EpJer"}, {"S3Y", "PrAzar"}, {"SUS", "Sus"},     {"BEL", "Bel"},
    {"1MA", "1Macc"}, {"2MA", "2Macc"},  {"3MA", "3Macc"},   {"4MA", "4Macc"},
    {"1ES", "1Esd"},  {"2ES", "2Esd"},   {"MAN", "PrMan"},   {"PS2", "AddPs"},
    {"ODA", "Odes"},  {"PSS", "PssSol"}, {"DAG", "DanGr"},
}};

// Both arguments are taken by value and moved into the block, so a caller that moves its block
// list in must clear that list before using it again.
Block book_block(std::string code, Blocks blocks) {
    blocks::ParaSimmere book;
    book.symbol = "#";
    book.lemma.push_back(inlines::Text{std::move(code)});
    book.grammata = std::move(blocks);
    return book;
}

void flush_poetry_block(Strophe& strophe, std::vector<Strophe>& strophes, Blocks& blocks) {
    if (!strophe.empty()) {
        // A moved-from container has no promised content, so the clear is what makes the strophe
        // empty for the next lines.
        strophes.push_back(std::move(strophe));
        strophe.clear();
    }
    // With nothing pending no block is added, so callers may flush at any point, even twice in a
    // row.
    if (strophes.empty()) return;
    blocks::Stichoi poetry;
    poetry.symbol = "~";
    poetry.strophes = std::move(strophes);
    strophes.clear();
    blocks.push_back(std::move(poetry));
}

// The result views either the static table or the argument itself, so the text behind the argument
// must outlive it.
std::string_view numbered_marker(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"s", "s1"},     {"s4", "s3"}, {"mt", "mt1"}, {"ms", "ms1"}, {"is", "is1"},
        {"io", "io1"},   {"imt", "imt1"}, {"pi", "pi1"}, {"li", "li1"}, {"ili", "ili1"},
    };
    for (const auto& [from, to] : table)
        if (name == from) return to;
    return name;
}

// Expects the output of numbered_marker: a bare "s" or "mt" is not found here, while "s1" and
// "mt1" are.
bool is_typed_line_marker(std::string_view m) {
    static constexpr std::string_view typed[] = {
        "h",   "r",   "d",   "mr",  "s1",  "s2",  "s3",  "sp",   "qa",   "cl",   "cp",   "mt1", "mt2",
        "mt3", "ms1", "ms2", "is1", "lit", "io1", "io2", "toc1", "toc2", "toc3", "imt1", "imt2", "imt3"};
    return std::find(std::begin(typed), std::end(typed), m) != std::end(typed);
}

bool is_paragraph_style(std::string_view m) {
    return std::find(USFM_PARAGRAPH_STYLES.begin(), USFM_PARAGRAPH_STYLES.end(), m) !=
           USFM_PARAGRAPH_STYLES.end();
}

// The q level of a poetry marker, or nothing when the marker is not one.
std::optional<std::string> poetry_level(std::string_view m) {
    if (m == "q") return "q1";
    if (m == "qm") return "qm1";
    // Takes "q" with any one digit, so "q4" passes and "qa" does not; "qa" is left for the
    // typed-line table.
    if ((m.size() == 2 && m[0] == 'q' && m[1] >= '0' && m[1] <= '9') || m == "qr" || m == "qc" ||
        m == "qm1" || m == "qm2" || m == "qm3")
        return std::string(m);
    return std::nullopt;
}

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only ASCII letters are folded, 'a' (97) to 'A' (65); other bytes must be equal as they
        // stand.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The part before the first `sep` and the part after it, both trimmed.
std::pair<std::string_view, std::optional<std::string_view>> split_trimmed(std::string_view s,
                                                                           char sep) {
    std::size_t at = s.find(sep);
    // A missing separator gives no second part, while a separator at the very end gives an empty
    // one. osis_reference relies on the difference to tell "1" from a chapter followed by a colon.
    if (at == std::string_view::npos) return {trim_white_space(s), std::nullopt};
    return {trim_white_space(s.substr(0, at)), trim_white_space(s.substr(at + 1))};
}

const BookCode* find_book(std::string_view usfm_code) {
    for (const BookCode& b : BOOK_CODES)
        if (ascii_iequal(b.usfm, usfm_code)) return &b;
    return nullptr;
}

}  // namespace

// Splits at the first space, then at the hyphen, then at the colon. "GEN 1:1-3" gives book "GEN",
// start "1:1" and end "3", and comes out as "Gen.1.1-Gen.1.3". A book alone, "GEN", gives "Gen".
// An unknown book or a start chapter that is not all digits gives nothing.
std::optional<std::string> osis_reference(std::string_view reference) {
    std::string_view text = trim_white_space(reference);
    auto [book, rest_opt] = split_trimmed(text, ' ');
    std::string_view rest = rest_opt.value_or(std::string_view());
    const BookCode* row = find_book(book);
    if (!row) return std::nullopt;
    std::string out(row->osis);
    if (rest.empty()) return out;
    auto [start, end] = split_trimmed(rest, '-');
    auto [chapter, verse] = split_trimmed(start, ':');
    if (chapter.empty()) return std::nullopt;
    for (char c : chapter)
        if (c < '0' || c > '9') return std::nullopt;
    out.append(".").append(chapter);
    if (verse) out.append(".").append(*verse);
    if (end) {
        // A range into another book names that book: "GEN 50:26-EXO 1:1".
        std::string_view end_text = *end;
        // The end of a range stays in the starting book unless it names its own, which shows as a
        // space inside the end part.
        const BookCode* end_row = row;
        auto [end_book, end_rest] = split_trimmed(end_text, ' ');
        if (end_rest) {
            end_row = find_book(end_book);
            if (!end_row) return std::nullopt;
            end_text = *end_rest;
        }
        out.append("-").append(end_row->osis).append(".");
        auto [end_chapter, end_verse] = split_trimmed(end_text, ':');
        // The end takes what it lacks from the start. "1:1-2:3" has its own chapter and gives
        // "2.3"; "1:1-3" borrows chapter 1 and gives "1.3"; "1-2" has no verses and gives "2".
        // After a named book a lone number is a chapter, so "EXO 2" gives "Exod.2".
        if (end_verse) out.append(end_chapter).append(".").append(*end_verse);
        else if (end_rest) out.append(end_chapter);
        else if (verse) out.append(chapter).append(".").append(*end);
        else out.append(*end);
    }
    return out;
}

// "GEN 1:1;EXO 2" gives "Gen.1.1,Exod.2".
std::string usx_reference_list(std::string_view loc) {
    std::string joined;
    std::size_t pos = 0;
    while (true) {
        std::size_t semi = loc.find(';', pos);
        std::string_view part = loc.substr(pos, semi == std::string_view::npos ? loc.size() - pos
                                                                              : semi - pos);
        std::optional<std::string> converted = osis_reference(part);
        // An empty part, as after a trailing semicolon, has no book and so also ends here. Parts
        // already converted are dropped, so the result never mixes the two forms.
        if (!converted) return monosim_parameter(loc);
        if (!joined.empty() || pos > 0) joined.push_back(',');
        joined.append(*converted);
        if (semi == std::string_view::npos) break;
        pos = semi + 1;
    }
    return joined;
}

}  // namespace ovren
