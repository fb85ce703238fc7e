// Media collection, the kanon writer and the media bundle.
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include "kanonizo_test_util.hpp"

namespace ovren::test {
namespace {

// A PNG signature followed by plain text. It is not a readable image, but detection by leading
// bytes needs no more.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";

TEST(MediaExtension, NameThenContentTypeThenBytes) {
    struct Case {
        const char* target;
        std::optional<std::string> type;
        std::string bytes;
        const char* ext;
    };
    // A usable extension in the name wins even over a contradicting type, as `get.php` shows.
    // Queries, fragments and dots in directory names do not count, and `verylongext` and `ex-t`
    // are refused, so the next source decides. A type is matched without regard to case, outer
    // spaces or parameters; an unknown one falls through to the bytes, and `bin` is the last
    // resort.
    const Case cases[] = {
        {"photo.JPEG", std::nullopt, "", "jpeg"},
        {"photo.tar.gz", std::nullopt, "", "gz"},
        {"https://h/a.b/img.Png?x=1.y#frag.z", std::nullopt, "", "png"},
        {"https://h/get.php", "image/png", kPng, "php"},
        {".png", std::nullopt, kPng, "png"},
        {"archive.verylongext", "application/pdf", "", "pdf"},
        {"https://h/pic", " Image/SVG+XML ; charset=utf-8", "", "svg"},
        {"https://h/pic", "image/unknown", "GIF89a", "gif"},
        {"noext", std::nullopt, "\xFF\xD8\xFF\xE0", "jpg"},
        {"noext", std::nullopt, "%PDF-1.7", "pdf"},
        {"noext", std::nullopt, "RIFF\x01\x02\x03\x04WEBPVP8 ", "webp"},
        {"noext", std::nullopt, "  \n<svg xmlns='x'/>", "svg"},
        {"noext", std::nullopt, "<?xml version='1.0'?><doc/>", "svg"},
        {"noext", std::nullopt, "", "bin"},
        {"bad.ex-t", std::nullopt, "plain", "bin"},
        {"dir.d/noext", "text/plain", "", "txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(media_extension(c.target, c.type, c.bytes), c.ext) << c.target;
}

TEST(MediaDigest, Sha256AndHex) {
    // The digest is the well-known SHA-256 test value for "abc", so it checks the function against
    // something other than itself.
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string out = "x";
    // The explicit length keeps the final zero byte, which a plain literal would lose. The result
    // shows that the digits are appended after "x" and that 0x0A keeps its leading zero.
    append_lower_hex(std::string("\x0A\xFF\x00", 3), out);
    EXPECT_EQ(out, "x0aff00");
}

TEST(MediaCollection, EveryInclusionGetsItsOwnEntry) {
    TempDir dir;
    dir.write("img/p.png", kPng);
    dir.write("doc.pdf", "%PDF-1");
    dir.write("main.ovd", "@@@!koine\n\n@@@@(img/p.png)\n\n@@@(sub/part.ovd)\n\n@@@@(img/p.png)\n");
    // A target written in a transcluded document is read relative to the input's directory.
    dir.write("sub/part.ovd", "@@@!koine\n\n@@@@(doc.pdf)\n");
    FakeFetcher fetcher;
    Result<Kanon> kanon = kanonize_file(dir.at("main.ovd"), fetcher, no_pause());
    ASSERT_TRUE(kanon.ok()) << kanon.error().display();
    // Numbers follow the order of the text after transclusion: the picture, the PDF from the
    // included part, then the picture again.
    ASSERT_EQ(kanon->media.size(), 3u);
    EXPECT_EQ(kanon->media[0], (MediaEntry{"m1.png", "img/p.png", sha256_hex(kPng), kPng}));
    EXPECT_EQ(kanon->media[1], (MediaEntry{"m2.pdf", "doc.pdf", sha256_hex("%PDF-1"), "%PDF-1"}));
    EXPECT_EQ(kanon->media[2].name, "m3.png");
    // Equal bytes are not shared between entries: the third has the same digest as the first but
    // its own name.
    EXPECT_EQ(kanon->media[2].sha256, kanon->media[0].sha256);
    // Targets in the text are rewritten to the paths the files have inside the bundle.
    EXPECT_NE(kanon->text.find("@@@@(media/m1.png)"), std::string::npos);
    EXPECT_NE(kanon->text.find("@@@@(media/m2.pdf)"), std::string::npos);
    EXPECT_NE(kanon->text.find("@@@@(media/m3.png)"), std::string::npos);
}

TEST(MediaCollection, Failures) {
    TempDir dir;
    dir.write("main.ovd", "@@@!koine\n\n@@@@(missing.png)\n");
    FakeFetcher fetcher;
    // A missing local file is reported with its path resolved against the input's directory, not
    // as written in the document.
    Result<Kanon> missing = kanonize_file(dir.at("main.ovd"), fetcher, no_pause());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "missing or unreadable resource: " +
                                             dir.at("missing.png") + ": No such file or directory");

    dir.write("main.ovd", "@@@!koine\n\n@@@@(https://ex.org/x.png)\n");
    fetcher.fail("https://ex.org/x.png", Error::io({}, "https://ex.org/x.png: timed out"));
    Result<Kanon> remote = kanonize_file(dir.at("main.ovd"), fetcher, no_pause(1));
    ASSERT_FALSE(remote.ok());
    EXPECT_EQ(remote.error().display(), "I/O error: https://ex.org/x.png: timed out");
    // With one retry allowed, the first attempt and the retry make two requests; the fetcher's own
    // error is then returned unchanged.
    EXPECT_EQ(fetcher.requests.size(), 2u);
}

// --- The bundle -------------------------------------------------------------------------------

std::string gunzip(const std::string& data) {
    // Zeroing the stream leaves the allocator fields null, which makes zlib use its own allocator.
    // They must be set before the init call.
    z_stream s{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper, and 15 is the largest window.
    EXPECT_EQ(inflateInit2(&s, 16 + 15), Z_OK);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[16384];
    int rc;
    // Each pass appends only the part of the buffer that was filled. Any code but Z_OK ends the
    // loop, so truncated or damaged data stops it too and then fails the check for Z_STREAM_END.
    do {
        s.next_out = reinterpret_cast<Bytef*>(buf);
        s.avail_out = sizeof buf;
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(buf, sizeof buf - s.avail_out);
    } while (rc == Z_OK);
    EXPECT_EQ(rc, Z_STREAM_END);
    inflateEnd(&s);
    return out;
}

struct TarEntry {
    std::string name;
    std::string data;
};

// Entries as a standard reader sees them.
std::vector<TarEntry> read_archive(const std::string& path) {
    std::vector<TarEntry> entries;
    archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 10240), ARCHIVE_OK);
    archive_entry* entry;
    // The loop ends at an error as well as at the end of the archive, so callers check the entries
    // they get back.
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        // The name is copied at once because the entry's storage is reused by the next header.
        TarEntry e{archive_entry_pathname(entry), {}};
        // The buffer takes the size stated in the header, and the read below must fill it exactly.
        e.data.resize(static_cast<std::size_t>(archive_entry_size(entry)));
        if (!e.data.empty()) {
            EXPECT_EQ(archive_read_data(a, e.data.data(), e.data.size()),
                      static_cast<la_ssize_t>(e.data.size()));
        }
        entries.push_back(std::move(e));
    }
    archive_read_free(a);
    return entries;
}

// The names in the text match the media entries, and the digests are computed from the data. The
// source is a parameter so that the manifest test can pass characters that need escaping.
Kanon sample_kanon(std::string source = "img/p.png") {
    Kanon kanon;
    kanon.text = "@@@!koine\n\n@@@@(media/m1.png)\n\n@@@@(media/m2.pdf)\n";
    kanon.media.push_back(MediaEntry{"m1.png", std::move(source), sha256_hex(kPng), kPng});
    kanon.media.push_back(MediaEntry{"m2.pdf", "https://ex.org/d", sha256_hex("%PDF"), "%PDF"});
    return kanon;
}

TEST(KanonWriter, WithoutMediaOnlyTheTextIsWritten) {
    TempDir dir;
    // A bundle left from an earlier run is planted here: with no media, the writer neither
    // replaces nor deletes it.
    dir.write("book.ovk.tar.gz", "old bundle");
    Kanon kanon;
    kanon.text = "@@@!koine\n";
    ASSERT_TRUE(write_kanon(kanon, dir.at("book.ovk")).ok());
    EXPECT_EQ(dir.read("book.ovk"), "@@@!koine\n");
    EXPECT_EQ(dir.read("book.ovk.tar.gz"), "old bundle");
}

TEST(KanonWriter, BundleLayout) {
    TempDir dir;
    Kanon kanon = sample_kanon();
    ASSERT_TRUE(write_kanon(kanon, dir.at("book.ovk")).ok());
    EXPECT_EQ(dir.read("book.ovk"), kanon.text);
    std::string gz = dir.read("book.ovk.tar.gz");
    // The gzip header carries no flags, a zero time and an unknown system, so nothing in it
    // depends on when or where the bundle was written.
    EXPECT_EQ(gz.substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10));

