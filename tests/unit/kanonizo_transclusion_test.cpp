// Loading a deltos with its transclusions: local chains and cycles, target confinement,
// verbatim files, remote documents through a fake fetcher, relative URL resolution.
#include "kanonizo_test_util.hpp"
#include "source/load_session.hpp"

namespace ovren::test {
namespace {

Result<Kanon> kanonize(const std::string& path, FakeFetcher& fetcher,
                       const FetchSettings& settings = no_pause()) {
    // The default settings pause for zero time between retries, so failing fetches do not slow the
    // tests. The fetcher is passed by reference so that a test can inspect its recorded requests
    // afterwards.
    return kanonize_file(path, fetcher, settings);
}

TEST(LocalTransclusion, TranscludedDocumentsBecomeEnglossisBlocks) {
    TempDir dir;
    // b.ovd is transcluded twice, once inside an item and once at the top level. Both must give
    // the same block, which the comparison of blocks[2] with the item's child checks.
    dir.write("a.ovd", "@@@!koine@1.2\n\nintro\n\n@-\n@@@(sub/b.ovd)\n-@\n\n@@@(sub/b.ovd)\n");
    dir.write("sub/b.ovd", "@@@!koine@3\n\nfrom b\n\n@@@+(notes.txt)\n\n@@@+(empty.txt)\n\n@@@+(lf.txt)\n");
    // The three texts cover the final line feed: `abc` gains one, an empty file stays empty, and
    // `line` with its line feed is not given a second.
    dir.write("sub/notes.txt", "abc");
    dir.write("sub/empty.txt", "");
    dir.write("sub/lf.txt", "line\n");
    FakeFetcher fetcher;
    Result<Kanon> kanon = kanonize(dir.at("a.ovd"), fetcher);
    ASSERT_TRUE(kanon.ok()) << kanon.error().display();
    const Blocks& blocks = kanon->document.blocks;
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(kanon->document.version, std::optional<std::string>("1.2"));
    const auto* item = blocks[1].as<blocks::ParaSimmere>();
    ASSERT_NE(item, nullptr);
    const auto* nested = item->grammata.at(0).as<blocks::Englossis>();
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->dialektos, "koine");
    EXPECT_TRUE(nested->episim.empty());
    ASSERT_EQ(nested->blocks.size(), 4u);
    EXPECT_EQ(nested->blocks[1], Block(blocks::Enlexis{"abc\n", {}}));
    EXPECT_EQ(nested->blocks[2], Block(blocks::Enlexis{"", {}}));
    EXPECT_EQ(nested->blocks[3], Block(blocks::Enlexis{"line\n", {}}));
    EXPECT_EQ(blocks[2], blocks[1].as<blocks::ParaSimmere>()->grammata[0]);
    // Local targets must not reach the fetcher at all, not even as a failed attempt.
    EXPECT_TRUE(fetcher.requests.empty());
    EXPECT_EQ(kanon->text, write_brachygraphic(kanon->document));
    EXPECT_TRUE(kanon->media.empty());

