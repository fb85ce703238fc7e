// The settled-tree digest the write proof compares, and the proof that releases its tree:
// two trees share a digest exactly when settling makes them equal, and a text that does not
// read back still has its construct named, from a rebuilt tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <thread>

#include "parser/parser.hpp"
#include "random_tree.hpp"
#include "temp_dir.hpp"
#include "writer/writer.hpp"
#include "writer_tree_builders.hpp"

namespace ovren {
namespace {

using namespace treebuild;

const std::string kPath = "/nonexistent-ovren-digest/doc.ovd";

Document settled(Document d) {
    settle_tree(d);
    return d;
}

// Random trees of every built-in dialektos, settled and not.
std::vector<Document> random_trees(int per_dialektos) {
    std::vector<Document> trees;
    for (const BuiltinDialektos& b : builtin_dialektoi()) {
        Result<Dialektos> d = resolve_dialektos_near("/nonexistent-ovren-digest", std::string(b.name));
        EXPECT_TRUE(d.ok()) << b.name;
        if (!d.ok()) continue;
        for (int seed = 0; seed < per_dialektos; ++seed) {
            treegen::SeededSource source(static_cast<std::uint64_t>(seed));
            treegen::TreeGen gen(source, *d, seed % 2 == 0);
            trees.push_back(gen.document());
        }
    }
    return trees;
}

// Over random trees, shuffled in pairs: the digests agree exactly when the settled trees do.
TEST(WriterDigest, AgreesWithSettledEquality) {
    const std::vector<Document> trees = random_trees(12);
    for (std::size_t k = 0; k < trees.size(); ++k) {
        const Document& doc = trees[k];
        std::string digest = settled_tree_digest(doc);
        ASSERT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest, settled_tree_digest(settled(doc))) << "tree " << k;
        const Document& other = trees[(k * 7 + 3) % trees.size()];
        EXPECT_EQ(digest == settled_tree_digest(other), settled(doc) == settled(other)) << "tree " << k;
    }
}

// Fields whose bytes run together read apart: the same characters split otherwise between
// neighbouring fields, strings about the lengths where their framing changes, NUL bytes, and
// a text of several runs against the one text they settle to.
TEST(WriterDigest, FieldsOfEveryLengthDigestApart) {
    const auto doc = [](Inlines inlines) { return Document{"koine", {Para(std::move(inlines))}, std::nullopt}; };
    std::vector<Document> trees;
    for (std::size_t n : {0u, 1u, 3u, 8u, 15u, 16u, 63u, 64u, 65u, 127u, 128u, 129u, 300u, 70000u}) {
        const std::string a(n, 'a');
        trees.push_back(doc({Mono("!=", a)}));
        trees.push_back(doc({Mono("!=", a + "b")}));
        trees.push_back(doc({Mono("!=" + a, "b")}));
        trees.push_back(doc({Mono("!", "=" + a + "b")}));
        trees.push_back(doc({T("x"), Verb(a), T("y")}));
        trees.push_back(doc({T("x"), Verb(a + std::string(1, '\0')), T("y")}));
        trees.push_back(doc({T("x"), Verb(std::string(1, '\0') + a), T("y")}));
        trees.push_back(doc({Deix("@", a, Sfx("o" + a))}));
        trees.push_back(doc({Deix("@", a + "o", Sfx(a))}));
        trees.push_back(doc({Endo("*", {T("w" + a)}, Sfx(std::nullopt, {a + "g"}))}));
    }
    trees.push_back(doc({T("one "), T("text")}));  // settles to the one below
    trees.push_back(doc({T("one text")}));
    for (std::size_t i = 0; i < trees.size(); ++i) {
        const std::string digest = settled_tree_digest(trees[i]);
        for (std::size_t j = 0; j < trees.size(); ++j)
            EXPECT_EQ(digest == settled_tree_digest(trees[j]), settled(trees[i]) == settled(trees[j]))
                << "trees " << i << " and " << j;
    }
    EXPECT_EQ(settled_tree_digest(trees[trees.size() - 2]), settled_tree_digest(trees.back()));
}

// Handed over on one thread and compared on another, two trees' settled streams are the same
// exactly when their digests are; a handing side that stops early, a comparing side that
// stops early, and a queue far past its bound all end without either side waiting for good.
TEST(WriterDigest, ComparisonAcrossThreadsAgreesWithTheDigest) {
    std::vector<Document> trees = random_trees(3);
    // Many megabytes of stream, so that the handing side outruns the comparing one.
    Document large = Doc("koine", {});
    for (int k = 0; k < 40000; ++k) large.blocks.push_back(Para({T(std::string(200, 'w') + std::to_string(k))}));
    trees.push_back(large);
    Document large_other = large;
    large_other.blocks[39000] = Para({T("other")});
    trees.push_back(std::move(large_other));
    // A text longer than the framer's block is handed over whole, between blocks of pieces
    // used again; its twin differs in the text's last byte alone.
    Document long_text = Doc("koine", {});
    for (int k = 0; k < 1000; ++k) long_text.blocks.push_back(Para({T(std::string(200, 'w') + std::to_string(k))}));
    long_text.blocks[500] = Para({T(std::string(150000, 'v'))});
    trees.push_back(long_text);
    long_text.blocks[500] = Para({T(std::string(149999, 'v') + "u")});
    trees.push_back(std::move(long_text));

    // `hand_blocks` and `compare_blocks` are how many of each tree's blocks each side takes
    // before it ends; `finish` whether it ends through finish() or only goes.
    auto compare = [](const Document& handed, const Document& compared, std::size_t hand_blocks,
                      std::size_t compare_blocks, bool finish) {
        SettledComparison comparison;
        std::thread hander([&] {
            SettledDigestStream stream(handed, comparison, SettledDigestStream::Side::Hands);
            for (std::size_t k = 0; k < hand_blocks && k < handed.blocks.size(); ++k) stream.block(handed.blocks[k]);
            if (finish) {
                EXPECT_EQ(stream.finish(), "");
            }
        });
        {
            SettledDigestStream stream(compared, comparison, SettledDigestStream::Side::Compares);
            for (std::size_t k = 0; k < compare_blocks && k < compared.blocks.size(); ++k)
                stream.block(compared.blocks[k]);
            if (finish) stream.finish();
            comparison.compared_all(finish);
        }
        hander.join();
        return comparison.same();
    };
    const std::size_t all = std::numeric_limits<std::size_t>::max();
    for (std::size_t k = 0; k < trees.size(); ++k) {
        const Document& doc = trees[k];
        const Document& other = trees[(k + 1) % trees.size()];
        EXPECT_TRUE(compare(doc, doc, all, all, true)) << "tree " << k;
        EXPECT_TRUE(compare(doc, settled(doc), all, all, true)) << "tree " << k;
        EXPECT_EQ(compare(doc, other, all, all, true), settled_tree_digest(doc) == settled_tree_digest(other))
            << "tree " << k;
        if (doc.blocks.size() < 2) continue;
        const std::size_t half = doc.blocks.size() / 2;
        EXPECT_FALSE(compare(doc, doc, half, all, true)) << "tree " << k;  // handed less
        EXPECT_FALSE(compare(doc, doc, all, half, true)) << "tree " << k;  // compared less
        EXPECT_FALSE(compare(doc, doc, half, all, false)) << "tree " << k;  // the hander just goes
        EXPECT_FALSE(compare(doc, doc, all, 0, false)) << "tree " << k;     // the comparer just goes
    }
}

// A streamed read hands over the declaration and the top-level blocks the full read holds,
// in order, and a digest taken block by block is the digest of the whole tree.
TEST(WriterDigest, StreamedReadDigestsBlockByBlock) {
    std::vector<Document> trees = random_trees(8);
    for (std::size_t k = 0; k < trees.size(); ++k) {
        Document& doc = trees[k];
        doc.version = k % 3 == 0 ? std::optional<std::string>("2.1") : std::nullopt;
        Result<std::string> written = write_brachygraphic_proven(doc, {"in.xml", kPath});
        if (!written.ok()) continue;  // a tree with no spelling
        const std::string& text = *written;
        Result<Document> whole = parse_document(text, kPath);
        ASSERT_TRUE(whole.ok()) << "tree " << k << ": " << whole.error().display();

        Blocks blocks;
        SettledDigestStream digest(*whole);  // the declaration; the blocks come from the stream
        Result<Document> streamed = parse_document_streamed(text, kPath, [&](Block&& block) {
            digest.block(block);
            blocks.push_back(std::move(block));
            return Status{};
        });
        ASSERT_TRUE(streamed.ok()) << "tree " << k;
        EXPECT_TRUE(streamed->blocks.empty()) << "tree " << k;
        streamed->blocks = std::move(blocks);
        EXPECT_EQ(*streamed, *whole) << "tree " << k;
        EXPECT_EQ(digest.finish(), settled_tree_digest(*whole)) << "tree " << k;

        // Handed over as events, para-simmere in parts, the blocks make the same tree again
        // and their digest is the whole tree's.
        struct Rebuilt final : BlockEvents {
            explicit Rebuilt(const Document& header) : digest(header) {}
            Status block(Block&& block) override {
                digest.block(block);
                (open_shells.empty() ? blocks : open_shells.back().as<blocks::ParaSimmere>()->grammata)
                    .push_back(std::move(block));
                return {};
            }
            Status open(const Block& shell) override {
                EXPECT_TRUE(shell.as<blocks::ParaSimmere>()->grammata.empty());
                digest.open(shell);
                open_shells.push_back(shell);
                return {};
            }
            Status close(const Block& shell) override {
                digest.close(shell);
                Block done = std::move(open_shells.back());
                open_shells.pop_back();
                auto& closed = *done.as<blocks::ParaSimmere>();
                const auto& read = *shell.as<blocks::ParaSimmere>();
                closed.hypograph = read.hypograph;
                closed.episim = read.episim;
                (open_shells.empty() ? blocks : open_shells.back().as<blocks::ParaSimmere>()->grammata)
                    .push_back(std::move(done));
                return {};
            }
            SettledDigestStream digest;
            Blocks blocks;
            std::vector<Block> open_shells;
        } events(*whole);
        Result<Document> parted = parse_document_events(text, kPath, events);
        ASSERT_TRUE(parted.ok()) << "tree " << k;
        EXPECT_TRUE(events.open_shells.empty()) << "tree " << k;
        parted->blocks = std::move(events.blocks);
        EXPECT_EQ(*parted, *whole) << "tree " << k;
        EXPECT_EQ(events.digest.finish(), settled_tree_digest(*whole)) << "tree " << k;
    }
    // A text that does not read fails the same way streamed, after the blocks before the fault.
    const std::string broken = "@@@!koine\n\nfirst\n\n@@@.\nopen\n";
    std::size_t handed = 0;
    Result<Document> failed = parse_document_streamed(broken, kPath, [&](Block&&) {
        ++handed;
        return Status{};
    });
    Result<Document> whole = parse_document(broken, kPath);
    ASSERT_FALSE(failed.ok());
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(failed.error().display(), whole.error().display());
    EXPECT_EQ(handed, 1u);
}

TEST(WriterDigest, SettlingCasesAndFieldBoundaries) {
    auto same = [](const Document& a, const Document& b) { return settled_tree_digest(a) == settled_tree_digest(b); };
    // Alike once settled.
    EXPECT_TRUE(same(Doc("koine", {Para({T("ab"), Mono(">", "x")})}),
                     Doc("koine", {Para({T(""), T("  a"), T(""), T("b"), Mono(">", "x"), T("")})})));
    EXPECT_TRUE(same(Doc("koine", {Para({T(" \n ")}), VerbBlock("v")}), Doc("koine", {VerbBlock("v\n")})));
    EXPECT_TRUE(same(Doc("koine", {Para({Endo("*", {T("a"), T("b")})})}),
                     Doc("koine", {Para({Endo("*", {T("ab")}, {}, false)})})));
    // Different once settled: a boundary moved between fields, a text split by another
    // node, a NUL inside a value, white space that is not leading.
    EXPECT_FALSE(same(Doc("koine", {Para({Mono("ab", "c")})}), Doc("koine", {Para({Mono("a", "bc")})})));
    EXPECT_FALSE(same(Doc("koine", {Para({T("a"), Anchor("x"), T("b")})}),
                      Doc("koine", {Para({T("ab"), Anchor("x")})})));
    EXPECT_FALSE(same(Doc("koine", {Para({Mono("a", std::string("\0", 1))})}),
                      Doc("koine", {Para({Mono("a", "")})})));
    EXPECT_FALSE(same(Doc("koine", {Para({Endo("*", {T(" a")})})}), Doc("koine", {Para({Endo("*", {T("a")})})})));
    EXPECT_FALSE(same(Doc("koine", {Para({T("a")})}, "1.0"), Doc("koine", {Para({T("a")})})));
    EXPECT_FALSE(same(Doc("koine", {Para({T("a")}), Para({T("b")})}), Doc("koine", {Para({T("a"), T("b")})})));
}

// The releasing proof writes what the holding one writes; a tree that does not read back is
// rebuilt once and its construct named as before.
TEST(WriterDigest, ReleasingProofRebuildsOnlyToNameADifference) {
    const Document good = Doc("koine", {Para({T("see "), Endo("*", {T("bold")}), T(" here")})});
    int rebuilt = 0;
    auto rebuild_good = [&]() -> Result<Document> {
        ++rebuilt;
        return good;
    };
    Result<std::string> held = write_brachygraphic_proven(good, {"in.xml", kPath});
    Result<std::string> released = write_brachygraphic_proven(Document(good), {"in.xml", kPath}, rebuild_good);
    ASSERT_TRUE(held.ok() && released.ok());
    EXPECT_EQ(*held, *released);
    EXPECT_EQ(rebuilt, 0);

    const Document bad = Doc("koine", {Para({T("x")}), Para({T("see "), Mono(">", "a)b"), T(" here")})});
    const std::string named =
        "in.xml: block 2 (paragraph), monosim `>` with the parameter `a)b` cannot be written so that it reads back";
    auto rebuild_bad = [&]() -> Result<Document> {
        ++rebuilt;
        return bad;
    };
    Result<std::string> refused = write_brachygraphic_proven(Document(bad), {"in.xml", kPath}, rebuild_bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(rebuilt, 1);
    EXPECT_TRUE(refused.error().display().starts_with(named)) << refused.error().display();
    Result<std::string> held_refusal = write_brachygraphic_proven(bad, {"in.xml", kPath});
    ASSERT_FALSE(held_refusal.ok());
    EXPECT_EQ(held_refusal.error().display(), refused.error().display());

    // Without a way to rebuild, the refusal still names the input.
    Result<std::string> unnamed = write_brachygraphic_proven(Document(bad), {"in.xml", kPath}, nullptr);
    ASSERT_FALSE(unnamed.ok());
    EXPECT_TRUE(unnamed.error().display().starts_with("in.xml: the document cannot be written"))
        << unnamed.error().display();
}

// Written through the output's temporary file, in pieces, and read back from it, a text is
// the text the held proof writes, and a tree it refuses is refused with the same message. A
// refusal leaves neither the target nor a temporary file; so does a dropped file.
TEST(WriterDigest, ProofThroughTheOutputFileMatchesTheHeldProof) {
    test::TempDir dir("ovren-proof");
    const std::string output = dir.at("out.ovd");
    std::vector<Document> trees = random_trees(4);
    trees.push_back(Doc("koine", {Para({T("x")}), Para({T("see "), Mono(">", "a)b"), T(" here")})}));
    // Several megabyte pieces, with one decomposed character far into the text.
    Document large = Doc("koine", {});
    const std::string filler(240, 'w');
    for (int k = 0; k < 5000; ++k)
        large.blocks.push_back(Para({T(filler + std::to_string(k) + (k == 4000 ? " cafe\u0301" : " plain")),
                                     Endo("*", {T("bold")})}));
    trees.push_back(std::move(large));
    // A text with no canonical spelling far into a long tree, and in its first block: refused
    // with the message the check of the whole tree gives, however far the writing got.
    for (int at : {4000, 0}) {
        Document unspellable = Doc("koine", {});
        for (int k = 0; k < 5000; ++k)
            unspellable.blocks.push_back(k == at ? Para({T("ends \\"), Anchor("a")})
                                                 : Para({T(filler + std::to_string(k)), Endo("*", {T("bold")})}));
        trees.push_back(std::move(unspellable));
    }
    // One long section, read back in parts: as written, and with a construct deep inside it
    // that does not read back, which is still found and named.
    for (bool bad : {false, true}) {
        Blocks paragraphs;
        for (int k = 0; k < 5000; ++k)
            paragraphs.push_back(k == 4000 && bad ? Para({T("see "), Mono(">", "a)b")})
                                                  : Para({T(filler + std::to_string(k)), Endo("*", {T("bold")})}));
        trees.push_back(Doc("koine", {Sim("#", {Para({T("opening")}), Sim("##", std::move(paragraphs), Taxis::absent(),
                                                                         {T("Sub")}, {}, Sfx("inner"))},
                                          Taxis::absent(), {T("Long")})}));
    }

    auto folder_holds = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    };
    for (std::size_t k = 0; k < trees.size(); ++k) {
        const Document& doc = trees[k];
        const ProofTarget target{"in.xml", kPath};
        Result<std::string> held = write_brachygraphic_proven(doc, target);
        auto rebuild = [&]() -> Result<Document> { return doc; };
        auto produce = [&](BlockEvents& events) -> Status {
            for (const Block& block : doc.blocks) OVREN_TRY_STATUS(events.block(Block(block)));
            return {};
        };
        // Every para-simmere handed over in parts, as a long one is.
        std::function<Status(BlockEvents&, const Block&)> in_parts = [&](BlockEvents& events, const Block& block) -> Status {
            const auto* p = block.as<blocks::ParaSimmere>();
            if (!p) return events.block(Block(block));
            blocks::ParaSimmere shell = *p;
            shell.grammata = {};
            OVREN_TRY_STATUS(events.open(shell));
            for (const Block& inner : p->grammata) OVREN_TRY_STATUS(in_parts(events, inner));
            return events.close(shell);
        };
        auto produce_parts = [&](BlockEvents& events) -> Status {
            for (const Block& block : doc.blocks) OVREN_TRY_STATUS(in_parts(events, block));
            return {};
        };
        const Document header{doc.dialektos, {}, doc.version};
        // Expecting a long text, the streamed proof and the proof of a held tree read the text
        // back as it is written.
        const ProofTarget along{"in.xml", kPath, 1 << 20};
        Result<AtomicFile> files[] = {
            write_brachygraphic_proven_file(output, doc, target),
            write_brachygraphic_proven_file(output, Document(doc), target, rebuild),
            write_brachygraphic_proven_file(output, doc, along),
            write_brachygraphic_proven_file(output, Document(doc), along, rebuild),
            write_brachygraphic_streamed_proven_file(output, header, produce, target, rebuild),
            write_brachygraphic_streamed_proven_file(output, header, produce_parts, target, rebuild),
            write_brachygraphic_streamed_proven_file(output, header, produce, along, rebuild),
            write_brachygraphic_streamed_proven_file(output, header, produce_parts, along, rebuild),
        };
        for (Result<AtomicFile>& file : files) {
            ASSERT_EQ(file.ok(), held.ok()) << "tree " << k;
            if (!held.ok()) {
                EXPECT_EQ(file.error().display(), held.error().display()) << "tree " << k;
                if (k + 1 == trees.size()) {  // the long section's construct is named
                    EXPECT_NE(held.error().display().find("monosim `>`"), std::string::npos)
                        << held.error().display();
                }
                continue;
            }
            ASSERT_TRUE(file->commit().ok());
            EXPECT_EQ(dir.read("out.ovd"), *held) << "tree " << k;
            std::filesystem::remove(output);
        }
        EXPECT_TRUE(folder_holds().empty()) << "tree " << k;
    }

    // A dropped file leaves the target as it was.
    dir.write("out.ovd", "before");
    { Result<AtomicFile> dropped = write_brachygraphic_proven_file(output, trees.front(), {"in.xml", kPath}); }
    EXPECT_EQ(folder_holds(), std::vector<std::string>{"out.ovd"});
    EXPECT_EQ(dir.read("out.ovd"), "before");
}

// The written tree's digest is worked out beside the read-back: a text that reads back into
// another tree, or does not read back, far into many blocks is still refused and named.
TEST(WriterDigest, ProofNamesADifferenceFarIntoALargeTree) {
    test::TempDir dir("ovren-proof");
    const ProofTarget target{"in.xml", kPath};
    Document doc = Doc("koine", {});
    for (int k = 0; k < 3000; ++k) doc.blocks.push_back(Para({T("block " + std::to_string(k)), Endo("*", {T("b")})}));
    Document other = doc;
    other.blocks.back() = Para({T("block 2998"), Endo("*", {T("b")})});
    Result<std::string> other_text = write_brachygraphic_proven(other, target);
    ASSERT_TRUE(other_text.ok());
    Status differs = prove_written(*other_text, doc, target);
    ASSERT_FALSE(differs.ok());
    EXPECT_EQ(differs.error().display(),
              "in.xml: block 3000 (paragraph), text `block 2999` cannot be written so that it reads back");
    EXPECT_TRUE(prove_written(*write_brachygraphic_proven(doc, target), doc, target).ok());

    doc.blocks.push_back(Para({T("see "), Mono(">", "a)b")}));
    const std::string named =
        "in.xml: block 3001 (paragraph), monosim `>` with the parameter `a)b` cannot be written so that it reads back";
    Result<std::string> held = write_brachygraphic_proven(doc, target);
    Result<AtomicFile> file = write_brachygraphic_proven_file(dir.at("out.ovd"), doc, target);
    ASSERT_FALSE(held.ok());
    ASSERT_FALSE(file.ok());
    EXPECT_TRUE(held.error().display().starts_with(named)) << held.error().display();
    EXPECT_EQ(file.error().display(), held.error().display());
}

// An output that cannot be read back before its commit is written from the held text; one
// that cannot be made is named, but only once the text is proven.
TEST(WriterDigest, ProofForOutputsWithoutATemporaryFile) {
    test::TempDir dir("ovren-proof");
    const Document good = Doc("koine", {Para({T("a")})});
    const Document bad = Doc("koine", {Para({Mono(">", "a)b")})});
    Result<AtomicFile> device = write_brachygraphic_proven_file("/dev/null", good, {"in.xml", kPath});
    ASSERT_TRUE(device.ok());
    EXPECT_TRUE(device->commit().ok());

    const std::string missing = dir.at("missing/out.ovd");
    Result<AtomicFile> unmade = write_brachygraphic_proven_file(missing, good, {"in.xml", kPath});
    ASSERT_FALSE(unmade.ok());
    EXPECT_EQ(unmade.error().kind(), ErrorKind::Io);
    EXPECT_TRUE(unmade.error().display().find(missing) != std::string::npos) << unmade.error().display();
    Result<AtomicFile> refused = write_brachygraphic_proven_file(missing, bad, {"in.xml", kPath});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().display().starts_with("in.xml: ")) << refused.error().display();
}

}  // namespace
}  // namespace ovren
