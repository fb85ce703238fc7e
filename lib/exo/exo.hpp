// The exomorphosis engine: `.exo` rule files and their templates, the assembly of a rule set
// for a dialektos and a target along the dialektos lineage (files beside the document, named
// variants, the built-in library), and the rendering of a kanon into a main output and its
// extra outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "error.hpp"
#include "kanonizo/kanonizo.hpp"
#include "source/source.hpp"

namespace ovren {

// ---- Rule keys ---------------------------------------------------------------------------

// The key under which rules are stored and looked up.
struct ExoPattern {
    enum class Kind : std::uint8_t { Sim, Structural, Solo, Milestone, Deixis, Row, Cell, In, Term };
    Kind kind = Kind::Sim;
    // Sim, Solo, Deixis, Row, Cell, Term: the sim symbol. Structural: the name without "*".
    // Milestone: the scheme, empty when the pattern has none (a scheme is never empty).
    // In: the inner pattern text ("*" and a structural name, or a sim symbol).
    std::string first;
    // In: the enclosing sim's symbol. Term: the vocabulary term. Empty otherwise.
    std::string second;

    static ExoPattern sim(std::string symbol) { return {Kind::Sim, std::move(symbol), {}}; }
    static ExoPattern structural(std::string name) {
        return {Kind::Structural, std::move(name), {}};
    }
    static ExoPattern solo(std::string symbol) { return {Kind::Solo, std::move(symbol), {}}; }
    static ExoPattern milestone(std::optional<std::string> scheme = std::nullopt) {
        return {Kind::Milestone, scheme ? std::move(*scheme) : std::string(), {}};
    }
    static ExoPattern deixis(std::string symbol) { return {Kind::Deixis, std::move(symbol), {}}; }
    static ExoPattern row(std::string symbol) { return {Kind::Row, std::move(symbol), {}}; }
    static ExoPattern cell(std::string symbol) { return {Kind::Cell, std::move(symbol), {}}; }
    static ExoPattern in(std::string inner, std::string enclosing) {
        return {Kind::In, std::move(inner), std::move(enclosing)};
    }
    static ExoPattern term(std::string symbol, std::string term) {
        return {Kind::Term, std::move(symbol), std::move(term)};
    }

    // The milestone scheme, when the pattern is a Milestone that names one.
    std::optional<std::string_view> scheme() const {
        if (kind != Kind::Milestone || first.empty()) return std::nullopt;
        return std::string_view(first);
    }
    // The text the import filters key on: the sim symbol, or an In pattern's inner text;
    // none for Structural and Milestone patterns.
    std::optional<std::string_view> key_text() const;

    friend bool operator==(const ExoPattern&, const ExoPattern&) = default;
};

struct ExoPatternHash {
    std::size_t operator()(const ExoPattern& pattern) const noexcept;
};

// "{}", "*{}", "*solo {}", "*milestone[ {}]", "*deixis {}", "*row {}", "*cell {}",
// "{} in {}", "{}({})".
std::string display_exo_pattern(const ExoPattern& pattern);

// The thirteen structural names ("document", "paragraph", ...).
bool is_structural_name(std::string_view name);

// ---- Templates ---------------------------------------------------------------------------

struct SlotKind {
    enum class Tag : std::uint8_t {
        Lemma, Grammata, Hypograph, TaxisSlot, Onym, Genoses, Param, Dialect, Content, Cells,
        Scheme, Value, Named,
    };
    Tag tag = Tag::Grammata;
    std::string symbol;  // Named: the monosim's symbol

    static SlotKind of(Tag tag) { return {tag, {}}; }
    static SlotKind named(std::string symbol) { return {Tag::Named, std::move(symbol)}; }
    friend bool operator==(const SlotKind&, const SlotKind&) = default;
};

// "Lemma", "Grammata", ..., or Named("<symbol>") with quotes and backslashes escaped.
std::string display_slot_kind(const SlotKind& kind);
// The kind a template's slot name stands for, when it is one of the twelve fixed names.
std::optional<SlotKind::Tag> slot_kind_of_name(std::string_view name);

struct TemplatePiece;
using ExoTemplate = std::vector<TemplatePiece>;

namespace piece {
struct Literal {
    std::string text;
    friend bool operator==(const Literal&, const Literal&) = default;
};
struct Slot {
    SlotKind kind;
    bool raw = false;   // "@((name))": inserted without escaping
    bool gate = false;  // "@(?name)": inserts nothing, only takes part in the fullness test
    std::optional<std::string> hanging_prefix;  // "@(name:prefix)"
    friend bool operator==(const Slot&, const Slot&) = default;
};
struct Conditional {
    ExoTemplate pieces;
    friend bool operator==(const Conditional&, const Conditional&) = default;
};
}  // namespace piece

struct TemplatePiece {
    using Node = std::variant<piece::Literal, piece::Slot, piece::Conditional>;
    Node node;

