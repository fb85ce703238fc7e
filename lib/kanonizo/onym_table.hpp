// A set of onyms numbered in the order they were added, for the passes that look up every
// onym of a document.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovren {

// A set of onyms numbered in the order they were first added, held in one buffer and found
// by open addressing: the onym passes look up every onym of a document, and a separately
// allocated node per onym would cost more than the walk itself.
class OnymTable {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The onym's number, npos when absent.
    std::size_t find(std::string_view onym) const { return find(onym, hash(onym)); }
    bool contains(std::string_view onym) const { return find(onym) != npos; }

    // Adds the onym unless it is there: its number, and whether it is new.
    std::pair<std::size_t, bool> insert(std::string_view onym) {
        const std::size_t h = hash(onym);
        if (std::size_t number = find(onym, h); number != npos) return {number, false};
        if ((spans_.size() + 1) * 2 > slots_.size()) grow();
        spans_.push_back({bytes_.size(), onym.size()});
        bytes_.append(onym);
        place({h, spans_.size()});
        return {spans_.size() - 1, true};
    }
    std::size_t size() const { return spans_.size(); }
    // The onym with this number.
    std::string_view at(std::size_t number) const {
        return std::string_view(bytes_).substr(spans_[number].offset, spans_[number].size);
    }

private:
    struct Span {
        std::size_t offset, size;
    };
    // An onym's hash, kept so that most other onyms are told apart without reading them.
    struct Slot {
        std::size_t hash = 0;
        std::size_t number = 0;  // the onym's number + 1, or 0 for a free slot
    };
    static std::size_t hash(std::string_view onym) { return std::hash<std::string_view>{}(onym); }
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t find(std::string_view onym, std::size_t h) const {
        if (slots_.empty()) return npos;
        for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.number == 0) return npos;
            if (slot.hash == h && at(slot.number - 1) == onym) return slot.number - 1;
        }
    }
    // Puts the slot into the first free place of its probe sequence.
    void place(Slot slot) {
        std::size_t i = slot.hash & mask();
        while (slots_[i].number != 0) i = (i + 1) & mask();
        slots_[i] = slot;
    }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.number != 0) place(slot);
    }

    std::string bytes_;         // the onyms one after another
    std::vector<Span> spans_;   // where each numbered onym lies in bytes_
    std::vector<Slot> slots_;
};

}  // namespace ovren
