// Reading inputs, writing outputs, relabelling I/O failures and choosing output paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "io/io.hpp"
#include "temp_dir.hpp"

namespace ovren {
namespace {

namespace fs = std::filesystem;

// Temporary directories named after this test file.
class TempDir : public test::TempDir {
public:
    TempDir() : test::TempDir("ovren-io") {}
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReplaceExtension, Table) {
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        {"notes/book.ovd", "ovk", "notes/book.ovk"},
        {"a.b.c", "ovk", "a.b.ovk"},
        {"book", "ovk", "book.ovk"},
        {".profile", "lektos", ".profile.lektos"},
        {"book.", "lektos", "book.lektos"},
        {"book.ovd", "ov-html.ovk", "book.ov-html.ovk"},
        {"book.ovd", "ovk.tar.gz", "book.ovk.tar.gz"},
        {"dir.d/book", "ovk", "dir.d/book.ovk"},
        {"notes/book.ovd/", "ovk", "notes/book.ovk"},
        {"a//b.ovd//", "ovk", "a//b.ovk"},
        {"a/b.ovd/.", "ovk", "a/b.ovk"},
        {"./book.ovd", "ovk", "./book.ovk"},
        {"/abs/book.ovd", "ovk", "/abs/book.ovk"},
        {"..x", "ovk", "..ovk"},
        // No file name: the path stays as it is.
        {"", "ovk", ""},
        {"/", "ovk", "/"},
        {"a/..", "ovk", "a/.."},
        {"..", "ovk", ".."},
        {".", "ovk", "."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replace_extension(c.path, c.extension), c.expected) << c.path;
}

TEST(ResolveOutputPath, ExplicitOutputAlwaysWins) {
    auto r = resolve_output_path("x.lektos", std::string("x.lektos"), "x.lektos");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "x.lektos");
}

TEST(ResolveOutputPath, DefaultNamingTheInputIsRefused) {
    // Equal as paths though not as texts; nothing needs to exist.
    const std::pair<const char*, const char*> same[] = {
        {"x.lektos", "x.lektos"},
        {"a//b/x.lektos", "a/b/./x.lektos"},
        {"/a/x.lektos", "/./a/x.lektos/"},
    };
    for (const auto& [input, def] : same) {
        auto r = resolve_output_path(input, std::nullopt, def);
        ASSERT_FALSE(r.ok()) << input;
        EXPECT_EQ(r.error().kind(), ErrorKind::Message);
        EXPECT_EQ(r.error().display(),
                  std::string(input) + ": the default output path is the input itself; pass --output");
    }
    // A leading "." counts, "..", case and a missing file keep paths apart.
    const std::pair<const char*, const char*> differ[] = {
        {"./x.lektos", "x.lektos"},
        {"a/../x.lektos", "x.lektos"},
        {"X.lektos", "x.lektos"},
    };
    for (const auto& [input, def] : differ) {
        auto r = resolve_output_path(input, std::nullopt, def);
        ASSERT_TRUE(r.ok()) << input;
        EXPECT_EQ(*r, def);
    }
}

TEST(ResolveOutputPath, CanonicalFormsThroughSymlinks) {
    TempDir dir;
    std::string input = dir.file("x.dia", "text");
    fs::create_directory(dir.at("sub"));

    // Default does not exist yet: never the input.
    EXPECT_TRUE(resolve_output_path(input, std::nullopt, dir.at("x.lektos")).ok());

    // Default is a link to the input: refused.
    fs::create_symlink("x.dia", dir.at("x.lektos"));
    auto refused = resolve_output_path(input, std::nullopt, dir.at("x.lektos"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              input + ": the default output path is the input itself; pass --output");

    // The same file reached through a linked directory and a "..".
    fs::create_directory_symlink(".", dir.at("here"));
    EXPECT_FALSE(resolve_output_path(input, std::nullopt, dir.at("here/x.dia")).ok());
    EXPECT_FALSE(resolve_output_path(input, std::nullopt, dir.at("sub/../x.dia")).ok());

    // An existing other file is not the input.
    std::string other = dir.file("y.lektos", "other");
    auto ok = resolve_output_path(input, std::nullopt, other);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, other);
}

TEST(ReadInputText, KeepsTextAndReportsFailures) {
    TempDir dir;
    std::string bom = dir.file("bom.txt", "\xEF\xBB\xBF@@@!ovren\r\nx");
    auto text = read_input_text(bom);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "\xEF\xBB\xBF@@@!ovren\r\nx");

    std::string bad = dir.file("bad.txt", "ok \xFF");
    auto invalid = read_input_text(bad);
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().kind(), ErrorKind::MissingResource);
    EXPECT_EQ(invalid.error().display(),
              "missing or unreadable resource: " + bad + ": stream did not contain valid UTF-8");

    auto missing = read_input_text(dir.at("nope.ovd"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), ErrorKind::MissingResource);
    EXPECT_EQ(missing.error().text().rfind(dir.at("nope.ovd") + ": ", 0), 0u);
    EXPECT_FALSE(missing.error().location().has_value());

    auto directory = read_input_text(dir.at(""));
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error().kind(), ErrorKind::MissingResource);
}

