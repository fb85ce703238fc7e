/*
 * Turns the argument vector into the one command to run, or into an exit code once help, the
 * version or an error has been printed. parse_command_line builds a Definition, whose CLI11
 * options write straight into the command structs and a few raw text members it holds, and then
 * lets CLI11 parse. Numbers stay text during the parse: validators accept or refuse them, and
 * take() converts them afterwards, relying on that check. Failures pass through helpers that
 * reread the arguments to name the offending word, then print the matching usage and yield exit
 * code 2.
 */
#include "command_line.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <iostream>
#include <limits>
#include <memory>
#include <string_view>

#include "unicode/unicode.hpp"

namespace ovren::cli {
namespace {

// Shared by the registered flag, the early answer in parse_command_line and its version handler,
// so the three print the same text.
constexpr const char* kVersion = "0.3.7";

// A text argument must be valid UTF-8.
const CLI::Validator kUtf8Text(
    [](std::string& value) -> std::string {
        // CLI11 takes an empty string from a validator as acceptance and anything else as the
        // error text.
        return is_valid_utf8(value) ? std::string() : "value is not valid UTF-8";
    },
    "", "UTF-8");

// Decimal digits with an optional leading "+", no other prefix, no overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    // std::from_chars takes no leading plus, so it is removed here. Only one goes: "++5" becomes
    // "+5" and fails the digit test below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Catches both an empty argument and a lone "+".
    if (text.empty()) return std::nullopt;
    // Without this test "12a" would convert as far as 12; here the letter refuses the whole text,
    // as does a minus sign.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With digits alone left, overflow is what can still fail: 18446744073709551615 converts,
    // 18446744073709551616 reports out of range and gives no value.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// take() dereferences the result of parse_unsigned without testing it, so an option whose text it
// converts that way must carry this check or start from a text that parses.
const CLI::Validator kUnsigned(
    [](std::string& value) -> std::string {
        return parse_unsigned(value) ? std::string()
                                     : "expected decimal digits from 0 to 18446744073709551615";
    },
    "", "UINT");

// A decimal integer read as signed 64-bit, then required to fit 0..4294967295.
const CLI::Validator kRetries(
    [](std::string& value) -> std::string {
        // Works on a view, so `value` keeps its sign and spelling for the range message below.
        std::string_view text = value;
        bool negative = false;
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        // A sign with nothing after it leaves the text empty and counts as malformed.
        bool digits = !text.empty();
        for (char c : text)
            if (c < '0' || c > '9') digits = false;
        std::int64_t v = 0;
        if (digits) {
            // The sign is put back only when it is a minus, which from_chars reads for signed
            // types, while a plus would make it fail: "+5" is converted as "5" and "-5" as "-5".
            std::string signed_text = (negative ? "-" : "") + std::string(text);
            auto [ptr, ec] = std::from_chars(signed_text.data(),
                                             signed_text.data() + signed_text.size(), v);
            digits = ec == std::errc() && ptr == signed_text.data() + signed_text.size();
        }
        // Malformed text and text beyond signed 64 bits end here. A smaller number outside the
        // range gets the next message instead, so "-1" is answered with "-1 is not in
        // 0..=4294967295". "-0" converts to 0 and passes.
        if (!digits) return "invalid digit found in string";
        if (v < 0 || v > 4294967295LL) return value + " is not in 0..=4294967295";
        return std::string();
    },
    "", "0..=4294967295");

// Holds the CLI11 program together with the variables its options write to. The options keep
// references to these members, so the object has to stay at one address from build() until take()
// has moved the result out.
struct Definition {
    CLI::App app{"Ovren pilot toolchain (spec draft v0.13)", "ovren"};

    Check check;
    Plero plero;
    Brachy brachy;
    Outline outline;
    Kanonizo kanonizo;
    // The value in force when --timeout is absent. The default_str call in kanonizo_options only
    // sets what the help shows, so the two must be changed together; the same goes for
    // retries_text.
    std::string timeout_text = "30";
    std::string retries_text = "2";
    Exo exo;
    Collate collate;
    std::vector<std::string> collate_ids;
    Zygo zygo;
    std::vector<std::string> zygo_ids;
    // Stays empty without --split, and take() then leaves zygo.split as it was initialized.
    std::optional<std::string> split_text;
    Quasialign quasialign;
    // Has no usable default: --max-segment is required, so a successful parse has filled it before
    // take() converts it.
    std::string max_segment_text;
    Endo endo;
    Morph morph;
    Compose compose;
    Litos litos;
    std::string help_topic;

