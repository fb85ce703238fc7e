// The litos identifier: what it ignores, what it keeps, media pinning and refusals.
#include "kanonizo_test_util.hpp"
#include "litosis/litosis.hpp"

namespace ovren::test {
namespace {

Result<std::string> media_bytes(const std::string& path) {
    if (path == "media/m1.png" || path == "elsewhere/pic.png") return std::string("PNGBYTES");
    return Error(ErrorKind::MissingResource, path + ": No such file or directory");
}

std::optional<Dialektos> probe_only(const std::string& name) {
    if (name == "probe") return probe_dialektos();
    return std::nullopt;
}

Result<LitosOutput> litos_of(const std::string& body, const DialektosResolver& resolver = probe_only) {
    return litos_id(parse_probe("@@@!probe\n\n" + body), media_bytes, resolver);
}

std::string text_of(const std::string& body, const DialektosResolver& resolver = probe_only) {
    Result<LitosOutput> out = litos_of(body, resolver);
    if (!out.ok()) return out.error().display();
    const std::string head = "@@@!probe\n\n";
    return out->text.starts_with(head) ? out->text.substr(head.size()) : out->text;
}

TEST(Litos, IdentifierIsTheDigestOfTheText) {
    Result<LitosOutput> out = litos_of("x\n");
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->id, sha256_hex(out->text));
    EXPECT_EQ(out->id.size(), 64u);
    Result<LitosOutput> empty = litos_id(Document{"probe", {}, std::nullopt}, media_bytes, probe_only);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->text, write_brachygraphic(Document{"probe", {}, std::nullopt}));
    EXPECT_EQ(empty->id, sha256_hex(empty->text));
}

TEST(Litos, ALongTextIsHashedInPiecesThatMakeTheWholeText) {
    // Over a megabyte, so that the text is handed over in several pieces, each of whole lines.
    std::string body;
    for (int i = 0; body.size() < 3u << 20; ++i)
        body += "paragraph " + std::to_string(i) + " with @*strong*@ words\nand a second line\n\n";
    Document kanon = parse_probe("@@@!probe\n\n" + body);
    Result<LitosOutput> whole = litos_id(kanon, media_bytes, probe_only);
    ASSERT_TRUE(whole.ok());
    std::vector<std::string> pieces;
    std::function<void(std::string_view)> keep = [&](std::string_view p) { pieces.emplace_back(p); };
    Result<std::string> id = litos_id_streamed(kanon, media_bytes, probe_only, &keep);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(*id, whole->id);
    ASSERT_GT(pieces.size(), 1u);
    std::string joined;
    for (const std::string& p : pieces) {
        EXPECT_EQ(p.back(), '\n');
        joined += p;
    }
    EXPECT_EQ(joined, whole->text);
    EXPECT_EQ(whole->id, sha256_hex(whole->text));
}

// The identifier of a kanon of many top-level blocks, whose text is written as the walk goes,
// is that of the text written after the walk: where the walk's end keeps every onym, drops
// one, or renames them, and where it fails part way.
TEST(Litos, ATextWrittenAlongTheWalkHasTheIdentifierOfTheWholeText) {
    std::string filler;
    for (int i = 0; i < 40; ++i) filler += "paragraph " + std::to_string(i) + " with @*strong*@\nwords\n\n@>(gone)\n\n";
    const std::string cases[] = {
        // Every onym named by a deixis and numbered already.
        "@# A\nx\n#@(o1)\n\n" + filler + "@# B\ny\n#@(o2)\n\nsee @#(o1) and @#(o2)\n",
        // An onym named after the blocks written.
        filler + "@# A\nx\n#@(o1)\n\n" + filler + "see @#(o1)\n",
        // An onym that goes, alone or with onyms renamed, far from the start.
        "@# A\nx\n#@(o1)\n\n" + filler + "@# B\ny\n#@(unnamed)\n\nsee @#(o1)\n",
        "@# A\nx\n#@(o1)\n\n" + filler + "@# B\ny\n#@(o2)\n\nsee @#(o2)\n",
        "@# A\nx\n#@(sec)\n\n" + filler + "@# B\ny\n#@(o7)\n\nsee @#(o7) @#(sec)\n",
        // Autonyms and genoses, media pinned.
        filler + "@! Word\ny\n!@(Word)\n\n@$ A\nx\n$@.noun.other\n\n@@@@(media/m1.png)\n\n" + filler,
        // A paradiaphane at the top level is replaced by its blocks.
        filler + "@@@.\ninner\n.@@@\n",
    };
    for (const std::string& body : cases) {
        Document kanon = parse_probe("@@@!probe\n\n" + body);
        ASSERT_GE(kanon.blocks.size(), 16u);
        Result<LitosOutput> whole = litos_id(kanon, media_bytes, probe_only);
        ASSERT_TRUE(whole.ok()) << whole.error().display();
        Result<std::string> along = litos_id_streamed(kanon, media_bytes, probe_only);
        ASSERT_TRUE(along.ok()) << along.error().display();
        EXPECT_EQ(*along, whole->id) << body;
    }
    // A walk that fails part way fails as the walk before the writing does.
    const std::pair<Block, const char*> late[] = {
        {Block(blocks::Enmedia{"media/m9.png"}),
         "missing or unreadable resource: media/m9.png: No such file or directory"},
        {Block(blocks::Anaphor{"x.ovd"}), "litosis input must be a kanon (unexpanded transclusion found)"},
    };
    for (const auto& [block, message] : late) {
        Document kanon = parse_probe("@@@!probe\n\n" + filler);
        kanon.blocks.insert(kanon.blocks.begin() + 30, block);
        Result<std::string> along = litos_id_streamed(kanon, media_bytes, probe_only);
        ASSERT_FALSE(along.ok());
        EXPECT_EQ(along.error().display(), message);
    }
}

