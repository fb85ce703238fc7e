// The kanon writer: the canonical text, and beside it the media bundle, a gzip member over a
// GNU tar archive (the text, media-manifest.json, media/<name> per item). Every header is
// fixed (mode 0644, owner 0, time 0), so the same kanon always gives the same bytes.
#include <zlib.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "io/io.hpp"
#include "kanonizo.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Writes the canonical text to its output and, when there are media, packs text, manifest and
// media into a compressed archive beside it. Archive bytes flow from `write_entry`, which frames
// each item in 512-byte blocks, through GzipWriter, which compresses them, into an AtomicFile. The
// order is fixed: start, the entries, two zero blocks, finish, then the file's commit. An error
// returns at once, and the file dropped without a commit leaves its target as it was.
constexpr std::size_t kBlock = 512;
constexpr std::size_t kBufferSize = 32 * 1024;

// Raw deflate at level 6 between a fixed gzip header and the CRC-32 and length trailer,
// written through a 32 KiB buffer as the data arrives.
class GzipWriter {
public:
    explicit GzipWriter(AtomicFile& file) : file_(file) {}
    // `started_` is set only after deflateInit2 succeeds, so an early error return frees zlib's
    // state exactly when there is some.
    ~GzipWriter() {
        if (started_) deflateEnd(&stream_);
    }

    Status start() {
        std::memset(&stream_, 0, sizeof stream_);
        // Negative window bits make zlib produce bare deflate data, without a header or trailer of
        // its own; this class writes both.
        if (deflateInit2(&stream_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return Error::io(std::make_error_code(std::errc::not_enough_memory),
                             "cannot start the gzip compressor");
        started_ = true;
        static constexpr unsigned char kHeader[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 255};
        return file_.write(as_chars(kHeader, sizeof kHeader));
    }

    Status write(std::string_view data) {
        // The checksum and the length cover the data before compression, as the gzip trailer
        // requires.
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data.data()), data.size());
        length_ += data.size();
        return pump(data, Z_NO_FLUSH);
    }

    // To be called once, after the last write. Both trailer numbers go low byte first, so a
    // checksum of 0x12345678 is stored as 78 56 34 12. The length is kept modulo 2^32: 5 GiB is
    // stored as 1 GiB.
    Status finish() {
        OVREN_TRY_STATUS(pump({}, Z_FINISH));
        unsigned char trailer[8];
        auto crc = static_cast<std::uint32_t>(crc_);
        auto size = static_cast<std::uint32_t>(length_ & 0xFFFFFFFFu);
        for (int i = 0; i < 4; ++i) {
            trailer[i] = static_cast<unsigned char>(crc >> (8 * i));
            trailer[4 + i] = static_cast<unsigned char>(size >> (8 * i));
        }
        return file_.write(as_chars(trailer, sizeof trailer));
    }

private:
    Status pump(std::string_view data, int flush) {
        // zlib counts input in uInt; feed large data in slices.
        constexpr std::size_t kSlice = 1u << 30;
        // Runs at least once, so the empty data from `finish` still reaches deflate. Only the last
        // slice gets the caller's flush mode: 2.5 GiB go in as 1, 1 and 0.5 GiB, the first two
        // with Z_NO_FLUSH.
        do {
            std::size_t slice = std::min(data.size(), kSlice);
            stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            stream_.avail_in = static_cast<uInt>(slice);
            data.remove_prefix(slice);
            int mode = data.empty() ? flush : Z_NO_FLUSH;
            do {
                stream_.next_out = buffer_;
                stream_.avail_out = sizeof buffer_;
                int rc = deflate(&stream_, mode);
                // Z_BUF_ERROR is no failure: after an exactly filled buffer the next pass may find
                // nothing left and produce 0 bytes.
                if (rc == Z_STREAM_ERROR)
                    return Error::io(std::make_error_code(std::errc::io_error),
                                     "the gzip compressor failed");
                std::size_t produced = sizeof buffer_ - stream_.avail_out;
                if (produced > 0) OVREN_TRY_STATUS(file_.write(as_chars(buffer_, produced)));
            } while (stream_.avail_out == 0);
        } while (!data.empty());
        return {};
    }

    static std::string_view as_chars(const unsigned char* data, std::size_t size) {
        return {reinterpret_cast<const char*>(data), size};
    }

    // Borrowed: the file has to outlive the writer, and committing it is left to the caller.
    AtomicFile& file_;
    z_stream stream_{};
    bool started_ = false;
    uLong crc_ = crc32(0L, Z_NULL, 0);
    std::uint64_t length_ = 0;
    unsigned char buffer_[kBufferSize];
};

// Fills width + 1 bytes: 1000 with width 11 becomes 00000001750 and the zero byte. Digits beyond
// the width are dropped, so the value has to be below 8^width.
void put_octal(char* field, std::size_t width, std::uint64_t value) {
    // `width` digits, zero-padded, then a zero byte.
    for (std::size_t i = width; i > 0; --i) {
        field[i - 1] = static_cast<char>('0' + (value & 7));
        value >>= 3;
    }
    field[width] = '\0';
}

void put_size(char* field, std::uint64_t size) {
    // 2^33 is 8^11, the first size that 11 octal digits cannot hold.
    if (size < (std::uint64_t{1} << 33)) {
        put_octal(field, 11, size);
        return;
    }
    // GNU base-256: the high bit of the first byte set, the value big-endian in the rest.
    std::memset(field, 0, 12);
    field[0] = static_cast<char>(0x80);
    // Bytes 4 to 11 hold the whole 64-bit value; for 2^33, byte 7 is 2 and the rest of them are 0.
    for (int i = 11; i >= 4; --i) {
        field[i] = static_cast<char>(size & 0xFF);
        size >>= 8;
    }
}

