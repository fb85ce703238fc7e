// The file-source interface: directory listing and reading, in-memory sources, NFC reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "source/source.hpp"
#include "temp_dir.hpp"

namespace ovren {
namespace {

namespace fs = std::filesystem;

// Temporary directories named after this test file.
class TempDir : public test::TempDir {
public:
    // The prefix becomes the start of the directory's name; mkdtemp fills in the rest, so runs
    // side by side do not share a directory.
    TempDir() : test::TempDir("ovren-source") {}
};

TEST(FileSystemSource, ListsPlainFilesInByteOrder) {
    TempDir dir;
    // The names are written out of order on purpose. By bytes "." comes before "B" and "B" before
    // "a", and "a-b.dia" precedes "a.dia" because "-" is 0x2D and "." is 0x2E.
    for (const char* name : {"b.dia", "B.dia", "a-b.dia", "a.dia", ".hidden"}) dir.write(name, "x");
    fs::create_directory(dir.at("x.lektos"));
    // A link is judged by what it leads to: this one reaches a plain file and is listed, while the
    // dangling link and the link to a directory are left out.
    fs::create_symlink(dir.at("a.dia"), dir.at("link.dia"));
    fs::create_symlink(dir.at("gone"), dir.at("dangling.dia"));
    fs::create_directory_symlink(dir.at("x.lektos"), dir.at("dir-link.dia"));
    dir.write("\xFF.dia", "x");  // a name that is not valid Unicode
    FileSystemSource source(dir.path());
    EXPECT_EQ(source.list(), (std::vector<std::string>{".hidden", "B.dia", "a-b.dia", "a.dia",
                                                       "b.dia", "link.dia"}));
}

TEST(FileSystemSource, ReadsPresentAbsentAndFailing) {
    TempDir dir;
    // The byte order mark, the CRLF and the unended last line must all come back unchanged, since
    // a plain read does not normalise.
    dir.write("x.dia", "\xEF\xBB\xBF@@@!ovren\r\nno end");
    // 0xC3 starts a two-byte sequence, and "(" cannot continue it.
    dir.write("bad.dia", "a\xC3(b");
    fs::create_directory(dir.at("x.lektos"));
    fs::create_symlink(dir.at("x.dia"), dir.at("link.dia"));
    fs::create_symlink(dir.at("gone"), dir.at("dangling.dia"));
    FileSystemSource source(dir.path());

    auto present = source.read("x.dia");
    ASSERT_TRUE(present.ok());
    EXPECT_EQ(present.value(), std::optional<std::string>("\xEF\xBB\xBF@@@!ovren\r\nno end"));
    auto linked = source.read("link.dia");
    ASSERT_TRUE(linked.ok() && linked->has_value());

    // Absence is a successful result holding no value, not an error. A directory and a dangling
    // link count as absent too.
    for (const char* absent : {"x.lektos", "dangling.dia", "missing.dia"}) {
        auto r = source.read(absent);
        ASSERT_TRUE(r.ok()) << absent;
        EXPECT_FALSE(r->has_value()) << absent;
    }
    auto bad = source.read("bad.dia");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), "input is not valid UTF-8");

    if (::geteuid() != 0) {  // root reads files whatever their mode
        dir.write("locked.dia", "x");
        fs::permissions(dir.at("locked.dia"), fs::perms::none);
        // A file that is there but cannot be opened is an error, unlike an absent one.
        auto locked = source.read("locked.dia");
        ASSERT_FALSE(locked.ok());
        EXPECT_EQ(locked.error().kind(), ErrorKind::MissingResource);
        // rfind with position 0 matches at the start or not at all, so this checks that the
        // message begins with the full path; the reason after it is left open.
        EXPECT_EQ(locked.error().text().rfind(dir.at("locked.dia") + ": ", 0), 0u);
    }
}

// A directory that does not exist acts like an empty one, for listing and reading alike.
TEST(FileSystemSource, MissingDirectoryIsEmpty) {
    FileSystemSource source("/nonexistent/ovren-dir");
    EXPECT_TRUE(source.list().empty());
    auto r = source.read("koine.dia");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value());
}

TEST(MemorySource, ReadsAndLists) {
    MemorySource empty;
    EXPECT_TRUE(empty.list().empty());
    EXPECT_FALSE(empty.read("a").value().has_value());
    // Given out of order, the names are listed by bytes, so "B" comes before "a". The lookup of
    // "A" below shows that names differ by case.
    MemorySource source({{"b", "2"}, {"B", "1"}, {"a", "3"}});
    EXPECT_EQ(source.list(), (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(source.read("a").value(), std::optional<std::string>("3"));
    EXPECT_FALSE(source.read("A").value().has_value());
}

TEST(ReadSourceText, NormalisesToNfc) {
    // The literal is split after \xBF because a hex escape takes every hex digit that follows, and
    // "cafe" consists of them. The "e" and the combining accent U+0301 compose to the two bytes C3
    // A9; the byte order mark stays.
    MemorySource source({{"d", "\xEF\xBB\xBF" "cafe\xCC\x81"}, {"n", "caf\xC3\xA9"}});
    EXPECT_EQ(read_source_text(source, "d").value(),
              std::optional<std::string>("\xEF\xBB\xBF" "caf\xC3\xA9"));
    EXPECT_EQ(read_source_text(source, "n").value(), std::optional<std::string>("caf\xC3\xA9"));
    EXPECT_FALSE(read_source_text(source, "x").value().has_value());
}

// One slash joins the two parts, whether or not the directory already ends in one. An absolute
// name replaces the directory, and an empty directory adds no slash.
TEST(JoinPath, JoinsAndKeepsAbsoluteNames) {
    EXPECT_EQ(join_path("dir", "a.dia"), "dir/a.dia");
    EXPECT_EQ(join_path("dir/", "a.dia"), "dir/a.dia");
    EXPECT_EQ(join_path("dir", "/abs/a.dia"), "/abs/a.dia");
    EXPECT_EQ(join_path("", "a.dia"), "a.dia");
}

}  // namespace
}  // namespace ovren