    // Stays null when a single subcommand is defined.
    CLI::App* help_cmd = nullptr;
    // The subcommands registered through sub(), owned by `app`. `help` is not among them, so code
    // that searches this list treats that word separately. After a build for one name, an empty
    // list means that the name matched nothing.
    std::vector<CLI::App*> subcommands;
    // The one subcommand to define, or empty for all of them and `help`.
    std::string_view only;

    // A subcommand to define, or null when only another one is wanted.
    CLI::App* sub(const char* name, const char* about) {
        // `only` is a view of the caller's argument, not a copy, so the argument vector must
        // outlive the build.
        if (!only.empty() && only != name) return nullptr;
        CLI::App* s = app.add_subcommand(name, about);
        subcommands.push_back(s);
        return s;
    }

    // Unlike text_opt, this attaches no UTF-8 check, so a path reaches the command as the bytes
    // that were typed.
    static CLI::Option* file(CLI::App* s, std::string& target, const char* help) {
        return s->add_option("file", target, help)->required()->type_name("FILE");
    }
    // The target is an optional, which lets the command tell an option that was not given from one
    // given a value.
    static CLI::Option* text_opt(CLI::App* s, const char* flags, std::optional<std::string>& v,
                                 const char* value_name, const char* help) {
        return s->add_option(flags, v, help)->type_name(value_name)->check(kUtf8Text);
    }
    // Same as text_opt but without the UTF-8 check, since the value is a path.
    static CLI::Option* path_opt(CLI::App* s, const char* flags, std::optional<std::string>& v,
                                 const char* value_name, const char* help) {
        return s->add_option(flags, v, help)->type_name(value_name);
    }
    // Not marked required, unlike `file`, so the parser itself accepts a command line that lists
    // none.
    static CLI::Option* files(CLI::App* s, std::vector<std::string>& v, const char* help) {
        return s->add_option("files", v, help)->type_name("FILES");
    }
    // Each --as takes exactly one value, so in `--as A,B x.ovk y.ovk` the two paths remain
    // positionals instead of being read as more identifiers. TakeAll keeps the values of a
    // repeated --as; split_ids later cuts them at the commas.
    static CLI::Option* ids(CLI::App* s, std::vector<std::string>& v) {
        return s->add_option("--as", v, "Comma-separated witness identifiers, one per file")
            ->type_name("IDS")
            ->check(kUtf8Text)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false);
    }

    // Defines the program's options and its subcommands: all of them, or only the one named
    // `subcommand` when that is not empty.
    void build(std::string_view subcommand) {
        // Has to be set before the calls below, because sub() reads it to decide what to register.
        only = subcommand;
        app.set_version_flag("-V,--version", std::string("ovren ") + kVersion);
        // One is both the minimum and the maximum. Once a subcommand is taken, a later subcommand
        // name is left to its positionals, which is how `help plero` hands "plero" to `help`.
        app.require_subcommand(1);

        check_options();
        plero_options();
        brachy_options();
        outline_options();
        kanonizo_options();
        exo_options();
        collate_options();
        zygo_options();
        quasialign_options();
        endo_options();
        morph_options();
        compose_options();
        litos_options();
        // `help` needs the other subcommands present to print their help, so it is registered only
        // along with the full set.
        if (!only.empty()) return;

        help_cmd = app.add_subcommand(
            "help", "Print this message or the help of the given subcommand(s)");
        // Not required: a bare `help` parses and leaves help_topic empty, which parse_command_line
        // answers with the program's own help.
        help_cmd->add_option("subcommand", help_topic, "The subcommand whose help to print")
            ->type_name("SUBCOMMAND");
    }

    void check_options() {
        CLI::App* s = sub("check", "Parse and validate a document or dialektos definition");
        // Null means that another subcommand is the one wanted. The helpers dereference `s`, so
        // this function and the ones after it must return here before adding options.
        if (s == nullptr) return;
        file(s, check.file, "Path to an .ovd/.ovk document or .lektos/.dia definition");
    }

