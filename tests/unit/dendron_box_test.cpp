// The pointer-sized holders of rarely used tree fields keep value semantics: a copy is
// independent of its source, == compares values, and they read as the standard types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dendron/dendron.hpp"

namespace ovren::test {
namespace {

TEST(DendronBox, OptionalBoxBehavesAsAnOptional) {
    OptionalBox<std::string> a;
    EXPECT_FALSE(a);
    EXPECT_EQ(a, std::nullopt);
    EXPECT_EQ(a.value_or("none"), "none");
    a = "onym";
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, "onym");
    EXPECT_EQ(a, std::string("onym"));
    EXPECT_EQ(a->size(), 4u);

    OptionalBox<std::string> b = a;  // a copy owns its own value
    *b += "-2";
    EXPECT_EQ(*a, "onym");
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);

    std::optional<std::string> plain = a;
    EXPECT_EQ(plain, std::optional<std::string>("onym"));
    OptionalBox<std::string> from_plain = std::optional<std::string>();
    EXPECT_FALSE(from_plain);
    EXPECT_NE(a, from_plain);
    a.reset();
    EXPECT_EQ(a, from_plain);
    EXPECT_THROW((void)a.value(), std::bad_optional_access);
    a.emplace(3, 'x');
    EXPECT_EQ(*a, "xxx");
}

TEST(DendronBox, VectorBoxBehavesAsAVector) {
    VectorBox<std::string> a;
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.begin(), a.end());
    const std::vector<std::string>& as_vector = a;
    EXPECT_TRUE(as_vector.empty());
    a.insert(a.begin(), "b");
    a.push_back("c");
    a.insert(a.begin(), "a");
    EXPECT_EQ(a, (std::vector<std::string>{"a", "b", "c"}));

    VectorBox<std::string> b = a;  // a copy owns its own elements
    b[0] = "z";
    std::vector<std::string>& mutable_b = b;
    mutable_b.push_back("d");
    EXPECT_EQ(a, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(b, (std::vector<std::string>{"z", "b", "c", "d"}));
    std::erase_if(b.mut(), [](const std::string& s) { return s == "b"; });
    std::sort(b.begin(), b.end());
    EXPECT_EQ(b, (std::vector<std::string>{"c", "d", "z"}));

    // An emptied list equals one that never held anything.
    b.clear();
    EXPECT_EQ(b, VectorBox<std::string>());
    std::vector<std::string>& grown = b;
    grown.clear();
    EXPECT_EQ(b, VectorBox<std::string>());
}

TEST(DendronBox, NodesCopyAndCompareTheirSuffixes) {
    inlines::EndoSimmere endo;
    endo.symbol = "/";
    endo.content.push_back(inlines::Text{"word"});
    endo.episim.onym = "n1";
    endo.episim.genoses = {"a", "b"};
    Inline original = endo;
    Inline copy = original;
    EXPECT_EQ(copy, original);
    auto& changed = *copy.as<inlines::EndoSimmere>();
    changed.episim.genoses.push_back("c");
    EXPECT_NE(copy, original);
    EXPECT_EQ(original.as<inlines::EndoSimmere>()->episim.genoses.size(), 2u);
    changed.episim = EpisimSuffix{std::optional<std::string>("n1"), {"a", "b"}};
    EXPECT_EQ(copy, original);
    changed.episim.onym = std::nullopt;
    EXPECT_NE(copy, original);
    // A suffix costs a node two pointers however much it holds.
    EXPECT_EQ(sizeof(EpisimSuffix), 2 * sizeof(void*));
    // A list slot holds a text or a paragraph in place and every larger kind by one pointer;
    // an inline keeps its kind in the byte its text leaves spare.
    EXPECT_EQ(sizeof(Inline), 16u);
    EXPECT_LE(sizeof(Block), sizeof(Inlines) + sizeof(void*));
}

