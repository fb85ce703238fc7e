// Fuzzes witness alignment over parsed documents. The input is up to three zaduvovodi
// document bodies separated by NUL bytes; its first byte picks the ceilings. Checked: the
// segmentation loses no word, woven and collated documents and quasialigned ones read back,
// every apparatus callout has its note, and quasialign keeps the text and inserts exactly
// the milestones it reports.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "parser/parse_state.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"
#include "zygosis/zygosis.hpp"

namespace {

using namespace ovren;

// Turns one byte string into documents, runs them through segmentation, weaving, collation and
// quasialignment, and traps as soon as a check fails. The first byte supplies option bits, the
// rest the documents, and one scheme taken from their milestones serves all the later steps. The
// counting helpers walk the trees before and after a step, so the checks compare differences
// rather than totals. Input that is too short, malformed or refused by the parser ends the run
// quietly with 0. Resolved dialektoi stay cached between runs.
void milestone_schemes(const Inlines& inlines, std::set<std::string>& out) {
    for (const Inline& node : inlines) {
        if (const auto* m = node.as<inlines::Milestone>()) out.insert(m->scheme);
        if (const auto* e = node.as<inlines::EndoSimmere>()) milestone_schemes(e->content, out);
    }
}

// A matching container counts itself and then whatever matches inside it, at any depth of
// endosimmerae and diaphanes.
std::size_t count_inlines(const Inlines& inlines, InlineKind kind) {
    std::size_t n = 0;
    for (const Inline& node : inlines) {
        if (node.kind() == kind) ++n;
        if (const auto* e = node.as<inlines::EndoSimmere>()) n += count_inlines(e->content, kind);
        if (const auto* d = node.as<inlines::Diaphane>()) n += count_inlines(d->content, kind);
    }
    return n;
}

// Milestones, or "^!" callouts, anywhere in running text, lemmas and hypographs.
std::size_t count_blocks(const Blocks& blocks, InlineKind kind, std::size_t* notes = nullptr) {
    // The result is summed through the recursion, but notes points to one counter shared by all
    // levels, so the caller must zero it first. Null means notes are not counted.
    std::size_t n = 0;
    for (const Block& b : blocks) {
        if (const auto* p = b.as<blocks::Paragraph>()) {
            n += count_inlines(p->inlines, kind);
        } else if (const auto* s = b.as<blocks::ParaSimmere>()) {
            if (notes != nullptr && s->symbol == "^!") ++*notes;
            n += count_inlines(s->lemma, kind) + count_inlines(s->hypograph, kind) +
                 count_blocks(s->grammata, kind, notes);
        } else if (const auto* v = b.as<blocks::Stichoi>()) {
            n += count_inlines(v->lemma, kind) + count_inlines(v->hypograph, kind);
            for (const Strophe& strophe : v->strophes)
                for (const StichosLine& line : strophe) n += count_inlines(line, kind);
        } else if (const auto* d = b.as<blocks::Paradiaphane>()) {
            n += count_blocks(d->blocks, kind, notes);
        }
    }
    return n;
}

// Dialektoi resolved once and kept, so that runs spend their time aligning.
Result<Dialektos> cached_dialektos(const std::string& directory, const std::string& name) {
    // The key is the name alone, so the first directory that resolves a name decides the answer
    // for later calls. A failure is not stored and is tried again.
    static std::map<std::string, Dialektos> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    Result<Dialektos> resolved = resolve_dialektos_near(directory, name);
    if (resolved.ok()) cache.emplace(name, *resolved);
    return resolved;
}

Result<Document> parse(std::string_view text) {
    OVREN_TRY(ParseResult parsed, parser::parse_document_text_with(text, "fuzz.ovd", &cached_dialektos));
    return std::move(parsed.document);
}

// Written as the commands write it, with its dialektos: only then does the writer know which
// contents would read as part of a longer symbol.
void reads_back(const Document& d) {
    Result<Dialektos> dialektos = cached_dialektos(".", d.dialektos);
    if (!dialektos.ok()) __builtin_trap();
    // Requires just that the written text parses, not that it yields an equal document.
    if (!parse(write_brachygraphic(d, {&*dialektos})).ok()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The option bits overlap. With 0xC5, bit 0x80 sets the split to 0xC5 & 0x3F = 5, bit 0x40
    // turns the cut prefix on, bit 0x20 is off, and the ceiling is 1 + 5 * 4 = 21.
    std::uint8_t knobs = data[0];
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!is_valid_utf8(input)) return 0;

    std::vector<Document> documents;
    std::size_t start = 0;
    // With <=, a trailing NUL still gives an empty last body: "a" plus NUL has size 2 and start
    // reaches 2, hence two documents. Text after a third NUL is ignored.
    while (documents.size() < 3 && start <= input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string::npos) end = input.size();
        Result<Document> parsed =
            parse(to_nfc("@@@!zaduvovodi\n\n" + input.substr(start, end - start)));
        if (!parsed.ok()) return 0;
        documents.push_back(std::move(parsed).value());
        start = end + 1;
    }
    std::set<std::string> schemes;
    for (const Document& d : documents)
        for (const Block& b : d.blocks)
            if (const auto* p = b.as<blocks::Paragraph>()) milestone_schemes(p->inlines, schemes);
    // The set is ordered, so the scheme that sorts first is used for every document, even one that
    // has no milestone of that scheme.
    std::string scheme = schemes.empty() ? "s" : *schemes.begin();