    // A kanon that lets its tree go writes the same text.
    Result<Kanon> released = kanonize_file(dir.at("a.ovd"), fetcher, no_pause(), KanonTree::Release);
    ASSERT_TRUE(released.ok()) << released.error().display();
    EXPECT_EQ(released->text, kanon->text);
    // After Release the text is all that remains of the content, so a caller that needs the blocks
    // has to keep the tree.
    EXPECT_TRUE(released->document.blocks.empty());
}

// An anaphor is expanded wherever it stands, however deep, even inside an axioma's definition.
TEST(LocalTransclusion, AnaphorsAreExpandedAtAnyDepth) {
    TempDir dir;
    dir.write("b.ovd", "@@@!koine\n\nfrom b\n");
    dir.write("t.txt", "verbatim t\n");
    const std::pair<const char*, const char*> cases[] = {
        {"@@@.\n@@@(b.ovd)\n.@@@(k)\n", "from b"},
        {"@-\n@-\n@@@+(t.txt)\n-@\n-@\n", "verbatim t"},
        {"@@@:\n@@@.\n@@@(b.ovd)\n.@@@\n:@@@(d)\n\n@@@(:d:)\n", "from b"},
    };
    FakeFetcher fetcher;
    for (const auto& [body, expected] : cases) {
        dir.write("a.ovd", std::string("@@@!koine\n\n") + body);
        Result<Kanon> kanon = kanonize(dir.at("a.ovd"), fetcher);
        ASSERT_TRUE(kanon.ok()) << body << error_text(kanon);
        EXPECT_NE(kanon->text.find(expected), std::string::npos) << body << kanon->text;
        // This search also matches a closing mark such as `.@@@(k)`. The first case therefore
        // passes only if the unreferenced onym k is dropped as well as the anaphor expanded. In
        // the third case both the definition and its use `@@@(:d:)` must be gone.
        EXPECT_EQ(kanon->text.find("@@@("), std::string::npos) << body << kanon->text;
    }
}

// b.ovd names `c.ovd` without a directory and means the one beside itself in sub, so targets are
// resolved against the document that holds them, not against the starting document.
TEST(LocalTransclusion, ErrorsNameTheirIncludeChain) {
    TempDir dir;
    dir.write("a.ovd", "@@@!koine\n\n@@@(sub/b.ovd)\n");
    dir.write("sub/b.ovd", "@@@!koine\n\n@@@(c.ovd)\n");
    dir.write("sub/c.ovd", "@@@!koine\n\n@%% nope\n");
    FakeFetcher fetcher;
    Result<Kanon> kanon = kanonize(dir.at("a.ovd"), fetcher);
    ASSERT_FALSE(kanon.ok());
    const Error& e = kanon.error();
    ASSERT_TRUE(e.location().has_value());
    EXPECT_EQ(e.location()->path, dir.at("sub/c.ovd"));
    // The chain runs from the nearest includer outwards, while display prints it the other way
    // round, from the starting document inwards. The failing file is not part of the chain, as its
    // path is already in the location.
    EXPECT_EQ(e.chain(), (std::vector<std::string>{dir.at("sub/b.ovd"), dir.at("a.ovd")}));
    EXPECT_EQ(e.display().substr(e.display().find(" (included via ")),
              " (included via " + dir.at("a.ovd") + " -> " + dir.at("sub/b.ovd") + ")");
}

TEST(LocalTransclusion, Cycles) {
    TempDir dir;
    dir.write("self.ovd", "@@@!koine\n\n@@@(self.ovd)\n");
    dir.write("a.ovd", "@@@!koine\n\n@@@(sub/../b.ovd)\n");
    dir.write("b.ovd", "@@@!koine\n\n@@@(./a.ovd)\n");
    dir.write("twice.ovd", "@@@!koine\n\n@@@(leaf.ovd)\n\n@@@(leaf.ovd)\n");
    dir.write("leaf.ovd", "@@@!koine\n\nleaf\n");
    // On POSIX a path through a missing directory does not resolve, so sub has to exist for
    // `sub/../b.ovd` to name b.ovd, even though nothing is stored in it.
    std::filesystem::create_directory(dir.at("sub"));
    // Cycle messages name the canonical path, which differs from dir.path() when the scratch
    // directory itself lies behind a link. The chain keeps the paths as they were reached, so it
    // is compared with dir.at.
    std::string real = std::filesystem::canonical(dir.path()).string();
    FakeFetcher fetcher;

    Result<Kanon> self = kanonize(dir.at("self.ovd"), fetcher);
    ASSERT_FALSE(self.ok());
    EXPECT_EQ(self.error().kind_message(), "transclusion cycle through " + real + "/self.ovd");
    EXPECT_EQ(self.error().chain(), (std::vector<std::string>{dir.at("self.ovd")}));

    Result<Kanon> mutual = kanonize(dir.at("a.ovd"), fetcher);
    ASSERT_FALSE(mutual.ok());
    // The walk goes a, b, a and stops at the first file that is already open. The message thus
    // names a.ovd, although the reference that closes the cycle stands in b.ovd.
    EXPECT_EQ(mutual.error().kind_message(), "transclusion cycle through " + real + "/a.ovd");

    // Loading leaf.ovd twice side by side is no cycle, because the first load has ended before the
    // second begins. A plain set of files seen so far would wrongly refuse this document.
    EXPECT_TRUE(kanonize(dir.at("twice.ovd"), fetcher).ok());

    // The same file reached through a linked name or a linked directory is the same file.
    dir.write("linked.ovd", "@@@!koine\n\n@@@(alias.ovd)\n");
    std::filesystem::create_symlink("linked.ovd", dir.at("alias.ovd"));
    dir.write("looped.ovd", "@@@!koine\n\n@@@(loop/loop/looped.ovd)\n");
    // The link points to its own directory, so `loop/loop/looped.ovd` is looped.ovd again. Each
    // pass would add two more `loop/` parts to the path, and a comparison of names as written
    // would not see a repeat.
    std::filesystem::create_directory_symlink(".", dir.at("loop"));
    for (const char* name : {"linked.ovd", "looped.ovd"}) {
        Result<Kanon> aliased = kanonize(dir.at(name), fetcher);
        ASSERT_FALSE(aliased.ok()) << name;
        EXPECT_EQ(aliased.error().kind_message(), "transclusion cycle through " + real + "/" + name);
    }
}

TEST(LocalTransclusion, TargetsStayInsideTheDocumentDirectory) {
    TempDir dir;
    dir.write("outside.ovd", "@@@!koine\n\nsecret\n");
    dir.write("doc/x.ovd", "@@@!koine\n\nx\n");
    dir.write("doc/sub/y.txt", "y");
    // This link leads from doc to its parent, so `link/outside.ovd` leaves the document directory
    // without containing `..`. Checking the spelling of a target is not enough: links have to be
    // followed first.
    std::filesystem::create_symlink(dir.path(), dir.at("doc/link"));
    std::filesystem::create_symlink("../outside.ovd", dir.at("doc/out.ovd"));
    const std::string docdir = dir.at("doc");
    // An empty message marks a target that must load. `sub/../x.ovd` shows that `..` is not
    // refused as such, but judged by where the whole path ends.
    const std::pair<std::string, std::string> cases[] = {
        {"@@@(../outside.ovd)",
         "../outside.ovd: the target escapes the document directory (targets must stay inside " +
             docdir + ")"},
        {"@@@(" + dir.at("outside.ovd") + ")",
         dir.at("outside.ovd") + ": absolute targets are refused (targets must stay inside " +
             docdir + ")"},
        {"@@@+(link/outside.ovd)",
         "link/outside.ovd: the target escapes the document directory (targets must stay inside " +
             docdir + ")"},
        {"@@@@(../outside.ovd)",
         "../outside.ovd: the target escapes the document directory (targets must stay inside " +
             docdir + ")"},
        {"@@@(sub/../x.ovd)\n\n@@@+(sub/../sub/y.txt)", ""},
        // A linked file beside one read before, in the same directory, is still followed.
        {"@@@(x.ovd)\n\n@@@(out.ovd)",
         "out.ovd: the target escapes the document directory (targets must stay inside " + docdir + ")"},
    };
    FakeFetcher fetcher;
    for (const auto& [line, message] : cases) {
        // main.ovd is written anew for each case, so its directory, and with it the bounds for
        // targets, stays the same throughout.
        dir.write("doc/main.ovd", "@@@!koine\n\n" + line + "\n");
        Result<Kanon> kanon = kanonize(dir.at("doc/main.ovd"), fetcher);
        if (message.empty()) {
            EXPECT_TRUE(kanon.ok()) << line << ": " << error_text(kanon);
        } else {
            ASSERT_FALSE(kanon.ok()) << line;
            // Media targets, which start with `@@@@`, report the bare error. For transcluded
            // documents and verbatim files the including document is appended to it.
            EXPECT_EQ(kanon.error().display(),
                      "missing or unreadable resource: " + message +
                          (line.starts_with("@@@@") ? "" : " (included via " + dir.at("doc/main.ovd") + ")"))
                << line;
        }
    }
}

TEST(LocalTransclusion, ADirectorySwappedForALinkWithinARunIsFollowedAnew) {
    // One run reads doc/sub/x.ovd, then doc/sub becomes a link out of doc: what the run
    // worked out about the directory no longer holds, and the target is refused.
    TempDir dir;
    dir.write("doc/sub/x.ovd", "@@@!koine\n\ninside\n");
    dir.write("outside/x.ovd", "@@@!koine\n\nsecret\n");
    dir.write("doc/main.ovd", "@@@!koine\n\n@@@(sub/x.ovd)\n");
    FakeFetcher fetcher;
    // The scope outlives both calls, so they belong to one run and the second one starts with what
    // the first worked out about doc/sub.
    LoadScope run;
    ASSERT_TRUE(kanonize(dir.at("doc/main.ovd"), fetcher).ok());
    // Renaming keeps the old directory intact and frees its name for the link. The link's target
    // `../outside` is relative to doc, where the link stands.
    std::filesystem::rename(dir.at("doc/sub"), dir.at("doc/old"));
    std::filesystem::create_directory_symlink("../outside", dir.at("doc/sub"));
    Result<Kanon> swapped = kanonize(dir.at("doc/main.ovd"), fetcher);
    ASSERT_FALSE(swapped.ok());
    EXPECT_EQ(swapped.error().kind_message(),
              "missing or unreadable resource: sub/x.ovd: the target escapes the document directory "
              "(targets must stay inside " + dir.at("doc") + ")");
}

TEST(LocalTransclusion, BareFileNameConfinesToTheWorkingDirectory) {
    TempDir dir;
    dir.write("main.ovd", "@@@!koine\n\n@@@(../x.ovd)\n");
    // Declared after dir and so destroyed before it: the old working directory is restored before
    // the scratch directory's own destructor runs.
    WorkingDir cwd(dir.path());
    FakeFetcher fetcher;
    // A bare file name has no directory part to print, so the message says `the document's
    // directory` where the other tests expect a path. Confinement still applies, and `../x.ovd` is
    // refused.
    Result<Kanon> kanon = kanonize("main.ovd", fetcher);
    ASSERT_FALSE(kanon.ok());
    EXPECT_EQ(kanon.error().display(),
              "missing or unreadable resource: ../x.ovd: the target escapes the document "
              "directory (targets must stay inside the document's directory) (included via "
              "main.ovd)");
}

TEST(LocalTransclusion, ReadFailures) {
    TempDir dir;
    // The byte FF cannot occur in UTF-8. As a verbatim text it makes the resource unreadable, and
    // the message names the file. As a document it is an input error, whose message has no path.
    dir.write("bad.txt", "\xFF");
    dir.write("bad.ovd", "@@@!koine\n\n\xFF\n");
    FakeFetcher fetcher;
    const std::pair<const char*, std::string> cases[] = {
        {"@@@(missing.ovd)", "missing or unreadable resource: " + dir.at("missing.ovd") +
                                 ": No such file or directory"},
        {"@@@+(bad.txt)", "missing or unreadable resource: " + dir.at("bad.txt") +
                              ": stream did not contain valid UTF-8"},
        {"@@@(bad.ovd)", "input is not valid UTF-8"},
    };
    for (const auto& [line, message] : cases) {
        dir.write("main.ovd", std::string("@@@!koine\n\n") + line + "\n");
        Result<Kanon> kanon = kanonize(dir.at("main.ovd"), fetcher);
        ASSERT_FALSE(kanon.ok()) << line;
        EXPECT_EQ(kanon.error().kind_message(), message) << line;
        // The chain holds main.ovd alone: a local file that cannot be read or decoded is not
        // counted among its own includers.
        EXPECT_EQ(kanon.error().chain(), std::vector<std::string>{dir.at("main.ovd")}) << line;
    }
}

TEST(LocalTransclusion, NestingStaysWithinWhatTheReaderReads) {
    // Every document wraps the next in eight boxes, so the tree grows by nine levels per file.
    TempDir dir;
    dir.write("tiny.dia", "@@@!ovren\n\n@=== box\n@%\ngrammata\n%@\n===@\n");
    // At nine levels per file, eight boxes and the englossis block around them, the limit of 254
    // gives 254 / 9 = 28, and two more make 30 files. Their 270 levels pass the limit while each
    // single file stays far below it.
    const int files = static_cast<int>(MAX_TRANSCLUSION_DEPTH / 9) + 2;
    const std::string open = "@%\n@%\n@%\n@%\n@%\n@%\n@%\n@%\n";
    const std::string close = "%@\n%@\n%@\n%@\n%@\n%@\n%@\n%@\n";
    for (int i = 0; i < files; ++i)
        dir.write("d" + std::to_string(i) + ".ovd", "@@@!tiny\n\n" + open + "@@@(d" +
                                                        std::to_string(i + 1) + ".ovd)\n" + close);
    dir.write("d" + std::to_string(files) + ".ovd", "@@@!tiny\n\nend\n");
    FakeFetcher fetcher;
    Result<Kanon> kanon = kanonize(dir.at("d0.ovd"), fetcher);
    ASSERT_FALSE(kanon.ok());
    EXPECT_EQ(kanon.error().kind_message(),
              "transcluded documents nest blocks deeper than 254 levels");
    // The limit is the reader's: boxes nested to it read, one more does not.
    auto boxes = [](std::uint64_t n) {
        std::string text = "@@@!tiny\n\n";
        for (std::uint64_t i = 0; i < n; ++i) text += "@%\n";
        text += "end\n";
        for (std::uint64_t i = 0; i < n; ++i) text += "%@\n";
        return text;
    };
    // x.ovd is not on disk. Its path lets the parser find tiny.dia in the scratch directory.
    // Testing the limit itself and one more pins the boundary exactly.
    EXPECT_TRUE(parse_document(boxes(MAX_TRANSCLUSION_DEPTH), dir.at("x.ovd")).ok());
    EXPECT_FALSE(parse_document(boxes(MAX_TRANSCLUSION_DEPTH + 1), dir.at("x.ovd")).ok());

    // A chain of plain transclusions, one level each: kanonizo writes exactly the kanons the
    // reader reads back. At the deepest chain accepted, a plain paragraph fits and one with
    // emphasis is one level too deep.
    const std::tuple<std::uint64_t, const char*, bool> chains[] = {
        {MAX_TRANSCLUSION_DEPTH, "end\n", true},
        {MAX_TRANSCLUSION_DEPTH, "end @/deep/@\n", false},
        {MAX_TRANSCLUSION_DEPTH + 1, "end\n", false},
    };
    for (const auto& [length, last, accepted] : chains) {
        TempDir chain;
        // Files c0 to c(length - 1) each transclude the next, so there are exactly `length`
        // transclusions above the last document, whatever it holds.
        for (std::uint64_t i = 0; i < length; ++i)
            chain.write("c" + std::to_string(i) + ".ovd",
                        "@@@!koine\n\n@@@(c" + std::to_string(i + 1) + ".ovd)\n");
        chain.write("c" + std::to_string(length) + ".ovd", std::string("@@@!koine\n\n") + last);
        Result<Kanon> written = kanonize(chain.at("c0.ovd"), fetcher);
        ASSERT_EQ(written.ok(), accepted) << length << " " << last << error_text(written);
        if (!accepted) continue;
        // Reading the text back under the same directory must give an equal tree. This is what
        // ties the two limits together: a kanon that the reader refused would fail here.
        Result<Document> back = parse_document(written->text, chain.at("c0.ovk"));
        ASSERT_TRUE(back.ok()) << back.error().display();
        EXPECT_EQ(back->blocks, written->document.blocks);
    }
}

TEST(LocalTransclusion, AShortSourceOfALargeTextIsWrittenAsItReads) {
    // A source of two lines whose transcluded parts make a large text is written, and read
    // back, as a large text: the file holds what the kanon's own text holds.
    TempDir dir;
    for (const char* part : {"one.ovd", "two.ovd"}) {
        std::string body = "@@@!koine\n\n";
        // A blank line after each fifth line makes 300 paragraphs per part. With about 42 bytes a
        // line, the two parts come to some 125,000 bytes, although main.ovd itself is tiny.
        for (int i = 0; i < 1500; ++i)
            body += "Line " + std::to_string(i) + " of " + part + ", @/with/@ @*marks*@.\n" + (i % 5 == 4 ? "\n" : "");
        dir.write(part, body);
    }
    dir.write("main.ovd", "@@@!koine\n\n@@@(one.ovd)\n\n@@@(two.ovd)\n");
    // The same with the text in one file: many paragraphs (read back along as it is written),
    // and one long paragraph (read back after it, once the built tree is let go).
    std::string flat = "@@@!koine\n\n", paragraph = "@@@!koine\n\n";
    // Both files get the same 4000 lines of about 31 bytes. The blank lines in flat split them
    // into 800 paragraphs, and their absence in paragraph leaves a single one.
    for (int i = 0; i < 4000; ++i) {
        flat += "Line " + std::to_string(i) + ", @/with/@ @*marks*@.\n" + (i % 5 == 4 ? "\n" : "");
        paragraph += "Line " + std::to_string(i) + ", @/with/@ @*marks*@.\n";
    }
    dir.write("flat.ovd", flat);
    dir.write("long.ovd", paragraph);
    FakeFetcher fetcher;
    for (const char* name : {"main", "flat", "long"}) {
        const std::string source = dir.at(std::string(name) + ".ovd");
        Result<Kanon> held = kanonize_file(source, fetcher, no_pause(), KanonTree::Keep);
        ASSERT_TRUE(held.ok()) << name << error_text(held);
        // This guards the test's own premise: if the sample text shrank below 100,000 bytes, the
        // comparison could pass without covering large texts.
        ASSERT_GT(held->text.size(), std::size_t{100'000}) << name;
        Result<Kanon> written = kanonize_file_to(source, dir.at(std::string(name) + ".ovk"), fetcher, no_pause());
        ASSERT_TRUE(written.ok()) << name << error_text(written);
        EXPECT_EQ(dir.read(std::string(name) + ".ovk"), held->text) << name;
    }
}

TEST(LocalTransclusion, TheLoadBudgetEndsADoublingChain) {
    // Forty documents, each transcluding the next twice, would load 2^40 documents; locally,
    // verbatim and remotely the run's budget stops them.
    TempDir dir;
    FakeFetcher fetcher;
    const int length = 40;
    for (int i = 0; i < length; ++i) {
        std::string next = "d" + std::to_string(i + 1) + ".ovd";
        // The same text is written to disk and served under a URL. Its targets are relative, so
        // the local chain stays on disk and the remote one goes on fetching from the same host.
        std::string twice = "@@@!koine\n\n@@@(" + next + ")\n\n@@@(" + next + ")\n";
        dir.write("d" + std::to_string(i) + ".ovd", twice);
        fetcher.serve("https://ex.org/d" + std::to_string(i) + ".ovd", twice);
        // The v documents do not double: each adds one further document and one copy of text.txt.
        // The sum of bytes stops them, not the number of loads.
        dir.write("v" + std::to_string(i) + ".ovd",
                  "@@@!koine\n\n@@@(v" + std::to_string(i + 1) + ".ovd)\n\n@@@+(text.txt)\n");
    }
    dir.write("d" + std::to_string(length) + ".ovd", "@@@!koine\n\nend\n");
    fetcher.serve("https://ex.org/d" + std::to_string(length) + ".ovd", "@@@!koine\n\nend\n");
    dir.write("v" + std::to_string(length) + ".ovd", "@@@!koine\n\nend\n");
    dir.write("text.txt", std::string(1000, 'x'));
    dir.write("remote.ovd", "@@@!koine\n\n@@@(https://ex.org/d0.ovd)\n");

    for (const char* start : {"d0.ovd", "remote.ovd"}) {
        // Each start gets its own scope and so a full budget. With one scope around the loop, the
        // second start would find the 300 loads already spent. One descent takes about 40 loads,
        // so the limit is met by the repeats and not by depth.
        LoadScope run(LoadLimits{.max_loads = 300});
        Result<Kanon> kanon = kanonize(dir.at(start), fetcher);
        ASSERT_FALSE(kanon.ok()) << start;
        EXPECT_EQ(kanon.error().kind_message(),
                  "loading refused: more than 300 transclusions and definition loads in one run")
            << start;
        EXPECT_FALSE(kanon.error().chain().empty()) << start;
        // The count stops at exactly 300, so the refused load is not added to it.
        EXPECT_EQ(run.session().loads(), 300u) << start;
    }
    // Forty verbatim texts of 1000 bytes pass a budget of 30000 bytes.
    LoadScope run(LoadLimits{.max_bytes = 30000});
    Result<Kanon> verbatim = kanonize(dir.at("v0.ovd"), fetcher);
    ASSERT_FALSE(verbatim.ok());
    EXPECT_EQ(verbatim.error().kind_message(),
              "loading refused: transclusions and definitions exceed 30000 bytes in one run");
}

TEST(RemoteTarget, Resolution) {
    // The last path segment, query and fragment of the base are dropped before joining:
    // `/a/b/doc.ovd?q=1#f` with `../c/d.ovd` gives `/a/c/d.ovd`. Surplus `..` stops at the root,
    // and the target's own query is kept. `//other/x.ovd` is taken as a path, so the host stays
    // that of the base.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"http://h:8080/a/b/doc.ovd?q=1#f", "../c/d.ovd", "http://h:8080/a/c/d.ovd"},
        {"https://h/a/b/doc.ovd", "/root.ovd", "https://h/root.ovd"},
        {"https://h/a/doc.ovd", "../../../../x.ovd", "https://h/x.ovd"},
        {"https://h", "x.ovd", "https://h/x.ovd"},
        {"https://h/a/doc.ovd", "x.ovd?v=2", "https://h/a/x.ovd?v=2"},
        {"https://h/a/doc.ovd", "//other/x.ovd", "https://h//other/x.ovd"},
        {"https://u:p@h/a/./b/", "./c/./d", "https://u:p@h/a/b/c/d"},
    };
    for (const auto& [base, target, expected] : cases)
        EXPECT_EQ(resolve_remote_target(base, target), expected) << base << " + " << target;
}

TEST(RemoteTransclusion, FetchedDocumentsAndTheirRelativeTargets) {
    TempDir dir;
    dir.write("main.ovd", "@@@!koine\n\n@@@(https://ex.org/lib/doc.ovd)\n");
    FakeFetcher fetcher;
    // Relative targets in a fetched document are resolved against its URL, so `part.ovd` becomes
    // `/lib/part.ovd` and `../notes.txt` becomes `/notes.txt` on the same host. None of them is
    // looked up beside main.ovd.
    fetcher.serve("https://ex.org/lib/doc.ovd",
                  "@@@!koine\n\nremote text\n\n@@@(part.ovd)\n\n@@@+(../notes.txt)\n\n@@@@(img/p.png)\n");
    fetcher.serve("https://ex.org/lib/part.ovd", "@@@!koine\n\npart\n");
    fetcher.serve("https://ex.org/notes.txt", "n1");
    fetcher.serve("https://ex.org/lib/img/p.png", "PNGDATA", "image/png");
    Result<Kanon> kanon = kanonize(dir.at("main.ovd"), fetcher);
    ASSERT_TRUE(kanon.ok()) << kanon.error().display();
    // The exact list checks the order as well as the URLs: requests follow the order of the
    // targets in the document, and nothing is fetched twice.
    EXPECT_EQ(fetcher.requests,
              (std::vector<std::string>{"https://ex.org/lib/doc.ovd", "https://ex.org/lib/part.ovd",
                                        "https://ex.org/notes.txt", "https://ex.org/lib/img/p.png"}));
    const auto* outer = kanon->document.blocks.at(0).as<blocks::Englossis>();
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->blocks.at(2), Block(blocks::Enlexis{"n1\n", {}}));
    // The tree holds a relative name for the image, while its bytes and source URL travel in
    // kanon->media. The two have to be used together.
    EXPECT_EQ(outer->blocks.at(3), Block(blocks::Enmedia{"media/m1.png"}));
    ASSERT_EQ(kanon->media.size(), 1u);
    EXPECT_EQ(kanon->media[0].source, "https://ex.org/lib/img/p.png");
    EXPECT_EQ(kanon->media[0].bytes, "PNGDATA");
}

TEST(RemoteTransclusion, Failures) {
    TempDir dir;
    const std::string url = "https://ex.org/self.ovd";
    dir.write("main.ovd", "@@@!koine\n\n@@@(" + url + ")\n");
    const std::string main = dir.at("main.ovd");

    // Each failure gets its own fetcher, because answers for one URL queue up and a shared one
    // would serve them in turn.
    FakeFetcher self;
    self.serve(url, "@@@!koine\n\n@@@(self.ovd)\n");
    Result<Kanon> cycle = kanonize(main, self);
    ASSERT_FALSE(cycle.ok());
    // `self.ovd` resolves to the URL it was fetched from, so a remote cycle is recognised by its
    // URL, where a local one uses the canonical path.
    EXPECT_EQ(cycle.error().display(),
              "transclusion cycle through " + url + " (included via " + main + " -> " + url + ")");

    FakeFetcher bytes;
    bytes.serve(url, "\xFF");
    Result<Kanon> utf8 = kanonize(main, bytes);
    ASSERT_FALSE(utf8.ok());
    // Once a remote document has arrived, its URL joins the chain for errors in its content. A
    // local file with the same bad byte lists its includer alone.
    EXPECT_EQ(utf8.error().display(), "input is not valid UTF-8 (included via " + main + " -> " + url + ")");

    FakeFetcher dialektos;
    dialektos.serve(url, "@@@!nowhere\n\nx\n");
    Result<Kanon> unresolved = kanonize(main, dialektos);
    ASSERT_FALSE(unresolved.ok());
    EXPECT_EQ(unresolved.error().kind(), ErrorKind::UnresolvedDialektos);
    EXPECT_EQ(unresolved.error().chain(), (std::vector<std::string>{url, main}));

    FakeFetcher missing;
    Result<Kanon> gone = kanonize(main, missing);
    ASSERT_FALSE(gone.ok());
    // Nothing was served, so the fake answers 404. No document was opened, and the chain ends at
    // main.ovd instead of repeating the URL that the message already gives.
    EXPECT_EQ(gone.error().display(), "missing or unreadable resource: " + url +
                                          ": status code 404 (included via " + main + ")");
}

TEST(RemoteTransclusion, LocalNamesOfRemoteDocuments) {
    // A remote document is parsed under its URL's last segment in the local directory, where
    // its dialektos is found; a segment naming a directory gives remote.ovd.
    TempDir dir;
    dir.write("local.dia", "@@@!ovren\n\n@=== box\n@%\ngrammata\n%@\n===@\n");
    // The query stays in the local name, as in `page.ovd?x=1`. An empty last segment or `..`
    // cannot name a file, so remote.ovd stands in for both.
    const std::pair<std::string, std::string> cases[] = {
        {"https://ex.org/a/page.ovd?x=1", "page.ovd?x=1"},
        {"https://ex.org/a/", "remote.ovd"},
        {"https://ex.org/a/..", "remote.ovd"},
    };
    for (const auto& [url, name] : cases) {
        dir.write("main.ovd", "@@@!koine\n\n@@@(" + url + ")\n");
        FakeFetcher good;
        good.serve(url, "@@@!local\n\n@%\nx\n%@\n");
        EXPECT_TRUE(kanonize(dir.at("main.ovd"), good).ok()) << url;
        // The good answer shows that local.dia is found beside main.ovd. The bad one provokes a
        // parse error, whose location reveals the local name given to the document, while the
        // first chain entry still holds the real URL.
        FakeFetcher bad;
        bad.serve(url, "@@@!local\n\n@?\n");
        Result<Kanon> kanon = kanonize(dir.at("main.ovd"), bad);
        ASSERT_FALSE(kanon.ok()) << url;
        ASSERT_TRUE(kanon.error().location().has_value()) << url;
        EXPECT_EQ(kanon.error().location()->path, dir.at(name)) << url;
        EXPECT_EQ(kanon.error().chain().at(0), url);
    }
}

TEST(RemoteTransclusion, SameUrlTwiceIsFetchedTwice) {
    TempDir dir;
    dir.write("main.ovd", "@@@!koine\n\n@@@(http://ex.org/x.ovd)\n\n@@@(http://ex.org/x.ovd)\n");
    FakeFetcher fetcher;
    // One canned answer serves both requests, since the fake repeats its last one. The count of
    // two shows that a repeated URL is fetched anew and, as with local files, is not taken for a
    // cycle.
    fetcher.serve("http://ex.org/x.ovd", "@@@!koine\n\nx\n");
    ASSERT_TRUE(kanonize(dir.at("main.ovd"), fetcher).ok());
    EXPECT_EQ(fetcher.requests.size(), 2u);
}

}  // namespace
}  // namespace ovren::test