    std::vector<TarEntry> entries = read_archive(dir.at("book.ovk.tar.gz"));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "book.ovk");
    EXPECT_EQ(entries[0].data, kanon.text);
    EXPECT_EQ(entries[1].name, "media-manifest.json");
    EXPECT_EQ(entries[2].name, "media/m1.png");
    EXPECT_EQ(entries[2].data, kPng);
    EXPECT_EQ(entries[3].name, "media/m2.pdf");
    EXPECT_EQ(entries[3].data, "%PDF");

    // Header fields, checksums and the closing zero blocks, read byte by byte.
    std::string tar = gunzip(gz);
    ASSERT_EQ(tar.size() % 512, 0u);
    std::size_t offset = 0;
    // Each header is found from the sizes of the entries before it, so a wrong size or padding
    // shifts all later checks.
    for (const TarEntry& e : entries) {
        std::string_view h(tar.data() + offset, 512);
        // Mode is fixed at 0644, while owner, group and time are zero, so they cannot vary between
        // machines or runs.
        EXPECT_EQ(h.substr(100, 8), std::string_view("0000644\0", 8));
        EXPECT_EQ(h.substr(108, 16), std::string(16, '\0'));
        EXPECT_EQ(h.substr(136, 12), std::string_view("00000000000\0", 12));
        EXPECT_EQ(h[156], '\0');
        EXPECT_EQ(h.substr(257, 8), std::string_view("ustar  \0", 8));
        // The checksum covers the whole header with its own eight bytes counted as spaces, since
        // its value is not known while summing. It is stored as seven octal digits and a zero
        // byte.
        unsigned sum = 0;
        for (std::size_t i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
        char expected[9];
        std::snprintf(expected, sizeof expected, "%07o", sum);
        EXPECT_EQ(h.substr(148, 8), std::string(expected, 7) + '\0');
        // Data is padded to whole 512-byte blocks: the 14 bytes of the sample PNG take one block,
        // so the step is 1024. Empty data would take none.
        offset += 512 + (e.data.size() + 511) / 512 * 512;
    }
    EXPECT_EQ(tar.size(), offset + 1024);
    EXPECT_EQ(tar.substr(offset), std::string(1024, '\0'));

    // The same kanon gives the same bytes.
    ASSERT_TRUE(write_kanon(kanon, dir.at("book.ovk")).ok());
    EXPECT_EQ(dir.read("book.ovk.tar.gz"), gz);
}