    void plero_options() {
        CLI::App* s =
            sub("plero",
                "Verbalize: rewrite a document in the plerographic spelling (sim names in braces; "
                "spec: \"Metagraphe\")");
        if (s == nullptr) return;
        file(s, plero.file, "Path to the .ovd/.ovk document (either spelling)");
        text_opt(s, "--lang", plero.lang, "LANG",
                 "Spell sim names in this language's glossa (<dialektos>.<lang>.glossa), falling "
                 "back to primary names where the glossa is silent");
    }

    void brachy_options() {
        CLI::App* s =
            sub("brachy",
                "Symbolize: rewrite a document in the brachygraphic spelling (sim symbols; the "
                "canonical spelling)");
        if (s == nullptr) return;
        // There is no --lang here; run_brachy passes std::nullopt as the language.
        file(s, brachy.file, "Path to the .ovd/.ovk document (either spelling)");
    }

    void outline_options() {
        CLI::App* s =
            sub("outline",
                "Emit the document's structural outline as tesk data (blocks with line spans, "
                "milestones, onyms, deixes) for structure-aware editor tooling");
        if (s == nullptr) return;
        file(s, outline.file, "Path to the .ovd/.ovk document (either spelling)");
    }

    void kanonizo_options() {
        CLI::App* s =
            sub("kanonizo",
                "Canonicalize a deltos (.ovd) into a kanon (.ovk), or a dialektos definition "
                "(.dia) into its canonical .lektos");
        if (s == nullptr) return;
        file(s, kanonizo.file, "Path to the .ovd (or .dia) source");
        // The default cannot be filled in while parsing: run_kanonizo picks .lektos or .ovk only
        // after looking at the content of the input.
        path_opt(s, "-o,--output", kanonizo.output, "OUTPUT",
                 "Output path (defaults to the input with extension .ovk, or .lektos for a "
                 "definition)");
        // Bound to text rather than to the number so that parse_unsigned alone decides what is
        // accepted, both in the check and in the conversion in take().
        s->add_option("--timeout", timeout_text, "Remote-fetch timeout, in seconds")
            ->type_name("TIMEOUT")
            ->check(kUnsigned)
            ->default_str("30");
        s->add_option("--retries", retries_text, "Remote-fetch retries after a failed attempt")
            ->type_name("RETRIES")
            ->check(kRetries)
            ->default_str("2");
    }

    void exo_options() {
        CLI::App* s = sub("exo", "Export a kanon to an external format via its .exo rules");
        if (s == nullptr) return;
        file(s, exo.file, "Path to the .ovd or .ovk file (.ovd is kanonized first)");
        s->add_option("target", exo.target, "Target format identifier (e.g. md, html)")
            ->required()
            ->type_name("TARGET")
            ->check(kUtf8Text);
        path_opt(s, "-o,--output", exo.output, "OUTPUT",
                 "Output path (defaults to the input with the target as its extension)");
        text_opt(s, "--variant", exo.variant, "VARIANT",
                 "Named exo variant (<dialektos>.<target>.<variant>.exo, overlaid on the base "
                 "exomorphosis)");
    }

    void collate_options() {
        CLI::App* s =
            sub("collate",
                "Collate witness kanons against a base witness: weave on a milestone scheme and "
                "derive an apparatus criticus of manuscript-notes anchored in the base text");
        if (s == nullptr) return;
        files(s, collate.files, "Witness .ovk files");
        s->add_option("--scheme", collate.scheme,
                      "The milestone scheme to align on (e.g. stephanus)")
            ->required()
            ->type_name("SCHEME")
            ->check(kUtf8Text);
        ids(s, collate_ids);
        // Whether this names one of the witnesses is not checked during the parse; run_collate
        // compares it with their identifiers once they are loaded.
        s->add_option("--base", collate.base, "The witness whose text carries the apparatus")
            ->required()
            ->type_name("BASE")
            ->check(kUtf8Text);
        // Required, so the target is a plain string rather than an optional. run_collate also uses
        // its directory as the place to look up the dialektos.
        s->add_option("-o,--output", collate.output, "Output path for the .ovd with the apparatus")
            ->required()
            ->type_name("OUTPUT");
    }