TEST(MapFileBytes, SameBytesAndFailuresAsReading) {
    TempDir dir;
    // Small files are read and large ones mapped: lengths on both sides of each size the
    // reading works with.
    const std::string text = "@@@!koine\r\n\xC3\xA9" + std::string(100000, 'x');
    for (std::size_t size : {0, 1, 15, 16, 4095, 4096, 4097, 65535, 65536, 65537, 100011}) {
        const std::string content = text.substr(0, size);
        std::string path = dir.file("f.ovd", content);
        auto mapped = map_file_bytes(path);
        ASSERT_TRUE(mapped.ok()) << size;
        EXPECT_EQ(mapped->view(), content) << size;
        // The bytes go with the object they were moved into.
        FileBytes moved = std::move(mapped).value();
        EXPECT_EQ(moved.view(), content) << size;
        auto read = read_file_bytes(path);
        ASSERT_TRUE(read.ok()) << size;
        EXPECT_EQ(*read, content) << size;
    }
    // A file whose size is given as 0 is read to its end all the same.
    auto maps = read_file_bytes("/proc/self/maps");
    ASSERT_TRUE(maps.ok()) << maps.error().display();
    EXPECT_GT(maps->size(), std::size_t{0});
    EXPECT_EQ(maps->back(), '\n');
    for (const std::string& path : {dir.at("nope.ovd"), dir.at("")}) {
        auto mapped = map_file_bytes(path);
        auto read = read_file_bytes(path);
        ASSERT_FALSE(mapped.ok());
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(mapped.error().display(), read.error().display());
    }
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteOutput, ReplacesWholeAndNamesThePathOnFailure) {
    TempDir dir;
    std::string out = dir.file("out.txt", "a much longer previous content");
    ASSERT_TRUE(write_text_output(out, "new").ok());
    EXPECT_EQ(slurp(out), "new");
    ASSERT_TRUE(write_bytes_output(out, std::string_view("\0\r\n", 3)).ok());
    EXPECT_EQ(slurp(out), std::string("\0\r\n", 3));
    EXPECT_EQ(names_in(dir.at("")), std::vector<std::string>{"out.txt"});

    std::string nowhere = dir.at("no/such/dir/out.txt");
    Status st = write_bytes_output(nowhere, "x");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind(), ErrorKind::Io);
    EXPECT_EQ(st.error().io_category(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(st.error().display().rfind("I/O error: " + nowhere + ": ", 0), 0u);
    EXPECT_FALSE(fs::exists(dir.at("no")));

    fs::create_directory(dir.at("sub"));
    Status onto_directory = write_text_output(dir.at("sub"), "x");
    ASSERT_FALSE(onto_directory.ok());
    EXPECT_EQ(onto_directory.error().io_category(), std::errc::is_a_directory);
    EXPECT_TRUE(fs::is_empty(dir.at("sub")));
}

TEST(AtomicFile, TheTargetChangesOnlyOnCommit) {
    TempDir dir;
    std::string out = dir.file("out.txt", "old");
    {
        // Written but dropped: the target keeps its bytes and the temporary file goes.
        Result<AtomicFile> file = AtomicFile::create(out);
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE(file->write("half of the new").ok());
        // Where the folder takes unnamed files, the file being written has no name in it.
        EXPECT_EQ(names_in(dir.at("")).size(), file->temporary_path().empty() ? 1u : 2u);
        EXPECT_EQ(slurp(out), "old");
    }
    EXPECT_EQ(names_in(dir.at("")), std::vector<std::string>{"out.txt"});

    // Without replacing, an existing target is left alone and the commit says so.
    Result<AtomicFile> keep = AtomicFile::create(out);
    ASSERT_TRUE(keep.ok());
    ASSERT_TRUE(keep->write("new").ok());
    Status refused = keep->commit(false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().io_category(), std::errc::file_exists);
    EXPECT_EQ(slurp(out), "old");
    EXPECT_EQ(names_in(dir.at("")), std::vector<std::string>{"out.txt"});

    std::string fresh = dir.at("fresh.txt");
    Result<AtomicFile> created = AtomicFile::create(fresh);
    ASSERT_TRUE(created.ok());
    ASSERT_TRUE(created->write("made").ok());
    ASSERT_TRUE(created->finish().ok());
    ASSERT_TRUE(created->commit(false).ok());
    EXPECT_EQ(slurp(fresh), "made");
}

// The mapping of a file being written shows each piece once it is written, pieces that cross
// page boundaries and the pages given back behind a reader included, and outlives the commit.
TEST(AtomicFile, GrowingMappingShowsWhatIsWritten) {
    TempDir dir;
    Result<AtomicFile> file = AtomicFile::create(dir.at("out.txt"));
    ASSERT_TRUE(file.ok());
    Result<FileBytes> mapped = file->map_growing(std::size_t{8} << 20);
    ASSERT_TRUE(mapped.ok());
    const char* region = mapped->view().data();
    std::string written;
    // Long enough that pages are given back, which happens in steps of megabytes.
    for (std::size_t n = 1; written.size() < (std::size_t{5} << 20); n = n * 3 + 1) {
        const std::string piece(n % 70000, static_cast<char>('a' + n % 26));
        ASSERT_TRUE(file->write(piece).ok());
        written += piece;
        ASSERT_EQ(std::string_view(region, written.size()), written);
        mapped->release_before(region + written.size() / 2);
    }
    ASSERT_TRUE(file->commit().ok());
    EXPECT_EQ(std::string_view(region, written.size()), written);
    EXPECT_EQ(slurp(dir.at("out.txt")), written);
}

TEST(AtomicFile, KeepsModeFollowsLinksAndWritesDevicesDirectly) {
    TempDir dir;
    std::string secret = dir.file("secret.txt", "old");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write_text_output(secret, "new").ok());
    EXPECT_EQ(slurp(secret), "new");
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A link stays a link; the file it names is replaced.
    fs::create_symlink("secret.txt", dir.at("link.txt"));
    ASSERT_TRUE(write_text_output(dir.at("link.txt"), "through").ok());
    EXPECT_TRUE(fs::is_symlink(dir.at("link.txt")));
    EXPECT_EQ(slurp(secret), "through");

    ASSERT_TRUE(write_text_output("/dev/null", "discarded").ok());
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(ReadFileBytes, RefusesWhatIsNotARegularFileWithoutBlocking) {
    // Opening a FIFO that nobody writes would block: the alarm ends such a run.
    ::alarm(120);
    TempDir dir;
    std::string fifo = dir.at("pipe.ovd");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        auto read = read_file_bytes(path);
        auto mapped = map_file_bytes(path);
        auto text = read_input_text(path);
        ASSERT_FALSE(read.ok());
        ASSERT_FALSE(mapped.ok());
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(read.error().kind(), ErrorKind::MissingResource);
        EXPECT_EQ(read.error().display(),
                  "missing or unreadable resource: " + path + ": not a regular file");
        EXPECT_EQ(mapped.error().display(), read.error().display());
        EXPECT_EQ(text.error().display(), read.error().display());
    }
    ::alarm(0);
}

