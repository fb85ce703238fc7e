// The plerographic writer: a copy of the tree with every sim symbol replaced by its braced
// name, written by the brachygraphic writer.
#include <map>

#include "writer.hpp"

namespace ovren {
namespace {

// The dialektoi of the englossis blocks met during one renaming, each resolved once.
class EnglossisDialektoi {
public:
    // Only a reference to the resolver is kept, so the resolver must outlive this object.
    explicit EnglossisDialektoi(const EnglossisResolver& resolve) : resolve_(resolve) {}

    // Looks in the map first and calls the resolver only for a name not met before. A failed
    // resolution returns before the emplace, so nothing is stored for it. The pointer handed out
    // stays valid while later names are added, because std::map does not move its elements;
    // rename_blocks relies on this when an englossis block nested in another calls get while the
    // outer dialektos is still in use.
    Result<const Dialektos*> get(const std::string& name) {
        auto it = loaded_.find(name);
        if (it == loaded_.end()) {
            // Calling an empty resolver would throw, so a caller that supplies none gets an error
            // naming the dialektos instead.
            if (!resolve_) return Error(ErrorKind::UnresolvedDialektos, name);
            OVREN_TRY(Dialektos d, resolve_(name));
            it = loaded_.emplace(name, std::move(d)).first;
        }
        return &it->second;
    }

private:
    const EnglossisResolver& resolve_;
    std::map<std::string, Dialektos> loaded_;
};

Status rename_lines(std::vector<Strophe>& strophes, const Dialektos& dialektos,
                    const std::optional<std::string>& language) {
    for (Strophe& strophe : strophes)
        for (StichosLine& line : strophe)
            OVREN_TRY_STATUS(rename_inlines_to_names(line, dialektos, language));
    return {};
}

// Renames in place and stops at the first error, leaving the blocks before it already renamed. A
// caller that needs the tree intact on failure must pass a copy, as write_plerographic does.
Status rename_blocks(Blocks& blocks, const Dialektos& dialektos,
                     const std::optional<std::string>& language, EnglossisDialektoi& englossis) {
    for (Block& block : blocks) {
        switch (block.kind()) {
        case BlockKind::Paragraph:
            OVREN_TRY_STATUS(
                rename_inlines_to_names(block.as<blocks::Paragraph>()->inlines, dialektos, language));
            break;
        case BlockKind::ParaSimmere: {
            auto& p = *block.as<blocks::ParaSimmere>();
            OVREN_TRY_STATUS(rename_sim_to_name(p.symbol, dialektos, language));
            OVREN_TRY_STATUS(rename_inlines_to_names(p.lemma, dialektos, language));
            OVREN_TRY_STATUS(rename_blocks(p.grammata, dialektos, language, englossis));
            OVREN_TRY_STATUS(rename_inlines_to_names(p.hypograph, dialektos, language));
            break;
        }
        case BlockKind::Stichoi: {
            auto& s = *block.as<blocks::Stichoi>();
            // A verse block may carry no symbol, and then only its texts are renamed.
            if (s.symbol) OVREN_TRY_STATUS(rename_sim_to_name(*s.symbol, dialektos, language));
            OVREN_TRY_STATUS(rename_inlines_to_names(s.lemma, dialektos, language));
            OVREN_TRY_STATUS(rename_lines(s.strophes, dialektos, language));
            OVREN_TRY_STATUS(rename_inlines_to_names(s.hypograph, dialektos, language));
            break;
        }
        case BlockKind::Paradiaphane:
            OVREN_TRY_STATUS(
                rename_blocks(block.as<blocks::Paradiaphane>()->blocks, dialektos, language, englossis));
            break;
        case BlockKind::Englossis: {
            // The body was read against the englossis block's own dialektos; its names come
            // from there, in the requested language when that dialektos has a glossa for it.
            auto& g = *block.as<blocks::Englossis>();
            OVREN_TRY(const Dialektos* inner, englossis.get(g.dialektos));
            // Left empty when the inner dialektos lacks the language, so its sims get their own
            // names. This is milder than the outer document, where write_plerographic refuses a
            // language without a glossa.
            std::optional<std::string> inner_language;
            if (language && inner->glossae.contains(*language)) inner_language = language;
            OVREN_TRY_STATUS(rename_blocks(g.blocks, *inner, inner_language, englossis));
            break;
        }
        default: break;  // no sims, or an axioma definition, which keeps its symbols
        }
    }
    return {};
}

}  // namespace

Result<std::string> write_plerographic(const Document& document, const Dialektos& dialektos,
                                       const std::optional<std::string>& language,
                                       const EnglossisResolver& resolve_englossis) {
    // Checked before any copying, since rename_sim_to_name would quietly fall back to the sims'
    // own names. For dialektos `d` and language `en` the error names `d.en.glossa`.
    if (language && !dialektos.glossae.contains(*language))
        return Error(ErrorKind::UnresolvedDialektos, dialektos.name + "." + *language + ".glossa");
    // The renaming works in place and the caller's document is const, so it is done on a copy.
    Document copy = document;
    OVREN_TRY_STATUS(rename_sims_to_names(copy.blocks, dialektos, language, resolve_englossis));
    // Axiomata keep their symbols, so the writer still needs to know them.
    return write_brachygraphic(copy, {&dialektos});
}

Status rename_sims_to_names(Blocks& blocks, const Dialektos& dialektos,
                            const std::optional<std::string>& language,
                            const EnglossisResolver& resolve_englossis) {
    // The cache lives for this one call: a dialektos named by several englossis blocks is resolved
    // once here, and again in the next call.
    EnglossisDialektoi englossis(resolve_englossis);
    return rename_blocks(blocks, dialektos, language, englossis);
}

// Handles one inline list and calls itself for the content of endo-simmere and diaphane, so nested
// sims are renamed at any depth. As with blocks, an error leaves the earlier nodes renamed.
Status rename_inlines_to_names(Inlines& inlines, const Dialektos& dialektos,
                               const std::optional<std::string>& language) {
    for (Inline& node : inlines) {
        switch (node.kind()) {
        case InlineKind::EndoSimmere: {
            auto& e = *node.as<inlines::EndoSimmere>();
            OVREN_TRY_STATUS(rename_sim_to_name(e.symbol, dialektos, language));
            OVREN_TRY_STATUS(rename_inlines_to_names(e.content, dialektos, language));
            break;
        }
        case InlineKind::Diaphane:
            OVREN_TRY_STATUS(
                rename_inlines_to_names(node.as<inlines::Diaphane>()->content, dialektos, language));
            break;
        case InlineKind::Monosim:
            OVREN_TRY_STATUS(rename_sim_to_name(node.as<inlines::Monosim>()->symbol, dialektos, language));
            break;
        case InlineKind::Deixis:
            OVREN_TRY_STATUS(rename_sim_to_name(node.as<inlines::Deixis>()->symbol, dialektos, language));
            break;
        default: break;  // no sims, or an axioma definition, which keeps its symbols
        }
    }
    return {};
}

// Looks the symbol up, picks a name, checks that the name leads back, and only then overwrites the
// symbol, so an error leaves it as it was. With a sim `*` named `strong`, `*` becomes `{strong}`.
// The lookup expects a symbol as the dialektos keys it, so each one should be renamed only once.
Status rename_sim_to_name(std::string& symbol, const Dialektos& dialektos,
                          const std::optional<std::string>& language) {
    auto sim = dialektos.sims.find(symbol);
    if (sim == dialektos.sims.end()) return Error(ErrorKind::UndefinedSim, symbol);
    // Starts from the sim's own name; the glossa replaces it only if it has an entry for this
    // symbol, so a partly translated glossa still gives every defined sim a name.
    const std::string* name = &sim->second.name;
    if (language) {
        if (auto glossa = dialektos.glossae.find(*language); glossa != dialektos.glossae.end()) {
            if (auto entry = glossa->second.find(symbol); entry != glossa->second.end())
                name = &entry->second;
        }
    }
    // The braced name must lead back to this sim when the text is read again.
    SimNameLookup lookup = find_sim_by_name(dialektos, *name);
    // Fails when the name is not found as a single sim, or when it finds a different one, as a
    // glossa entry equal to another sim's name might. The kind is tested first because lookup.sim
    // is meant to be read only for Found.
    if (lookup.kind != SimNameLookup::Kind::Found || lookup.sim->symbol != symbol)
        return Error::message("sim name `" + *name + "` is not unambiguously addressable in `" +
                              dialektos.name + "`");
    symbol = "{" + *name + "}";
    return {};
}

// The same renaming for symbols held as TreeString: it works on a std::string copy and assigns
// back only on success.
Status rename_sim_to_name(TreeString& symbol, const Dialektos& dialektos,
                          const std::optional<std::string>& language) {
    std::string renamed(symbol);
    OVREN_TRY_STATUS(rename_sim_to_name(renamed, dialektos, language));
    symbol = renamed;
    return {};
}

}  // namespace ovren