    void zygo_options() {
        CLI::App* s =
            sub("zygo",
                "Weave two or more witness kanons of one dialektos along a shared milestone scheme "
                "into the zygoma (spec v0.12)");
        if (s == nullptr) return;
        files(s, zygo.files, "Witness .ovk files, primary first");
        s->add_option("--scheme", zygo.scheme, "The milestone scheme to align on (e.g. stephanus)")
            ->required()
            ->type_name("SCHEME")
            ->check(kUtf8Text);
        ids(s, zygo_ids);
        s->add_option("-o,--output", zygo.output, "Output path for the woven .ovd")
            ->required()
            ->type_name("OUTPUT");
        s->add_option("--split", split_text,
                      "Subdivide oversized segments: recursively halve any coordinate whose "
                      "largest witness slice exceeds this many characters, cutting every witness "
                      "at the sentence boundary nearest its midpoint, and verse between strophes "
                      "or lines (continuation slices carry no milestone)")
            ->type_name("SPLIT")
            ->check(kUnsigned);
    }

    void quasialign_options() {
        CLI::App* s =
            sub("quasialign",
                "Insert quasi-milestones at statistical midpoints so no segment exceeds "
                "--max-segment characters in any file: the in-file counterpart of zygo --split. "
                "Cuts prefer, in order: leaf-block boundaries (speech/poem-block and strophe "
                "heads -- verse cuts land between strophes, never inside a line), paragraph "
                "heads, sentence ends (verse line boundaries count here), commas, whitespace -- "
                "nearest each witness's midpoint, and are named by the opening coordinate plus a "
                "binary path (17a|1, then 17a|0.1 / 17a|1.1; `^|...` under the implicit "
                "document-start anchor); the files stay milestone-aligned and re-emit in "
                "canonical form, in place");
        if (s == nullptr) return;
        files(s, quasialign.files,
              "Files sharing a milestone scheme (.ovd or .ovk), rewritten in place unless "
              "--output-dir is given");
        s->add_option("--max-segment", max_segment_text,
                      "Ceiling on segment size, in text characters")
            ->required()
            ->type_name("MAX_SEGMENT")
            ->check(kUnsigned);
        path_opt(s, "-o,--output-dir", quasialign.output_dir, "OUTPUT_DIR",
                 "Directory to write the cut files into, under their own names, leaving the "
                 "sources untouched. The rewrite is a re-serialization: comments and the "
                 "plerographic spelling do not survive it, so in place they are lost");
        text_opt(s, "--cut-prefix", quasialign.cut_prefix, "CUT_PREFIX",
                 "Witness namespace prepended to every inserted cut's coordinate (e.g. litogram:) "
                 "unless the parent already carries it \xE2\x80\x94 positional cuts are "
                 "witness-specific");
        // When absent, run_quasialign derives the scheme from the parsed documents, which is why
        // it cannot be settled here.
        text_opt(s, "--scheme", quasialign.scheme, "SCHEME",
                 "The milestone scheme to segment on; inferred when the files carry exactly one");
        text_opt(s, "--prefix", quasialign.prefix, "PREFIX",
                 "Witness genos prefix (e.g. zyg-grc): in files carrying several witnesses as "
                 "genos-tagged paradiaphanes, drive the alignment by this witness's stream alone "
                 "and insert the cuts inside it");
        // With the override disabled, a value that would turn the flag off, as in
        // `--refine=false`, is an error instead of being silently obeyed.
        s->add_flag("--refine", quasialign.refine,
                    "Refine: existing quasi cuts anchor further subdivision at the (smaller) "
                    "ceiling; new cuts extend their binary paths (ch:3|0.1 -> ch:3|0.1.1). "
                    "Without this flag, already-cut segments are left untouched")
            ->disable_flag_override();
    }

