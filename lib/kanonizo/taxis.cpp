// Taxis numbering: runs of adjacent sibling blocks of one sim count 1, 2, 3...; empty
// taxeis are filled in and written numbers checked.
#include "kanonizo.hpp"

namespace ovren {

// The result serves as the `excluded` set of number_taxis: a ParaSimmere with one of these symbols
// takes no number and ends the run.
std::unordered_set<std::string> autonym_sim_symbols(const Dialektos& dialektos) {
    std::unordered_set<std::string> symbols;
    for (const auto& [symbol, sim] : dialektos.sims) {
        const simform::Para* para = sim.para();
        if (para && para->autonym) symbols.insert(symbol);
    }
    return symbols;
}

namespace {

// State of one sibling list. With every taxis empty, symbols a, a, b, a number 1, 2, 1, 1, since a
// change of symbol restarts the count.
struct Run {
    std::optional<std::string> symbol;
    std::uint64_t counter = 0;

    // The counter can stay stale: without a symbol, the next number() call sets it to 1.
    void end() { symbol.reset(); }
    // The counter advances before the check, so a second sibling written as 3 fails with 2
    // expected and 3 found.
    Status number(const std::string& block_symbol, Taxis& taxis) {
        if (!symbol || *symbol != block_symbol) {
            symbol = block_symbol;
            counter = 1;
        } else {
            ++counter;
        }
        if (taxis.kind == Taxis::Kind::Empty) taxis = Taxis::of(counter);
        else if (taxis.number != counter)
            return Error::counts(ErrorKind::InconsistentTaxis, counter, taxis.number);
        return {};
    }
};

}  // namespace

Status number_taxis(Blocks& blocks, const std::unordered_set<std::string>& excluded,
                    const TaxisScope& scope) {
    // Each call has its own run, so nested lists count from 1 and leave the outer count untouched.
    Run run;
    for (Block& block : blocks) {
        if (auto* s = block.as<blocks::ParaSimmere>()) {
            if (s->taxis.kind != Taxis::Kind::Absent && !excluded.contains(s->symbol)) {
                OVREN_TRY_STATUS(run.number(s->symbol, s->taxis));
                OVREN_TRY_STATUS(number_taxis(s->grammata, excluded, scope));
            } else {
                run.end();
                OVREN_TRY_STATUS(number_taxis(s->grammata, excluded, scope));
            }
        } else if (auto* st = block.as<blocks::Stichoi>()) {
            // Stichoi share the run with ParaSimmere blocks, so one symbol counts on across both
            // kinds.
            if (st->symbol && st->taxis.kind != Taxis::Kind::Absent)
                OVREN_TRY_STATUS(run.number(*st->symbol, st->taxis));
            else
                run.end();
        } else if (auto* d = block.as<blocks::Paradiaphane>()) {
            run.end();
            OVREN_TRY_STATUS(number_taxis(d->blocks, excluded, scope));
        } else if (auto* g = block.as<blocks::Englossis>()) {
            run.end();
            // The excluded set holds only for the dialektos it came from; a differently named one
            // needs its own.
            if (!scope.dialektos_name || g->dialektos == *scope.dialektos_name) {
                OVREN_TRY_STATUS(number_taxis(g->blocks, excluded, scope));
                continue;
            }
            Result<Dialektos> inner = resolve_dialektos_near(scope.document_dir, g->dialektos);
            // A failed lookup is not an error here: the blocks are numbered under the outer set
            // and scope.
            if (!inner.ok()) {
                OVREN_TRY_STATUS(number_taxis(g->blocks, excluded, scope));
                continue;
            }
            TaxisScope inner_scope{inner->name, scope.document_dir};
            OVREN_TRY_STATUS(number_taxis(g->blocks, autonym_sim_symbols(*inner), inner_scope));
        } else {
            run.end();
        }
    }
    return {};
}

}  // namespace ovren