// Every inline kind, in place or boxed, copies, moves and assigns over every other as a
// value, and an in-place text grown past the object and shrunk back keeps its kind.
TEST(DendronBox, InlinesOfEveryKindAssignOverEachOther) {
    const std::string long_text(40, 'w');
    const std::vector<Inline> kinds = {
        inlines::Text{"t"},
        inlines::Text{long_text},
        inlines::EndoSimmere{"/", {inlines::Text{"x"}}, {}, false},
        inlines::Enlexis{"verbatim", {}},
        inlines::Diaphane{{inlines::Text{"d"}}, {}},
        inlines::Monosim{">", "p", {}},
        inlines::OnymAnchor{"anchor"},
        inlines::OnymAnchor{TreeString(long_text)},
        inlines::Milestone{"v", "1", {}},
        inlines::Deixis{"#", "o1", {}},
        inlines::EndoAxioma{"ax", {inlines::Text{"e"}}},
        inlines::AxiomaRef{"ax", true},
    };
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        for (std::size_t j = 0; j < kinds.size(); ++j) {
            Inline target = kinds[j];
            target = kinds[i];
            EXPECT_EQ(target, kinds[i]) << i << " over " << j;
            EXPECT_EQ(target.kind(), kinds[i].kind());
            EXPECT_EQ(target == kinds[j], i == j) << i << " against " << j;
            Inline moved = kinds[j];
            moved = Inline(kinds[i]);
            EXPECT_EQ(moved, kinds[i]);
            Inline taken = std::move(moved);
            EXPECT_EQ(taken, kinds[i]);
        }
        Inline self = kinds[i];
        const Inline& alias = self;
        self = alias;
        EXPECT_EQ(self, kinds[i]);
    }
    // A node given a node from within its own value, of its own kind and of another.
    for (const Inline& child : {Inline(inlines::EndoSimmere{"*", {inlines::Text{"x"}}, {}, true}),
                                Inline(inlines::Text{long_text})}) {
        Inline outer = inlines::EndoSimmere{"/", {child, inlines::Text{"y"}}, {}, true};
        outer = std::move(outer.as<inlines::EndoSimmere>()->content[0]);
        EXPECT_EQ(outer, child);
    }
    Inline text = inlines::Text{"short"};
    text.as<inlines::Text>()->text += long_text;
    EXPECT_EQ(text.kind(), InlineKind::Text);
    text.as<inlines::Text>()->text = "";
    EXPECT_EQ(text.kind(), InlineKind::Text);
    Inline anchor = inlines::OnymAnchor{"a"};
    anchor.as<inlines::OnymAnchor>()->onym.append(long_text);
    EXPECT_EQ(anchor.kind(), InlineKind::OnymAnchor);
    EXPECT_EQ(anchor.as<inlines::OnymAnchor>()->onym, "a" + long_text);
    EXPECT_EQ(anchor.as<inlines::Text>(), nullptr);
}

TEST(DendronBox, BoxedNodesMoveAndAssignAsValues) {
    blocks::ParaSimmere para;
    para.symbol = ".";
    para.grammata.push_back(blocks::Paragraph{{inlines::Text{"x"}}});
    Block a = para;
    Block b(std::in_place_type<blocks::ParaSimmere>);
    EXPECT_EQ(b.kind(), BlockKind::ParaSimmere);
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
    b.as<blocks::ParaSimmere>()->symbol = "*";
    EXPECT_EQ(a.as<blocks::ParaSimmere>()->symbol, ".");
    Block c = std::move(b);
    EXPECT_EQ(c.as<blocks::ParaSimmere>()->symbol, "*");
    c = blocks::Paragraph{};
    EXPECT_EQ(c.as<blocks::ParaSimmere>(), nullptr);
    EXPECT_NE(c.as<blocks::Paragraph>(), nullptr);
    EXPECT_EQ(std::as_const(a).as<blocks::Stichoi>(), nullptr);
}

// A tree string matches std::string through any sequence of edits, across the change from
// its in-object form to tree memory and back, and its copies stay independent.
TEST(DendronBox, TreeStringEditsAsAStdString) {
    std::mt19937 rng(7);
    auto piece = [&](std::size_t max) {
        std::string p(rng() % (max + 1), ' ');
        for (char& c : p) c = static_cast<char>('a' + rng() % 26);
        return p;
    };
    for (int run = 0; run < 200; ++run) {
        std::string want = piece(40);
        TreeString got = want;
        for (int step = 0; step < 60; ++step) {
            const std::size_t at = want.empty() ? 0 : rng() % (want.size() + 1);
            switch (rng() % 9) {
            case 0: {
                const std::string p = piece(30);
                want += p;
                got += p;
                break;
            }
            case 1:
                want += 'x';
                got += 'x';
                break;
            case 2: {
                // A piece of the string itself, appended while its storage may move.
                const std::string_view self = got;
                const std::size_t n = (want.size() - at) / 2;
                want.append(want, at, n);
                got.append(self.substr(at, n));
                break;
            }
            case 3:
                want.erase(at, 7);
                got.erase(at, 7);
                break;
            case 4: {
                const std::size_t n = rng() % 50;
                want.resize(n, '-');
                got.resize(n, '-');
                break;
            }
            case 5: {
                const std::string p = piece(20);
                want.insert(at, p);
                got.insert(at, p);
                break;
            }
            case 6: {
                const std::string p = piece(35);
                want = p;
                got = p;
                break;
            }
            case 7: {
                TreeString copy = got;  // a copy owns its text
                copy += "tail";
                got.shrink_to_fit();
                got = std::move(copy);
                want += "tail";
                break;
            }
            default:
                if (!want.empty()) {
                    want.pop_back();
                    got.pop_back();
                }
            }
            ASSERT_EQ(std::string_view(got), want);
            ASSERT_EQ(got.size(), want.size());
            ASSERT_EQ(got.c_str()[got.size()], '\0');
        }
        const TreeString other = want + "!";
        EXPECT_NE(got, other);
        EXPECT_EQ(got < other, want < std::string(other));
    }
}