TEST(KanonWriter, BundleAndEntryNamesFollowTheOutputPath) {
    TempDir dir;
    Kanon kanon = sample_kanon();
    // Both outputs lead to the same bundle name, because `.ovk` is added to a bare name and
    // replaces another extension. The first entry still keeps the exact output name.
    for (const auto& [output, bundle] : {std::pair{"book", "book.ovk.tar.gz"},
                                         std::pair{"book.txt", "book.ovk.tar.gz"}}) {
        ASSERT_TRUE(write_kanon(kanon, dir.at(output)).ok());
        std::vector<TarEntry> entries = read_archive(dir.at(bundle));
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0].name, output);
    }
    // An existing `.ovk` is not doubled, and the directory is kept.
    EXPECT_EQ(bundle_path_for("a/b.ovk"), "a/b.ovk.tar.gz");
}

TEST(KanonWriter, LongNamesUseALongNameEntry) {
    TempDir dir;
    // 120 bytes with a two-byte character straddling byte 100.
    std::string name = std::string(99, 'a') + "\xC3\xA9" + std::string(15, 'b') + ".ovk";
    ASSERT_TRUE(write_kanon(sample_kanon(), dir.at(name)).ok());
    std::vector<TarEntry> entries = read_archive(dir.at(std::string(99, 'a') + "\xC3\xA9" +
                                                        std::string(15, 'b') + ".ovk.tar.gz"));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].name, name);
    std::string tar = gunzip(dir.read(std::string(99, 'a') + "\xC3\xA9" + std::string(15, 'b') +
                                      ".ovk.tar.gz"));
    EXPECT_EQ(tar.substr(0, 13), "././@LongLink");
    EXPECT_EQ(tar[156], 'L');
    // The data block holds the full name and a closing zero, 121 bytes in all. That fits one
    // block, so the real header starts at 1024.
    EXPECT_EQ(tar.substr(512, name.size() + 1), name + '\0');
    // The ordinary name field has room for 100 bytes, but the two-byte character would be split
    // there. The name is cut before it, leaving 99 letters and a zero.
    EXPECT_EQ(tar.substr(1024, 100), std::string(99, 'a') + '\0');
}

TEST(KanonWriter, ManifestLayoutAndEscapes) {
    // The literal is broken after \x01 because the following "d" would otherwise be read as
    // another hex digit.
    Kanon kanon = sample_kanon("q\"b\\t\tc\x01" "d\x7F\xC3\xA9");
    Result<std::string> manifest = media_manifest_json({kanon.media[0]});
    ASSERT_TRUE(manifest.ok());
    // Quotes, backslashes and control characters are escaped, the tab in its short form. Byte 0x7F
    // and UTF-8 text pass through as they are, and no line feed follows the closing bracket.
    EXPECT_EQ(*manifest, "[\n  {\n    \"name\": \"m1.png\",\n    \"source\": \"q\\\"b\\\\t\\tc\\u0001d\x7F\xC3\xA9\",\n"
                         "    \"sha256\": \"" + sha256_hex(kPng) + "\"\n  }\n]");
    Result<std::string> two = media_manifest_json(kanon.media);
    ASSERT_TRUE(two.ok());
    EXPECT_NE(two->find("\n  },\n  {\n"), std::string::npos);
}

TEST(KanonWriter, WriteFailuresAreIoErrorsWithoutThePath) {
    TempDir dir;
    // The parent directory does not exist, so writing fails. The message holds only the system's
    // text, and a caller that wants the path shown must add it.
    Status status = write_kanon(sample_kanon(), dir.at("no/such/dir/book.ovk"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind(), ErrorKind::Io);
    EXPECT_EQ(status.error().display(), "I/O error: No such file or directory");
}

}  // namespace
}  // namespace ovren::test
