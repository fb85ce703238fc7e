// Sim look-up tables for the dialektoi a parse reads against.
#include <type_traits>

#include "ident/ident.hpp"
#include "parse_state.hpp"

namespace ovren::parser {

SimTable::SimTable(const Dialektos& dialektos, char sigil) : dialektos_(&dialektos) {
    // The definition keeps its sims by symbol, so they come in the byte order of their
    // symbols: those that share a first byte together, the one-byte symbol first, and then
    // by second byte.
    static_assert(std::is_same_v<decltype(dialektos.sims)::key_compare, std::less<std::string>>);
    entries_.reserve(dialektos.sims.size());
    for (const auto& [symbol, sim] : dialektos.sims) {
        if (symbol.empty()) continue;
        SimEntry e;
        e.symbol = symbol;
        e.sim = &sim;
        e.closing = closing_symbol(symbol, sim.mirrored);
        e.closing += sigil;
        entries_.push_back(std::move(e));
    }
    const auto byte = [this](std::size_t i, std::size_t k) { return static_cast<unsigned char>(entries_[i].symbol[k]); };
    seconds_.fill(kNone);
    singles_.fill(kNone);
    for (std::size_t i = 0; i < entries_.size();) {
        const unsigned char first = byte(i, 0);
        if (entries_[i].symbol.size() == 1) {
            singles_[first] = static_cast<std::uint32_t>(i++);
            continue;
        }
        // The longer symbols with this first byte, and their offsets by second byte.
        const std::size_t at = second_starts_.size();
        seconds_[first] = static_cast<std::uint32_t>(at);
        second_starts_.resize(at + 257, 0);
        std::uint32_t* start = &second_starts_[at];
        std::size_t end = i;
        for (; end < entries_.size() && byte(end, 0) == first; ++end) ++start[byte(end, 1) + 1];
        start[0] = static_cast<std::uint32_t>(i);
        for (std::size_t s = 1; s < 257; ++s) start[s] += start[s - 1];
        i = end;
    }
}

const SimTable& ParseState::table_for(const Dialektos& dialektos) {
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
        if (&(*it)->dialektos() == &dialektos) return **it;
    tables.push_back(std::make_unique<SimTable>(dialektos, sigil));
    return *tables.back();
}

}  // namespace ovren::parser