// A child list edits as a std::vector does, including with arguments that are its own
// elements, and stays at its exact size once shrunk. Lists of inlines hold a single element
// in place: every edit crosses between that form and storage of its own.
template <typename E, typename Make>
void edits_as_a_vector(Make make) {
    std::mt19937 rng(11);
    auto word = [&] { return make(std::string(rng() % 24, static_cast<char>('a' + rng() % 26))); };
    const std::size_t least = TreeList<E>::holds_one_in_place() ? 1 : 0;
    for (int run = 0; run < 200; ++run) {
        std::vector<E> want;
        TreeList<E> got;
        for (int step = 0; step < 80; ++step) {
            const std::size_t at = rng() % (want.size() + 1);
            const std::size_t some = want.empty() ? 0 : rng() % want.size();
            switch (rng() % 15) {
            case 0: {
                const E w = word();
                want.push_back(w);
                got.push_back(w);
                break;
            }
            case 1:
                if (!want.empty()) {
                    // An element of the list itself, appended while its storage may move.
                    want.push_back(want[some]);
                    got.emplace_back(got[some]);
                }
                break;
            case 2: {
                const E w = word();
                want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), w);
                EXPECT_EQ(*got.insert(got.begin() + at, w), w);
                break;
            }
            case 3:
                if (!want.empty()) {
                    want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), want[some]);
                    got.emplace(got.begin() + at, got[some]);
                }
                break;
            case 4: {
                const std::size_t n = rng() % 4;
                const E w = word();
                want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), n, w);
                got.insert(got.begin() + at, n, w);
                break;
            }
            case 5: {
                // A range of the list itself.
                const std::size_t end = some + (want.size() - some) / 2;
                const std::vector<E> part(want.begin() + static_cast<std::ptrdiff_t>(some),
                                                    want.begin() + static_cast<std::ptrdiff_t>(end));
                want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), part.begin(), part.end());
                got.insert(got.begin() + at, got.begin() + some, got.begin() + end);
                break;
            }
            case 6:
                want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), {make("x"), make("yy")});
                got.insert(got.begin() + at, {make("x"), make("yy")});
                break;
            case 7:
                if (!want.empty()) {
                    want.erase(want.begin() + static_cast<std::ptrdiff_t>(some));
                    const auto next = got.erase(got.begin() + some);
                    EXPECT_EQ(next, got.begin() + some);
                }
                break;
            case 8: {
                const std::size_t end = some + rng() % (want.size() - some + 1);
                want.erase(want.begin() + static_cast<std::ptrdiff_t>(some),
                           want.begin() + static_cast<std::ptrdiff_t>(end));
                got.erase(got.begin() + some, got.begin() + end);
                break;
            }
            case 9:
                if (!want.empty()) {
                    want.pop_back();
                    got.pop_back();
                }
                break;
            case 10: {
                const std::size_t n = rng() % 12;
                want.resize(n, make("r"));
                got.resize(n, make("r"));
                break;
            }
            case 11: {
                TreeList<E> copy = got;  // a copy owns its elements
                copy.push_back(make("tail"));
                got.shrink_to_fit();
                EXPECT_EQ(got.capacity(), std::max(got.size(), least));
                got = std::move(copy);
                want.push_back(make("tail"));
                break;
            }
            case 12:
                got.reserve(want.size() + rng() % 5);
                break;
            case 13:
                if constexpr (std::is_same_v<E, Inline>) {
                    // A list given the content of one of its own elements.
                    if (!want.empty() && want[some].kind() == InlineKind::EndoSimmere) {
                        Inlines inner = want[some].template as<inlines::EndoSimmere>()->content;
                        want.assign(inner.begin(), inner.end());
                        got = std::move(got[some].template as<inlines::EndoSimmere>()->content);
                    }
                }
                break;
            default:
                if (rng() % 8 == 0) {
                    want.clear();
                    got.clear();
                } else {
                    TreeList<E> rebuilt(want.begin(), want.end());
                    got = rebuilt;
                }
            }
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));
            ASSERT_GE(got.capacity(), got.size());
        }
        const TreeList<E> same(want.begin(), want.end());
        EXPECT_EQ(got, same);
        TreeList<E> other = same;
        other.push_back(make("!"));
        EXPECT_NE(got, other);
        EXPECT_TRUE(std::equal(got.rbegin(), got.rend(), want.rbegin(), want.rend()));
    }
}