TEST(Litos, KanonsThatDifferOnlyInInessentialsShareTheIdentifier) {
    const std::string base =
        "@# Title\nSome text @*here*@ and @>(p) there.\n#@(sec)\n\nsee @#(sec)\n";
    const char* variants[] = {
        "@# Title\nSome   text\n@*here*@ and there.\n#@(other)\n\nsee @#(other)\n",
        "@@@.\n@# Title\nSome text @@.@*here*@.@@ and there.\n#@(sec)\n.@@@\n\nsee @#(sec)\n",
        "@# Title\nSome @(anchor) text @*here*@(w) and there.\n#@(sec)\n\n@>(ignored)\n\nsee @#(sec)\n",
        "@#  Title \nSome text @*here*@.n and there.\n#@(sec).n\n\nsee @#(sec)\n",
    };
    Result<LitosOutput> reference = litos_of(base);
    ASSERT_TRUE(reference.ok()) << reference.error().display();
    for (const char* v : variants) {
        Result<LitosOutput> other = litos_of(v);
        ASSERT_TRUE(other.ok()) << v;
        EXPECT_EQ(other->id, reference->id) << v << "\n" << other->text << "\n" << reference->text;
    }
    EXPECT_NE(litos_of("@# Title\nOther text.\n#@\n")->id, reference->id);
}

TEST(Litos, OnymsNamedByDeixesAreRenamedInPreOrder) {
    EXPECT_EQ(text_of("@# B\n@# A\nx\n#@(a)\n#@(b)\n\n@! Word\ny\n!@(Word)\n\n"
                      "see @#(a), @#(b), @!(Word) and @#(gone) @#(inline)\n\n@*t*@(inline)\n"),
              "@# B\n@# A\nx\n#@(o2)\n#@(o1)\n\n@! Word\ny\n!@(Word)\n\n"
              "see @#(o2), @#(o1), @!(Word) and @#(gone) @#(inline)\n\n@*t*@\n");
    // Names that are already those of the renaming stay; any other order or gap is renamed.
    // A deixis before the block it names keeps that block's onym as one after it does.
    const std::pair<const char*, const char*> numbered[] = {
        {"see @@.@#(b).@@\n\n@# A\nx\n#@(a)\n\n@# B\ny\n#@(b)\n",
         "see @#(o1)\n\n@# A\nx\n#@\n\n@# B\ny\n#@(o1)\n"},
        // An onym no deixis names goes from a block that is no autonym, even where an autonym
        // block further on has the same name.
        {"@# A\nx\n#@(Word)\n\n@! Word\ny\n!@(Word)\n", "@# A\nx\n#@\n\n@! Word\ny\n!@(Word)\n"},
        {"@# A\nx\n#@(o1)\n\n@# B\ny\n#@(o2)\n\nsee @#(o2) @#(o1)\n",
         "@# A\nx\n#@(o1)\n\n@# B\ny\n#@(o2)\n\nsee @#(o2) @#(o1)\n"},
        {"@# A\nx\n#@(o2)\n\n@# B\ny\n#@(o1)\n\nsee @#(o2) @#(o1)\n",
         "@# A\nx\n#@(o1)\n\n@# B\ny\n#@(o2)\n\nsee @#(o1) @#(o2)\n"},
        {"@# A\nx\n#@(o1)\n\n@# B\ny\n#@(o3)\n\nsee @#(o3) @#(o1)\n",
         "@# A\nx\n#@(o1)\n\n@# B\ny\n#@(o2)\n\nsee @#(o2) @#(o1)\n"},
    };
    for (const auto& [kanon, text] : numbered) EXPECT_EQ(text_of(kanon), text) << kanon;
}