    // Segmentation moves words around but never loses or duplicates one.
    for (const Document& d : documents) {
        WitnessStream stream = open_witness_stream(scheme);
        for (const Block& b : d.blocks) segment_block(stream, b);
        // Compared as sequences, so a change in word order fails too.
        std::vector<std::string> before, after;
        collect_block_words(d.blocks, before);
        for (const Segment& seg : stream.segments) collect_block_words(seg.blocks, after);
        if (before != after) __builtin_trap();
    }

    std::vector<Witness> witnesses;
    for (std::size_t k = 0; k < documents.size(); ++k)
        witnesses.push_back(Witness{"w" + std::to_string(k), documents[k]});
    std::optional<std::uint64_t> split;
    if ((knobs & 0x80) != 0) split = knobs & 0x3F;
    Result<Document> zygoma = weave_zygoma(witnesses, scheme, split);
    if (zygoma.ok()) reads_back(*zygoma);

    if (input.size() < 16384) {
        Result<Document> collated = collate_witnesses(witnesses, scheme, "w0");
        if (collated.ok()) {
            std::size_t notes = 0, original_notes = 0;
            std::size_t callouts = count_blocks(collated->blocks, InlineKind::Deixis, &notes);
            std::size_t original =
                count_blocks(documents[0].blocks, InlineKind::Deixis, &original_notes);
            // Both sides measure growth over documents[0], the witness named w0. Going from two
            // callouts to five needs three new notes, say from one to four.
            if (callouts - original != notes - original_notes) __builtin_trap();
            reads_back(*collated);
        }
    }

    std::vector<Document> rewritten = documents;
    std::optional<std::string> cut_prefix;
    if ((knobs & 0x40) != 0) cut_prefix = "grc:";
    Result<QuasialignOutcome> outcome = quasialign_documents(
        rewritten, scheme, 1 + (knobs & 0x1F) * 4, std::nullopt, cut_prefix, (knobs & 0x20) != 0);
    if (!outcome.ok()) {
        // A refused run must leave the documents exactly as they were.
        if (rewritten != documents) __builtin_trap();
        return 0;
    }
    // Checked first because the loop below indexes inserted by document.
    if (outcome->inserted.size() != documents.size()) __builtin_trap();
    for (std::size_t k = 0; k < documents.size(); ++k) {
        if (block_text_chars(rewritten[k].blocks) != block_text_chars(documents[k].blocks))
            __builtin_trap();
        // The subtraction is unsigned: a lost milestone wraps to a huge number instead of passing
        // as a small one.
        std::size_t added = count_blocks(rewritten[k].blocks, InlineKind::Milestone) -
                            count_blocks(documents[k].blocks, InlineKind::Milestone);
        if (added != outcome->inserted[k]) __builtin_trap();
        reads_back(rewritten[k]);
    }
    return 0;
}