    template <typename T>
    TemplatePiece(T value) : node(std::move(value)) {}
    template <typename T>
    const T* as() const { return std::get_if<T>(&node); }
    friend bool operator==(const TemplatePiece&, const TemplatePiece&) = default;
};

// The pieces of a rule body, or the message of the first failure.
struct TemplateParse {
    ExoTemplate pieces;
    std::optional<std::string> failure;
};

// Parses a rule body written with `sigil` ("@" or "\"); slot names other than the twelve
// fixed ones must name a monosim of the dialektos (by its name or a glossa name).
TemplateParse parse_template(std::string_view body, char sigil, const Dialektos& dialektos);
// The symbols of every Named slot, depth first in template order, repeats kept.
std::vector<std::string> collect_named_slots(const ExoTemplate& pieces);

// ---- The rule set ------------------------------------------------------------------------

struct ExoRule {
    std::vector<std::string> genoses;  // the rule's specificity
    ExoTemplate template_pieces;
    std::vector<std::string> named_slots;
    std::optional<char32_t> separator;  // Row rules only: the cell separator
    friend bool operator==(const ExoRule&, const ExoRule&) = default;
};

struct ExoAssociation {
    std::string dialektos;
    std::string target;
    friend bool operator==(const ExoAssociation&, const ExoAssociation&) = default;
};

struct ExoAsset {
    std::string file_name;
    std::string content;  // each line followed by one line feed
    friend bool operator==(const ExoAsset&, const ExoAsset&) = default;
};

// One character to its replacement text; ASCII keys are held in a direct table.
class EscapeTable {
public:
    // False when the character already has an entry.
    bool insert(char32_t c, std::string replacement);
    const std::string* find(char32_t c) const;
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    // Appends the text with every character that has an entry replaced.
    void escape_into(std::string_view text, std::string& out) const;

private:
    std::vector<std::string> ascii_ = std::vector<std::string>(128);
    std::unordered_map<char32_t, std::string> other_;
    std::size_t count_ = 0;

public:
    friend bool operator==(const EscapeTable&, const EscapeTable&) = default;
};

using ExoRuleMap = std::unordered_map<ExoPattern, std::vector<ExoRule>, ExoPatternHash>;

struct Exomorphosis {
    std::string dialektos;
    std::string target;
    std::vector<ExoAssociation> associations;
    std::vector<ExoAsset> assets;
    EscapeTable escapes;
    ExoRuleMap rules;
    friend bool operator==(const Exomorphosis&, const Exomorphosis&) = default;
};

// ---- Errors ------------------------------------------------------------------------------

// InvalidExomorphosis at the label's line (index + 1, or the 1-based line), column 1.
Error exo_error_at_index(const std::string& label, std::size_t index, std::string message);
Error exo_error_at_line(const std::string& label, std::size_t line, std::string message);
// NoMatchingRule naming the pattern (or node kind) that found no rule.
Error no_exo_rule_error(std::string what);

// ---- The .exo reader ---------------------------------------------------------------------

// The leading run of "a"-"z", "0"-"9" and "-".
std::string_view take_pattern_name(std::string_view text);
// The leading run of "-" and alphanumeric characters that are not upper case.
std::string_view take_genos_name(std::string_view text);

// Reads one `.exo` text. `label` names it in error locations; the declaration must name
// the expected pair; sim symbols and slot names are checked against `dialektos`.
Result<Exomorphosis> parse_exomorphosis(std::string_view text, const std::string& label,
                                        const std::string& expected_dialektos,
                                        const std::string& expected_target,
                                        const Dialektos& dialektos);

// ---- The built-in library and resolution -------------------------------------------------

struct BuiltinExomorphosis {
    std::string_view dialektos;
    std::string_view target;     // "<target>.<variant>" for a variant row
    std::string_view file_name;  // "<dialektos>.<target>.exo"
    std::string_view text;       // CRLF line ends
};
std::span<const BuiltinExomorphosis> builtin_exomorphoses();  // BUILTIN_EXOMORPHOSES
const BuiltinExomorphosis* find_builtin_exomorphosis(std::string_view dialektos,
                                                     std::string_view target);
// A built-in text read under the label "std:" followed by its file name.
Result<Exomorphosis> parse_builtin_exomorphosis(std::string_view text, std::string_view file_name,
                                                const std::string& expected_dialektos,
                                                const std::string& expected_target,
                                                const Dialektos& dialektos);

// The rule set of (dialektos, target) with what the dialektos inherits through its imports;
// nothing when neither the lineage nor the dialektos itself has one.
Result<std::optional<Exomorphosis>> resolve_exomorphosis_lineage(const SourceProvider& source,
                                                                 const std::string& dialektos,
                                                                 const std::string& target);
// The lineage's rule set with the named variant laid over it.
Result<Exomorphosis> resolve_exomorphosis_variant(const SourceProvider& source,
                                                  const std::string& dialektos,
                                                  const std::string& target,
                                                  const std::optional<std::string>& variant);
// The same through the files of `directory` ("" means ".").
Result<Exomorphosis> resolve_exomorphosis(const std::string& directory,
                                          const std::string& dialektos,
                                          const std::string& target,
                                          const std::optional<std::string>& variant);
// The rule set an englossis block of `dialektos` is rendered with; no variant.
Result<Exomorphosis> load_associated_exomorphosis(const std::string& directory,
                                                  const std::string& dialektos,
                                                  const std::string& target);

Exomorphosis overlay_exomorphosis(Exomorphosis base, Exomorphosis overlay);
// The parent's rules that an import of the given mode takes.
ExoRuleMap filter_exo_rules(ExoRuleMap rules, const ImportMode& mode);
ExoRuleMap rename_rules_along_aliases(ExoRuleMap rules, const std::string& new_symbol);

// ---- Rendering ---------------------------------------------------------------------------

// The genos of a table's header rows and cells.
inline constexpr std::string_view HEADER_GENOS = "header";

// The rule for a node: the applicable rule naming the most genoses; null when no rule
// applies; AmbiguousRules when two applicable rules tie.
Result<const ExoRule*> find_exo_rule(const Exomorphosis& exomorphosis, const ExoPattern& pattern,
                                     std::span<const std::string> genoses);

struct ExoExtraOutput {
    std::string origin;  // "*asset", or the dialektos of the englossis that produced it
    std::string name;    // the asset's file name, or the association's target
    std::string content;
    friend bool operator==(const ExoExtraOutput&, const ExoExtraOutput&) = default;
};

struct ExoOutput {
    std::string text;
    std::vector<ExoExtraOutput> extras;
};

// The state of one rendering run.
struct ExoRenderContext {
    const Exomorphosis* exomorphosis = nullptr;
    std::string directory;
    std::vector<ExoExtraOutput> extras;
    std::vector<std::string> sim_stack;  // enclosing para-simmeres, innermost last
    std::uint32_t raw_depth = 0;         // above 0, text is not escaped
    std::uint32_t depth = 0;             // render nesting, counted against a limit
    // What pointers see of their targets; null when the rendering has no such table.
    struct ExoPointerTargets* targets = nullptr;
};

// What one node offers to the slots of its rule; an absent field is an error when used.
struct SlotValues {
    std::optional<std::string_view> lemma, grammata, hypograph, taxis, onym, genoses, param,
        dialect, content, cells, scheme, value;
    const Inlines* named_inlines = nullptr;
};

Result<std::string> render_template(ExoRenderContext& context, const ExoTemplate& pieces,
                                     const SlotValues& values);
// Appends to `output`; returns whether every slot met directly had a non-empty value.
Result<bool> instantiate_template(ExoRenderContext& context, const ExoTemplate& pieces,
                                  const SlotValues& values, std::string& output);
std::string escape_exo_text(const ExoRenderContext& context, std::string_view text);

bool template_uses_slot(const ExoTemplate& pieces, const SlotKind& kind);
Result<std::string> render_inline(ExoRenderContext& context, const Inline& node);
Result<std::string> render_inlines(ExoRenderContext& context, const Inlines& nodes);
Result<std::string> render_inlines_except_named(ExoRenderContext& context, const ExoRule& rule,
                                                const Inlines& nodes);
Result<std::string> render_slot_inlines(ExoRenderContext& context, const ExoRule& rule,
                                        const SlotKind& kind, const Inlines& nodes);

Result<std::string> render_block(ExoRenderContext& context, const Block& block);
Result<std::string> render_blocks(ExoRenderContext& context, const Blocks& blocks);
Result<std::string> render_stichoi_block(ExoRenderContext& context, const blocks::Stichoi& block);
std::vector<Inlines> split_table_line(const Inlines& line, char32_t separator);

// What a pointer sees of the block or sim it names.
struct ExoPointerTargets {
    // What a pointer to each onym reads as, unescaped: the target's number (its taxis, or its
    // place among the blocks of its kind that carry onyms), or its title (lemma or heading
    // text). The first block to carry an onym wins; unknown onyms read as themselves.
    std::unordered_map<std::string, std::string> labels;
    // The grammata of each para-simmere that carries an onym, for pointers that carry their
    // target's body to where they stand (a footnote at its callout).
    std::unordered_map<std::string, const Blocks*> bodies;
    // The onyms whose body has been rendered, by a pointer that carried it or at its own
    // place: later pointers get none, and a carried block renders nothing where it stands.
    std::unordered_set<std::string> carried;
};
ExoPointerTargets exo_pointer_targets(const Document& document);
// The document's title: the plain text of the first top-level paragraph made of one sim
// that the rule set renders through a `*solo` rule; empty when there is none.
std::string document_title(const Document& document, const Exomorphosis& exomorphosis);

// Completes the main text of an XML target where its rules, which see one node at a time,
// cannot: a TEI header's statements gathered once each in their required order (and the
// required ones supplied), DocBook blocks that follow a section kept inside it, DocBook
// callouts that find their footnote already written turned into references, and start
// and end milestones, named after book, chapter and verse, for USX and OSIS chapters and
// verses, and USFM verse markers followed by one space only. Other targets are returned
// unchanged.
std::string finish_exo_output(std::string_view target, std::string text);

// Renders a kanon through a resolved rule set: the `*document` rule around the rendered
// blocks, then the side outputs of associated englossis blocks and the rule set's assets.
// The `*document` rule reads the document's title as `lemma`, `fallback_title` (usually
// the file name) when the document has none.
Result<ExoOutput> apply_exomorphosis(const Document& document, const Exomorphosis& exomorphosis,
                                     const std::string& directory,
                                     std::string_view fallback_title = {});

// ---- The files of one export -------------------------------------------------------------

// A document to export with the pictures it shows, under their targets.
struct ExportInput {
    Document document;
    std::vector<ExportMedia> media;
};

// A kanon (.ovk) is parsed as it stands and its media are read from `directory`; any other
// input is canonicalized in memory first, and its canonical tree is kept with the media
// collected for it (nothing of the kanon is written).
Result<ExportInput> load_export_input(const std::string& path, const std::string& directory);

// The input's file name without its extension: the title of a document that has none.
std::string title_from_file_name(std::string_view path);

// An extra output of an export at the path it is written to.
struct PlannedOutput {
    std::string path;
    std::string content;
    bool side = false;  // a side output of an associated englossis
};

// Places every extra output relative to the main output. Side outputs that land on one
// path (several englossis blocks of one association) are joined into one file; any other
// clash, or an extra that would replace the main output or the input, is refused before
// anything is written.
Result<std::vector<PlannedOutput>> plan_extra_outputs(const std::string& input,
                                                      const std::string& output,
                                                      std::vector<ExoExtraOutput> extras);

// An asset (a class, a stylesheet) that exists with other text than the export carries
// has been edited, or is someone else's file: it is kept. Side outputs are always written.
bool is_edited_asset(const PlannedOutput& extra);

// A picture of an export at the path it is written to.
struct PlannedMedia {
    std::string path;
    const ExportMedia* media;
};

// Places the media the output refers to under its directory. A file that is already the
// picture's own source is left as it is; a path that is the input, an output of this
// export or the source of another picture of the document is refused before anything is
// written, since writing there would destroy it.
Result<std::vector<PlannedMedia>> plan_export_media(const std::string& input,
                                                    const std::string& output,
                                                    const std::vector<PlannedOutput>& extras,
                                                    const std::vector<ExportMedia>& media);

// What one export writes: the main output, then its extra outputs and its pictures.
struct ExportPlan {
    ExportInput input;                   // the document exported and the pictures it shows
    std::string text;                    // the main output
    std::vector<PlannedOutput> extras;
    std::vector<PlannedMedia> pictures;  // pointing into input.media
};

// The export of the file at `path` to `target`, written at `output`. DOCX, FictionBook and
// the annotated-corpus formats come from their built-in exporters, which carry the pictures
// inside; any other target goes through its exomorphosis (or named variant) found beside
// the input, with its extras and pictures placed beside the output. Nothing is written.
Result<ExportPlan> plan_export(const std::string& path, const std::string& target,
                               const std::optional<std::string>& variant,
                               const std::string& output);

// Writes the planned pictures, making their directories; `written` is told each path.
Status write_export_media(const std::vector<PlannedMedia>& planned,
                          const std::function<void(const std::string&)>& written);

}  // namespace ovren
