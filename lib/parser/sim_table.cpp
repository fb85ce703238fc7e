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
        Bucket& bucket = by_first_[static_cast<unsigned char>(symbol[0])];
        if (symbol.size() == 1) bucket.single = std::move(e);
        else bucket.longer.push_back(std::move(e));
    }
    for (Bucket& bucket : by_first_) {
        if (bucket.longer.empty()) continue;
        std::stable_sort(bucket.longer.begin(), bucket.longer.end(), [](const SimEntry& a, const SimEntry& b) {
            const auto a2 = static_cast<unsigned char>(a.symbol[1]), b2 = static_cast<unsigned char>(b.symbol[1]);
            return a2 != b2 ? a2 < b2 : a.symbol.size() > b.symbol.size();
        });
        bucket.start.assign(257, 0);
        for (const SimEntry& e : bucket.longer) ++bucket.start[static_cast<unsigned char>(e.symbol[1]) + 1];
        for (std::size_t i = 1; i < bucket.start.size(); ++i) bucket.start[i] += bucket.start[i - 1];
    }
}

const SimEntry* SimTable::entry_of(const SimDef& sim) const {
    if (sim.symbol.empty()) return nullptr;
    const Bucket& bucket = by_first_[static_cast<unsigned char>(sim.symbol[0])];
    if (bucket.single && bucket.single->sim == &sim) return &*bucket.single;
    for (const SimEntry& e : bucket.longer)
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