// The first bytes of a UTF-8 name up to `limit`, cut back to the last whole character.
std::string_view utf8_prefix(std::string_view name, std::size_t limit) {
    if (name.size() <= limit) return name;
    // With limit 100 and a two-byte character at bytes 99 and 100, byte 100 is a continuation
    // byte, so the cut moves back to 99.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

void fill_header(char* header, std::string_view name, std::uint64_t size, char typeflag,
                 bool numbered_owner) {
    std::memset(header, 0, kBlock);
    // A name of exactly 100 bytes fills the field with no closing zero; a shorter one ends in the
    // zeros set above.
    std::memcpy(header, name.data(), std::min<std::size_t>(name.size(), 100));
    std::memcpy(header + 100, "0000644", 8);
    if (numbered_owner) {
        std::memcpy(header + 108, "0000000", 8);
        std::memcpy(header + 116, "0000000", 8);
    }
    put_size(header + 124, size);
    put_octal(header + 136, 11, 0);
    header[156] = typeflag;
    std::memcpy(header + 257, "ustar ", 6);
    std::memcpy(header + 263, " ", 2);
    // The checksum is taken with its own field read as eight spaces, and after all other fields
    // are set; a field changed later would make it wrong.
    std::memset(header + 148, ' ', 8);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += static_cast<unsigned char>(header[i]);
    put_octal(header + 148, 7, sum);
}

// 1000 bytes of data leave 488 in the last block, so 24 zeros follow; a multiple of 512, zero
// included, gets none.
Status write_padding(GzipWriter& gz, std::uint64_t size) {
    static const char kZeros[kBlock] = {};
    std::size_t rest = static_cast<std::size_t>(size % kBlock);
    if (rest == 0) return {};
    return gz.write(std::string_view(kZeros, kBlock - rest));
}

Status write_entry(GzipWriter& gz, std::string_view name, std::string_view data) {
    char header[kBlock];
    // A name too long for the header goes ahead as the data of an extra entry, closed by a zero
    // byte: 101 bytes give a size of 102 and 410 bytes of padding. The real entry then carries a
    // shortened name.
    if (name.size() > 100) {
        std::string long_name(name);
        long_name += '\0';
        fill_header(header, "././@LongLink", long_name.size(), 'L', true);
        OVREN_TRY_STATUS(gz.write(std::string_view(header, kBlock)));
        OVREN_TRY_STATUS(gz.write(long_name));
        OVREN_TRY_STATUS(write_padding(gz, long_name.size()));
    }
    fill_header(header, utf8_prefix(name, 100), data.size(), '\0', false);
    OVREN_TRY_STATUS(gz.write(std::string_view(header, kBlock)));
    OVREN_TRY_STATUS(gz.write(data));
    return write_padding(gz, data.size());
}

Status write_bundle(const Kanon& kanon, const std::string& output, const std::string& manifest) {
    std::string_view file_name = file_name_of(output);
    std::string text_name = file_name.empty() ? "document.ovk" : utf8_lossy(file_name);

    OVREN_TRY(AtomicFile file, AtomicFile::create(bundle_path_for(output)));
    GzipWriter gz(file);
    OVREN_TRY_STATUS(gz.start());
    OVREN_TRY_STATUS(write_entry(gz, text_name, kanon.text));
    OVREN_TRY_STATUS(write_entry(gz, "media-manifest.json", manifest));
    for (const MediaEntry& entry : kanon.media)
        OVREN_TRY_STATUS(write_entry(gz, "media/" + entry.name, entry.bytes));
    // Two zero blocks mark the end of a tar archive.
    static const char kZeros[2 * kBlock] = {};
    OVREN_TRY_STATUS(gz.write(std::string_view(kZeros, sizeof kZeros)));
    OVREN_TRY_STATUS(gz.finish());
    return file.commit();
}

}  // namespace

// For example, book.ovk gives book.ovk.tar.gz in the same folder.
std::string bundle_path_for(const std::string& output) {
    return replace_extension(output, "ovk.tar.gz");
}

// The ordered type keeps the keys as inserted, which keeps the bytes stable. The strict handler
// throws on invalid UTF-8, and the catch turns that into an Error.
Result<std::string> media_manifest_json(const std::vector<MediaEntry>& media) {
    try {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const MediaEntry& entry : media) {
            nlohmann::ordered_json item;
            item["name"] = entry.name;
            item["source"] = entry.source;
            item["sha256"] = entry.sha256;
            list.push_back(std::move(item));
        }
        return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const std::exception& e) {
        return Error::message(std::string("manifest serialization: ") + e.what());
    }
}

// The output's file is created and filled first, so a failure there comes before any bundle is
// started. Without media no bundle is written, and one already at that path is not touched.
Status write_kanon(const Kanon& kanon, const std::string& output) {
    OVREN_TRY(AtomicFile file, AtomicFile::create(output));
    OVREN_TRY_STATUS(file.write(kanon.text));
    // The bundle is complete on disk before the kanon that names its media replaces the
    // old one; when it fails, neither file changes.
    if (!kanon.media.empty()) {
        OVREN_TRY(std::string manifest, media_manifest_json(kanon.media));
        OVREN_TRY_STATUS(write_bundle(kanon, output, manifest));
    }
    return file.commit();
}

}  // namespace ovren