    void endo_options() {
        CLI::App* s =
            sub("endo",
                "Import an external format as an ovren document: Markdown into ov-markdown, HTML "
                "into ov-html (by file extension)");
        if (s == nullptr) return;
        file(s, endo.file, "Path to the .md or .html file");
        text_opt(s, "--milestone-scheme", endo.milestone_scheme, "MILESTONE_SCHEME",
                 "Versification scheme for scripture core milestones (usfm/usx/osis inputs), e.g. "
                 "protestant");
        text_opt(s, "--line-milestones", endo.line_milestones, "LINE_MILESTONES",
                 "Inject line-number milestones on TEI verse `<l n>` lines under this scheme "
                 "(e.g. grc:book-line or grc:line); one at line 1 and every fifth line thereafter");
        path_opt(s, "-o,--output", endo.output, "OUTPUT",
                 "Output path (defaults to the input with extension .ovd)");
    }

    void morph_options() {
        CLI::App* s =
            sub("morph",
                "Map a kanon to another dialektos via a .hom/.iso morphism (or an embedding "
                "derived from the dialektos lineage)");
        if (s == nullptr) return;
        file(s, morph.file, "Path to the .ovd or .ovk file (.ovd is kanonized first)");
        // Only the encoding is checked here; run_morph itself refuses a target that contains a
        // path separator.
        s->add_option("target", morph.target, "Target dialektos identifier")
            ->required()
            ->type_name("TARGET")
            ->check(kUtf8Text);
        // When this is given, run_morph loads the one named morphism and skips the route search.
        text_opt(s, "--variant", morph.variant, "VARIANT",
                 "Named morphism variant (<a>.<b>.<variant>.hom); direct only, no route "
                 "composition");
        path_opt(s, "-o,--output", morph.output, "OUTPUT",
                 "Output path (defaults to <stem>.<target>.ovk)");
    }

    void compose_options() {
        CLI::App* s =
            sub("compose",
                "Compose morphisms along a chain of dialektoi into a single .hom file (each "
                "adjacent pair resolves directly or transitively)");
        if (s == nullptr) return;
        // The lower bound makes CLI11 refuse a chain of one name, which has no pair to compose;
        // the upper bound is the library's own limit for lists.
        s->add_option("chain", compose.chain, "Dialektos identifiers, source to target (2 or more)")
            ->required()
            ->type_name("CHAIN")
            ->expected(2, CLI::detail::expected_max_vector_size)
            ->check(kUtf8Text);
        path_opt(s, "-o,--output", compose.output, "OUTPUT",
                 "Output path (defaults to <first>.<last>.hom)");
    }

    void litos_options() {
        CLI::App* s = sub("litos", "Compute the litos ID of a kanon (.ovk)");
        if (s == nullptr) return;
        file(s, litos.file, "Path to the .ovk file (media resolved relative to it)");
        s->add_flag("--save-litos-file", litos.save_litos_file,
                    "Also write the .ovk.litos file next to the input")
            ->disable_flag_override();
    }

