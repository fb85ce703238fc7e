// Sim look-up tables for the dialektoi a parse reads against.
#include <algorithm>

#include "ident/ident.hpp"
#include "parse_state.hpp"

namespace ovren::parser {

SimTable::SimTable(const Dialektos& dialektos, char sigil) : dialektos_(&dialektos) {
    for (const auto& [symbol, sim] : dialektos.sims) {
        if (symbol.empty()) continue;
        SimEntry e;
        e.symbol = symbol;
        e.sim = &sim;
        e.closing = closing_symbol(symbol, sim.mirrored);
        e.closing += sigil;
        by_first_[static_cast<unsigned char>(symbol[0])].push_back(std::move(e));
    }
    for (auto& list : by_first_)
        std::stable_sort(list.begin(), list.end(), [](const SimEntry& a, const SimEntry& b) {
            return a.symbol.size() > b.symbol.size();
        });
}

const SimEntry* SimTable::entry_of(const SimDef& sim) const {
    if (sim.symbol.empty()) return nullptr;
    for (const SimEntry& e : by_first_[static_cast<unsigned char>(sim.symbol[0])])
        if (e.sim == &sim) return &e;
    return nullptr;
}

const SimTable& ParseState::table_for(const Dialektos& dialektos) {
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
        if (&(*it)->dialektos() == &dialektos) return **it;
    tables.push_back(std::make_unique<SimTable>(dialektos, sigil));
    return *tables.back();
}

}  // namespace ovren::parser