TEST(Litos, GenosesOutsideTheVocabularyGo) {
    EXPECT_EQ(text_of("@$ A\nx\n$@.noun.n.other\n\n@# B\ny\n#@.noun\n"),
              "@$ A\nx\n$@.noun\n\n@# B\ny\n#@\n");
    // Without a dialektos every genos goes and no onym is an autonym.
    auto nothing = [](const std::string&) { return std::optional<Dialektos>(); };
    EXPECT_EQ(text_of("@$ A\nx\n$@.noun\n\n@! W\nz\n!@(W)\n", nothing), "@$ A\nx\n$@\n\n@! W\nz\n!@\n");
}

TEST(Litos, MediaArePinnedByTheirBytes) {
    Result<LitosOutput> a = litos_of("@@@@(media/m1.png)\n");
    Result<LitosOutput> b = litos_of("@@@@(elsewhere/pic.png)\n");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(a->text, "@@@!probe\n\n@@@@[SHA256:" + sha256_hex("PNGBYTES") + "]\n");
    EXPECT_EQ(a->id, b->id);
    EXPECT_EQ(text_of("@@@@(media/m9.png)\n"),
              "missing or unreadable resource: media/m9.png: No such file or directory");
}

TEST(Litos, GroupingsMonosimsAndAnchorsLeaveNoTrace) {
    EXPECT_EQ(text_of("@>(x)\n\n@~\n@>(y)\n\n@>(z)\nkept  line\n~@\n\nend\n"),
              "@~\nkept  line\n~@\n\nend\n");
    // Paragraphs left empty go from a section's blocks as from the top, beside a grouping or not.
    EXPECT_EQ(text_of("@# A\n@>(x)\n\ny\n\n@(z)\n#@\n\n@# B\n@>(x)\n\n@@@.\n@(w)\n\nv\n.@@@\n#@\n"),
              "@# A\ny\n#@\n\n@# B\nv\n#@\n");
}

TEST(Litos, UnexpandedFormsAreRefused) {
    Document doc = parse_probe("@@@!probe\n\nx\n");
    const std::pair<Block, const char*> blocks_cases[] = {
        {Block(blocks::Anaphor{"x.ovd"}), "litosis input must be a kanon (unexpanded transclusion found)"},
        {Block(blocks::AnaphorEnlexis{"x.txt"}), "litosis input must be a kanon (unexpanded transclusion found)"},
        {Block(blocks::AxiomaRef{"a", false}), "litosis input must be a kanon (unexpanded transclusion found)"},
        {Block(blocks::ParaAxioma{"a", {}}), "litosis input must be a kanon (unexpanded transclusion found)"},
        {Block(blocks::Paragraph{{Inline(inlines::AxiomaRef{"a", true})}}),
         "litosis input must be a kanon (unexpanded axioma found)"},
        {Block(blocks::Paragraph{{Inline(inlines::EndoAxioma{"a", {}})}}),
         "litosis input must be a kanon (unexpanded axioma found)"},
    };
    for (const auto& [block, message] : blocks_cases) {
        Document d = doc;
        d.blocks.push_back(block);
        Result<LitosOutput> out = litos_id(d, media_bytes, probe_only);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().display(), message);
    }
}

TEST(Litos, TheKanonIsNotChanged) {
    Document doc = parse_probe("@@@!probe\n\n@@@.\nx @>(y) @(z)\n.@@@\n\n@@@@(media/m1.png)\n");
    Document before = doc;
    ASSERT_TRUE(litos_id(doc, media_bytes, probe_only).ok());
    EXPECT_EQ(doc, before);
}

}  // namespace
}  // namespace ovren::test