    // Every comma-separated piece of every --as occurrence, empty pieces kept.
    static std::vector<std::string> split_ids(const std::vector<std::string>& occurrences) {
        // For the occurrences "A,,B" and "C" the result is "A", "", "B", "C". Keeping the empty
        // piece preserves the position of every later identifier, which matters because
        // identifiers are matched to files one by one.
        std::vector<std::string> out;
        for (const std::string& occ : occurrences) {
            std::size_t start = 0;
            while (true) {
                std::size_t comma = occ.find(',', start);
                // Without a further comma, `comma` is npos and the count comes out larger than the
                // rest of the text; substr cuts it to the end, so the last piece is stored before
                // the loop stops.
                out.push_back(occ.substr(start, comma - start));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        return out;
    }

    // Converts the texts that are still raw and moves the chosen command out, so it may be called
    // once, and only after a successful parse. The name decides the branch, and a name without one
    // falls through to the final return as `litos`; a new subcommand therefore needs its own
    // branch here.
    Command take(const CLI::App* chosen) {
        std::string name = chosen->get_name();
        if (name == "check") return std::move(check);
        if (name == "plero") return std::move(plero);
        if (name == "brachy") return std::move(brachy);
        if (name == "outline") return std::move(outline);
        if (name == "kanonizo") {
            // The dereference relies on kUnsigned having accepted the text, or on the initial
            // "30".
            kanonizo.timeout = *parse_unsigned(timeout_text);
            std::string_view r = retries_text;
            if (!r.empty() && r.front() == '+') r.remove_prefix(1);
            // kRetries has already limited the number to 32 bits, so the cast loses nothing; "+3"
            // arrives here as "3".
            kanonizo.retries = static_cast<std::uint32_t>(std::stoull(std::string(r)));
            return std::move(kanonizo);
        }
        if (name == "exo") return std::move(exo);
        if (name == "collate") {
            collate.ids = split_ids(collate_ids);
            return std::move(collate);
        }
        if (name == "zygo") {
            zygo.ids = split_ids(zygo_ids);
            if (split_text) zygo.split = *parse_unsigned(*split_text);
            return std::move(zygo);
        }
        if (name == "quasialign") {
            quasialign.max_segment = *parse_unsigned(max_segment_text);
            return std::move(quasialign);
        }
        if (name == "endo") return std::move(endo);
        if (name == "morph") return std::move(morph);
        if (name == "compose") return std::move(compose);
        return std::move(litos);
    }
};

struct UsageError {
    std::string message;
    const CLI::App* where;
};

// Prints the error followed by the usage of `app`, which may be the program or a subcommand; a
// subcommand has a parent and is shown as, say, "ovren plero". The return value is the exit code
// for the caller to pass on.
int report_usage_error(std::ostream& err, const CLI::App& app, const std::string& message) {
    std::string name = app.get_parent() ? "ovren " + app.get_name() : app.get_name();
    // make_usage belongs to CLI::Formatter, not to the base type that get_formatter returns. With
    // another kind of formatter the usage is left out, but the message and the exit code stay the
    // same.
    auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter());
    err << "error: " << message << "\n\n";
    if (formatter) err << formatter->make_usage(&app, name);
    err << "\nFor more information, try '--help'.\n";
    return 2;
}

// The first argument that is not an option, when it is not the name of a subcommand.
std::optional<std::string> unknown_subcommand(const Definition& def,
                                              const std::vector<std::string>& args) {
    // Starts after the program name. Options can be skipped one at a time because those of the top
    // level take no value, so the next plain word is where a subcommand belongs.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.starts_with('-')) continue;
        if (arg == "help") return std::nullopt;
        for (const CLI::App* s : def.subcommands)
            if (s->get_name() == arg) return std::nullopt;
        return arg;
    }
    return std::nullopt;
}

// The first option before the subcommand that the program does not take ("--bogus",
// "--bogus=3", "-x"); the top level takes only help and version.
std::optional<std::string> unknown_top_level_option(const std::vector<std::string>& args) {
    // Stops at the first word that is not an option, so options that follow the subcommand name
    // are never judged against the top level's short list.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with('-') || arg == "-" || arg == "--") return std::nullopt;
        // Drops an attached value, so "--bogus=3" is reported as "--bogus"; with no "=" the whole
        // word is kept.
        std::string name = arg.substr(0, arg.find('='));
        if (name != "-h" && name != "--help" && name != "-V" && name != "--version") return name;
    }
    return std::nullopt;
}

// The arguments that no option or positional of the command line took, in order.
std::vector<std::string> left_over_arguments(const CLI::App& app) {
    // Leftovers of the top level come first, then those of the subcommand that was parsed; the
    // caller reports the first of them.
    std::vector<std::string> left = app.remaining();
    for (const CLI::App* s : app.get_subcommands()) {
        std::vector<std::string> more = s->remaining();
        left.insert(left.end(), more.begin(), more.end());
    }
    return left;
}

}  // namespace