TEST(DendronBox, TreeListEditsAsAStdVector) {
    edits_as_a_vector<std::string>([](std::string w) { return w; });
    // Texts and boxed nodes, whose content is again a list held in place or not.
    edits_as_a_vector<Inline>([](std::string w) -> Inline {
        if (w.size() % 3 == 0) return inlines::Text{TreeString(w)};
        Inlines content{inlines::Text{TreeString(w)}};
        if (w.size() % 3 == 2) content.push_back(inlines::Monosim{">", "p", {}});
        return inlines::EndoSimmere{"/", std::move(content), {}, true};
    });
    static_assert(sizeof(TreeList<Inline>) == 16);
}

// Objects of every size, small and large, spread over many slabs, never overlap and keep
// what was written into them while others are freed and their room reused, and memory
// handed out again after everything was freed is sound.
TEST(DendronBox, TreeMemoryKeepsObjectsApart) {
    struct Held {
        unsigned char* p;
        std::size_t n;
        unsigned char fill;
    };
    std::mt19937 rng(13);
    std::vector<Held> held;
    auto take = [&](std::size_t n) {
        auto* p = static_cast<unsigned char*>(tree_memory::allocate(n));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        const auto fill = static_cast<unsigned char>(held.size() * 31 + n);
        std::memset(p, fill, n);
        held.push_back({p, n, fill});
    };
    auto intact = [](const Held& h) {
        return std::all_of(h.p, h.p + h.n, [&](unsigned char c) { return c == h.fill; });
    };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 10000; ++i) take(1 + rng() % (i % 4 == 0 ? 5000 : 300));
        std::shuffle(held.begin(), held.end(), rng);
        const std::size_t keep = held.size() / 2;
        for (std::size_t i = keep; i < held.size(); ++i) {
            EXPECT_TRUE(intact(held[i]));
            tree_memory::deallocate(held[i].p, held[i].n);
        }
        held.resize(keep);
    }
    for (const Held& h : held) {
        EXPECT_TRUE(intact(h));
        tree_memory::deallocate(h.p, h.n);
    }
    held.clear();
    for (std::size_t n : {8u, 40u, 256u, 4096u, 4097u}) take(n);
    for (const Held& h : held) {
        EXPECT_TRUE(intact(h));
        tree_memory::deallocate(h.p, h.n);
    }
}

// Objects made on one thread and freed on another: their room goes back to the thread that
// made them and is handed out again, sound, and objects left alive when their thread ends
// stay intact and can still be freed.
TEST(DendronBox, TreeMemoryAcrossThreads) {
    struct Held {
        unsigned char* p;
        std::size_t n;
    };
    auto make = [](std::vector<Held>& held, std::size_t count, unsigned char fill) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = i % 16 == 0 ? 8 + i % 4500 : 8 + i % 200;
            auto* p = static_cast<unsigned char*>(tree_memory::allocate(n));
            std::memset(p, fill, n);
            held.push_back({p, n});
        }
    };
    auto intact = [](const std::vector<Held>& held, unsigned char fill) {
        return std::all_of(held.begin(), held.end(), [&](const Held& h) {
            return std::all_of(h.p, h.p + h.n, [&](unsigned char c) { return c == fill; });
        });
    };
    auto free_all = [](std::vector<Held>& held) {
        for (const Held& h : held) tree_memory::deallocate(h.p, h.n);
        held.clear();
    };
    for (int round = 0; round < 3; ++round) {
        std::vector<Held> here;
        make(here, 20000, 0x11);
        // Freed elsewhere while this thread keeps making and freeing its own.
        std::thread other([&] { free_all(here); });
        std::vector<Held> more;
        make(more, 20000, 0x22);
        other.join();
        std::vector<Held> again;
        make(again, 20000, 0x33);
        EXPECT_TRUE(intact(more, 0x22));
        EXPECT_TRUE(intact(again, 0x33));
        free_all(more);
        free_all(again);
    }
    // Made on threads that end while their objects live, then freed here.
    for (int round = 0; round < 3; ++round) {
        std::vector<Held> left;
        std::thread maker([&] { make(left, 20000, 0x44); });
        maker.join();
        std::vector<Held> mine;
        make(mine, 1000, 0x55);
        EXPECT_TRUE(intact(left, 0x44));
        free_all(left);
        EXPECT_TRUE(intact(mine, 0x55));
        free_all(mine);
    }
}

}  // namespace
}  // namespace ovren::test
