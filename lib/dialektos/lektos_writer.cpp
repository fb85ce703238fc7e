// The canonical .lektos text of a loaded dialektos: every sim and vocabulary once, in byte
// order, in one fixed spelling with the "@" sigil and LF line ends. Imports, glossae and the
// name are not written; what the imports brought is already among the sims and vocabularies.
#include <algorithm>
#include <vector>

#include "dialektos.hpp"
#include "ident/ident.hpp"

namespace ovren {
namespace {

void write_presence_taxis(std::string& out, Presence p) {
    if (p == Presence::Required) out += "(taxis)";
    else if (p == Presence::Optional) out += "[(taxis)]";
}

void write_lemma_mark(std::string& out, Presence p, const std::optional<std::string>& vocabulary) {
    if (p == Presence::Required) {
        out += " lemma";
        if (vocabulary) {
            out += '=';
            out += *vocabulary;
        }
    } else if (p == Presence::Optional) {
        out += " [lemma";
        if (vocabulary) {
            out += '=';
            out += *vocabulary;
        }
        out += ']';
    }
}

void write_form(std::string& out, const SimDef& sim) {
    const std::string closer = closing_symbol(sim.symbol, sim.mirrored);
    out += '@';
    out += sim.symbol;
    if (sim.is_endo()) {
        out += " grammata ";
        out += closer;
        out += "@\n";
        return;
    }
    if (const simform::Monosim* mono = sim.monosim()) {
        out += '(';
        out += mono->param;
        out += ")\n";
        return;
    }
    const simform::Para& para = *sim.para();
    write_presence_taxis(out, para.taxis);
    write_lemma_mark(out, para.lemma, sim.lemma_vocabulary);
    out += '\n';
    if (para.autonym) out += "autonym\n";
    if (para.header) out += "header\n";
    out += para.stichos ? "stichos" : para.rows ? "rows" : para.cells ? "cells" : "grammata";
    out += '\n';
    out += closer;
    out += '@';
    if (para.hypograph == Presence::Required) out += " hypograph";
    else if (para.hypograph == Presence::Optional) out += " [hypograph]";
    out += '\n';
}

void write_short_description(std::string& out, const std::string& text) {
    out += "@\"";
    // An empty text, or one that begins with a quotation mark, would make the line open a
    // long description; a space inside the marker keeps it short (the reader trims it).
    if (text.empty() || text.front() == '"') out += ' ';
    out += text;
    out += "\"@\n";
}

void write_sim(std::string& out, const SimDef& sim) {
    out += "\n@=== ";
    out += sim.name;
    out += '\n';
    write_form(out, sim);
    if (sim.genos_vocabulary) {
        out += "@% ";
        out += *sim.genos_vocabulary;
        out += '\n';
    }
    if (sim.short_description) write_short_description(out, *sim.short_description);
    if (sim.long_description) {
        out += "@\"\"\n";
        out += *sim.long_description;
        out += "\n\"\"@\n";
    }
    if (sim.parent) {
        out += "@^(";
        out += *sim.parent;
        out += ")\n";
    }
    out += "===@\n";
}

void write_vocabulary(std::string& out, const std::string& name, const Vocabulary& vocabulary) {
    out += "\n@==% ";
    out += name;
    out += '\n';
    for (const auto& [term, aliases] : vocabulary.terms) {
        out += term;
        out += ':';
        for (const std::string& alias : aliases) {
            out += ' ';
            out += alias;
        }
        out += '\n';
    }
    out += "%==@\n";
}

}  // namespace

std::string write_lektos(const Dialektos& dialektos) {
    std::vector<const SimDef*> sims;
    sims.reserve(dialektos.sims.size());
    for (const auto& entry : dialektos.sims) sims.push_back(&entry.second);
    // std::string compares as unsigned bytes, a prefix first.
    std::sort(sims.begin(), sims.end(), [](const SimDef* a, const SimDef* b) {
        if (a->name != b->name) return a->name < b->name;
        return a->symbol < b->symbol;
    });

    std::string out = "@@@!ovren\n";
    for (const SimDef* sim : sims) write_sim(out, *sim);
    for (const auto& [name, vocabulary] : dialektos.vocabularies) write_vocabulary(out, name, vocabulary);
    return out;
}

}  // namespace ovren