// Returns a command with code 0, or no command and the code to exit with: 0 after help or version
// text on `out`, 2 after an error on `err`.
ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err) {
    // The version alone is answered without defining the command line.
    if (args.size() == 2 && (args[1] == "-V" || args[1] == "--version")) {
        out << "ovren " << kVersion << "\n";
        return {std::nullopt, 0};
    }
    // A first argument that names a subcommand chooses it, and once one is chosen CLI11 looks at
    // no other subcommand or its options: only that one is defined, and its parse, errors and
    // help read as with all of them. Anything else (nothing, an option, `help`, an unknown word)
    // defines them all.
    auto storage = std::make_unique<Definition>();
    // The word is passed on without knowing whether it names a subcommand; the test below finds
    // out. An absent or empty first argument defines the full set at once.
    storage->build(args.size() > 1 ? std::string_view(args[1]) : std::string_view());
    // Nothing matched, as with `help`, `-h` or a misspelled name. The full set is then built in a
    // fresh Definition, since the first one already has its top-level options and a non-empty
    // `only`.
    if (!storage->only.empty() && storage->subcommands.empty()) {
        storage = std::make_unique<Definition>();
        storage->build({});
    }
    Definition& def = *storage;
    CLI::App& app = def.app;
    // Leaving here also protects the reversed copy below: `args.rend() - 1` needs at least one
    // element in the vector.
    if (args.size() <= 1) {
        err << app.help();
        return {std::nullopt, 2};
    }
    // CLI11 takes the arguments in reverse order, program name excluded.
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    // CLI11 reports help and version requests as exceptions derived from ParseError, so their
    // handlers must stand before the general one or they would be treated as errors.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // Help of the subcommand that was named, else of the program.
        const CLI::App* target = &app;
        // No more than one subcommand can have been parsed, so the loop picks that one or leaves
        // the program itself.
        for (const CLI::App* s : app.get_subcommands()) target = s;
        out << target->help();
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion&) {
        out << "ovren " << kVersion << "\n";
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        // The usage shown with an error is that of the parsed subcommand, if the parse got that
        // far.
        const CLI::App* where = &app;
        for (const CLI::App* s : app.get_subcommands()) where = s;
        // Tested before looking at which error was raised, because a stray leading option can be
        // hidden by another failure: `ovren --bogus plero` also lacks the file of `plero`, yet the
        // option is what gets named.
        if (std::optional<std::string> option = unknown_top_level_option(args))
            return {std::nullopt,
                    report_usage_error(err, app, "the option '" + *option + "' wasn't recognized")};
        if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
            std::vector<std::string> left = left_over_arguments(app);
            if (!left.empty()) {
                const std::string& first = left.front();
                // A lone "-" is reported as an argument, not as an option.
                bool option = first.size() > 1 && first.starts_with('-');
                std::string message =
                    option ? "the option '" + first.substr(0, first.find('=')) + "' wasn't recognized"
                           : "the argument '" + first + "' was not expected";
                return {std::nullopt, report_usage_error(err, *where, message)};
            }
        }
        // The top-level options take no value, so the first argument that is not an option
        // names the subcommand; one that names none is reported as such.
        if (where == &app)
            if (std::optional<std::string> unknown = unknown_subcommand(def, args))
                return {std::nullopt, report_usage_error(err, app,
                                                         "the subcommand '" + *unknown +
                                                             "' wasn't recognized")};
        // The remaining failures, such as a missing required option or a text refused by a
        // validator, keep the wording CLI11 gives them.
        return {std::nullopt, report_usage_error(err, *where, e.what())};
    }

    const CLI::App* chosen = app.get_subcommands().empty() ? nullptr : app.get_subcommands()[0];
    // Besides guarding take(), which dereferences the pointer, this keeps a null `chosen` from
    // equalling the null help_cmd of a single-subcommand build in the next test.
    if (chosen == nullptr)
        return {std::nullopt,
                report_usage_error(err, app, "a subcommand is required but one was not provided")};
    if (chosen == def.help_cmd) {
        const CLI::App* topic = nullptr;
        // `help help` needs its own case because `help` is not in def.subcommands and the search
        // below would not find it.
        if (def.help_topic.empty() || def.help_topic == "help") {
            topic = def.help_topic.empty() ? &app : def.help_cmd;
        } else {
            for (const CLI::App* s : def.subcommands)
                if (s->get_name() == def.help_topic) topic = s;
        }
        // Reached with null when the topic matched nothing: `help bogus` is a usage error with
        // code 2, not a fallback to the general help.
        if (topic == nullptr)
            return {std::nullopt,
                    report_usage_error(err, app,
                                       "the subcommand '" + def.help_topic + "' wasn't recognized")};
        out << topic->help();
        return {std::nullopt, 0};
    }
    // The command is moved into the result before `storage`, and with it the CLI11 program, is
    // destroyed on return.
    return {Cli{def.take(chosen)}, 0};
}

}  // namespace ovren::cli