// Published SHA-256 vectors, each also handed over in pieces of every size up to 130 bytes so
// that pieces end inside, at and across the 64-byte blocks; and base64 both ways.
TEST(Sha256, VectorsWholeAndInPieces) {
    const struct {
        std::string bytes;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha256_hex(c.bytes), c.hex) << c.bytes.size();
        for (std::size_t piece = 1; piece <= 130 && piece <= c.bytes.size(); ++piece) {
            Sha256 hash;
            for (std::size_t at = 0; at < c.bytes.size(); at += piece)
                hash.update(std::string_view(c.bytes).substr(at, piece));
            ASSERT_EQ(hash.hex_digest(), c.hex) << c.bytes.size() << " in pieces of " << piece;
            if (c.bytes.size() > 100000) break;  // one split of the long vector is enough
        }
    }
    const std::string text = "any carnal pleas";
    unsigned char encoded[32] = {};
    ASSERT_EQ(base64_encode_block(encoded, reinterpret_cast<const unsigned char*>(text.data()), 16), 24);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(encoded)), "YW55IGNhcm5hbCBwbGVhcw==");
    unsigned char decoded[32] = {};
    EXPECT_EQ(base64_decode_block(decoded, encoded, 24), 18);  // whole blocks, padding included
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), 16), text);
}

TEST(WithPathContext, RelabelsOnlyIoErrors) {
    Error io = Error::io(std::make_error_code(std::errc::permission_denied), "denied");
    io.set_location({"k.ovk", 3, 4});
    io.push_chain("a.ovd");
    Error relabelled = with_path_context("out.ovk", io);
    EXPECT_EQ(relabelled.kind(), ErrorKind::Io);
    EXPECT_EQ(relabelled.io_category(), std::errc::permission_denied);
    EXPECT_EQ(relabelled.display(), "I/O error: out.ovk: denied");

    // The reason may already begin with a path; it is kept behind the new one.
    EXPECT_EQ(with_path_context("b", io_error_at_path("a", {}, "r")).display(),
              "I/O error: b: a: r");

    Error other(ErrorKind::MissingResource, SourceLocation{"k.ovk", 1, 1}, "x: y");
    Error same = with_path_context("out.ovk", other);
    EXPECT_EQ(same.display(), other.display());
}

}  // namespace
}  // namespace ovren
