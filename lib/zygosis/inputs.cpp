// What the alignment commands start from: the witness kanons of a weave or collation, and
// the milestone scheme quasialign cuts when none is named.
#include <set>

#include "parser/parser.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren {

namespace {

// Pairs parsed kanons with their ids, and finds the single milestone scheme that a set of
// documents uses. For the second job one recursive walk goes down through the blocks and hands
// each inline list to another, both adding to one std::set owned by the caller. The set drops
// repeats and keeps names sorted, so its size alone decides between an answer and an error.
void collect_inline_schemes(const Inlines& inlines, std::set<std::string>& schemes) {
    for (const Inline& node : inlines) {
        if (const auto* m = node.as<inlines::Milestone>())
            schemes.insert(m->scheme);
        else if (const auto* e = node.as<inlines::EndoSimmere>())
            collect_inline_schemes(e->content, schemes);
        else if (const auto* d = node.as<inlines::Diaphane>())
            collect_inline_schemes(d->content, schemes);
    }
}

// The schemes of the milestones in running text and verse lines (not in lemmas,
// hypographs, verbatim or englossis blocks).
void collect_milestone_schemes(const Blocks& blocks, std::set<std::string>& schemes) {
    for (const Block& block : blocks) {
        if (const auto* p = block.as<blocks::Paragraph>()) {
            collect_inline_schemes(p->inlines, schemes);
        } else if (const auto* s = block.as<blocks::ParaSimmere>()) {
            collect_milestone_schemes(s->grammata, schemes);
        } else if (const auto* v = block.as<blocks::Stichoi>()) {
            // Each verse line is an inline list of its own, so a milestone in the middle of a
            // strophe is found too.
            for (const Strophe& strophe : v->strophes)
                for (const StichosLine& line : strophe) collect_inline_schemes(line, schemes);
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            collect_milestone_schemes(d->blocks, schemes);
        }
    }
}

}  // namespace

Result<std::vector<Witness>> load_witnesses(const std::vector<std::string>& files,
                                            const std::vector<std::string>& ids) {
    // The loop below reads ids[k] for each index of files, so unequal lengths must be turned away
    // before it starts.
    if (files.size() != ids.size())
        return Error::message(std::to_string(files.size()) + " files but " +
                              std::to_string(ids.size()) +
                              " ids (--as takes one id per file)");
    std::vector<Witness> witnesses;
    witnesses.reserve(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        OVREN_TRY(Document kanon, parse_document_file(files[k]));
        // Witness k keeps the position of files[k], and the parsed kanon is moved in because
        // nothing here needs it afterwards.
        witnesses.push_back(Witness{ids[k], std::move(kanon)});
    }
    return witnesses;
}

Result<std::string> sole_milestone_scheme(const std::vector<Document>& documents) {
    std::set<std::string> schemes;
    // One set serves all the documents, so two documents that each use a different scheme count as
    // several.
    for (const Document& d : documents) collect_milestone_schemes(d.blocks, schemes);
    if (schemes.empty()) return Error::message("no milestones found; nothing to quasialign");
    if (schemes.size() > 1) {
        std::string list;
        // The set iterates in sorted order, so the list in the message does not depend on where
        // the milestones stand.
        for (const std::string& s : schemes) {
            if (!list.empty()) list += ", ";
            list += s;
        }
        return Error::message("several milestone schemes present (" + list +
                              "); pick one with --scheme");
    }
    return *schemes.begin();
}

}  // namespace ovren
