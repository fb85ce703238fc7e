// The line scanner. Each line is decoded once into characters, their classes and their
// UTF-16 positions, so every token boundary is a table look-up. Only the sigil, whether the
// declaration line has been met and an open comment's run length carry from line to line.
#include "scan.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "ident/ident.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

enum class CharClass : std::uint8_t { Alnum, Space, At, Backslash, Symbolic };

// Classes of the ASCII characters, so the common case needs no Unicode look-up.
constexpr auto kAsciiClasses = [] {
    std::array<CharClass, 128> t{};
    for (int c = 0; c < 128; ++c) {
        CharClass k = CharClass::Symbolic;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            k = CharClass::Alnum;
        else if (c == ' ' || (c >= 0x09 && c <= 0x0D))
            k = CharClass::Space;
        else if (c == '@')
            k = CharClass::At;
        else if (c == '\\')
            k = CharClass::Backslash;
        t[static_cast<std::size_t>(c)] = k;
    }
    return t;
}();

CharClass classify_non_ascii(char32_t c) {
    if (is_white_space(c)) return CharClass::Space;
    if (is_alphanumeric(c)) return CharClass::Alnum;
    return CharClass::Symbolic;
}

// The lines of the text: cut at line feeds, one carriage return before a line feed dropped,
// no empty line after a final line feed.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            f(text.substr(pos));
            return;
        }
        std::string_view line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(line);
        pos = nl + 1;
    }
}

bool starts_hashbang(std::string_view line) { return line.size() >= 2 && line.substr(0, 2) == "#!"; }

// The text's sigil: '\' when its first content line (a "#!" first line left out) begins
// with the backslash declaration sigil once trimmed, '@' otherwise.
char32_t find_sigil(std::string_view text) {
    char32_t sigil = '@';
    bool first = true;
    bool decided = false;
    for_each_line(text, [&](std::string_view line) {
        if (decided) return;
        bool skip = first && starts_hashbang(line);
        first = false;
        if (skip) return;
        std::string_view trimmed = trim_white_space(line);
        if (trimmed.empty()) return;
        decided = true;
        if (trimmed.size() >= 4 && trimmed.substr(0, 4) == "\\\\\\!") sigil = '\\';
    });
    return sigil;
}

class Scanner {
public:
    Scanner(std::string_view text, const Dialektos* dialektos, std::vector<ScanToken>& out)
        : text_(text), dialektos_(dialektos), out_(out) {
        sigil_ = find_sigil(text);
        escape_ = sigil_ == '@' ? '\\' : '@';
        if (dialektos_) {
            for (const auto& [symbol, sim] : dialektos_->sims) {
                max_symbol_chars_ = std::max(max_symbol_chars_, count_chars(symbol));
                bool braced = symbol.size() >= 2 && symbol.front() == '{' && symbol.back() == '}';
                closings_.insert(braced ? symbol : closing_symbol(symbol, sim.mirrored));
            }
        }
    }

    void run() {
        for_each_line(text_, [&](std::string_view line) {
            load_line(line);
            scan_line(line);
            ++line_index_;
        });
    }

private:
    // Decodes the line into the tables. An all-ASCII line (the common case) needs none: its
    // characters, UTF-16 positions and byte offsets are its bytes and their indices.
    void load_line(std::string_view line) {
        line_ = line;
        unsigned char high = 0;
        for (char b : line) high |= static_cast<unsigned char>(b);
        ascii_ = high < 0x80;
        if (ascii_) {
            n_ = line.size();
            return;
        }
        // A line never has more characters than bytes: the tables are sized once.
        if (chars_.size() < line.size() + 1) {
            chars_.resize(line.size() + 1);
            classes_.resize(line.size() + 1);
            u16_.resize(line.size() + 1);
            bytes_.resize(line.size() + 1);
        }
        std::size_t n = 0;
        std::uint32_t u16 = 0;
        std::size_t i = 0;
        while (i < line.size()) {
            unsigned char b = static_cast<unsigned char>(line[i]);
            bytes_[n] = i;
            u16_[n] = u16;
            if (b < 0x80) {
                chars_[n] = b;
                classes_[n] = kAsciiClasses[b];
                ++i;
                ++u16;
            } else {
                char32_t c = decode_utf8(line, i);
                chars_[n] = c;
                classes_[n] = classify_non_ascii(c);
                u16 += c > 0xFFFF ? 2 : 1;
            }
            ++n;
        }
        bytes_[n] = line.size();
        u16_[n] = u16;
        n_ = n;
    }

    char32_t ch(std::size_t k) const {
        return ascii_ ? static_cast<unsigned char>(line_[k]) : chars_[k];
    }
    CharClass cls(std::size_t k) const {
        return ascii_ ? kAsciiClasses[static_cast<unsigned char>(line_[k])] : classes_[k];
    }
    std::uint32_t u16_at(std::size_t k) const {
        return ascii_ ? static_cast<std::uint32_t>(k) : u16_[k];
    }
    std::size_t byte_at(std::size_t k) const { return ascii_ ? k : bytes_[k]; }

    void scan_line(std::string_view line) {
        std::size_t n = n_;
        if (line_index_ == 0 && starts_hashbang(line)) {
            emit(0, n, TokenKind::Comment);
            return;
        }
        if (!declaration_met_) {
            if (trim_white_space(line).empty()) {
                scan_normally(0);
                return;
            }
            declaration_met_ = true;
            if (scan_declaration()) return;
            scan_normally(0);
            return;
        }
        if (open_comment_ > 0) {
            std::size_t end = 0;
            if (find_comment_close(0, open_comment_, end)) {
                emit(0, end, TokenKind::Comment);
                open_comment_ = 0;
                scan_normally(end);
            } else {
                emit(0, n, TokenKind::Comment);
            }
            return;
        }
        scan_normally(0);
    }

    // The declaration sigil, the name and the version; false when the line has none.
    bool scan_declaration() {
        std::size_t n = n_;
        std::size_t i = 0;
        while (i < n && cls(i) == CharClass::Space) ++i;
        if (n - i < 4) return false;
        char32_t s = ch(i);
        if ((s != '@' && s != '\\') || ch(i + 1) != s || ch(i + 2) != s ||
            ch(i + 3) != '!')
            return false;
        emit(i, i + 4, TokenKind::Declaration);
        std::size_t j = i + 4;
        while (j < n && cls(j) != CharClass::Space && ch(j) != '@') ++j;
        emit(i + 4, j, TokenKind::Dialektos);
        if (j < n && ch(j) == '@') {
            std::size_t k = j;
            while (k < n && cls(k) != CharClass::Space) ++k;
            emit(j, k, TokenKind::Number);
        }
        return true;
    }

    // Finds, from `from`, a "/" followed by at least `run` sigils; `end` is just after the
    // first `run` of them.
    bool find_comment_close(std::size_t from, std::size_t run, std::size_t& end) const {
        std::size_t n = n_;
        std::size_t k = from;
        while (k < n) {
            if (ch(k) != '/') {
                ++k;
                continue;
            }
            std::size_t s = k + 1;
            while (s < n && s - (k + 1) < run && ch(s) == sigil_) ++s;
            if (s - (k + 1) == run) {
                end = s;
                return true;
            }
            k = s;
        }
        return false;
    }

    // Index of the first ")" at or after `from`, or the line's length. Queries only move
    // forward, so the answer is cached.
    std::size_t next_close_paren(std::size_t from) {
        if (close_paren_valid_ && close_paren_ >= from) return close_paren_;
        std::size_t n = n_;
        std::size_t k = from;
        while (k < n && ch(k) != ')') ++k;
        close_paren_ = k;
        close_paren_valid_ = true;
        return k;
    }

    // Symbolic characters from `from`, stopping also at "(".
    std::size_t plain_symbol_end(std::size_t from) const {
        std::size_t n = n_;
        std::size_t k = from;
        while (k < n && cls(k) == CharClass::Symbolic && ch(k) != '(') ++k;
        return k;
    }

    // The end of the longest sim symbol of the dialektos that begins at `from`, or `from`.
    std::size_t sim_symbol_end(std::size_t from) const {
        // No symbol is longer than the longest one, so the look-up never needs more text.
        std::size_t limit = std::min(n_, from + max_symbol_chars_);
        std::string_view candidate = line_.substr(byte_at(from), byte_at(limit) - byte_at(from));
        const SimDef* sim = find_sim_by_symbol(*dialektos_, candidate);
        if (!sim) return from;
        return std::min(n_, from + count_chars(sim->symbol));
    }

    void scan_normally(std::size_t p) {
        close_paren_valid_ = false;
        std::size_t n = n_;
        while (p < n) {
            char32_t c = ch(p);
            if (c == sigil_) {
                std::size_t q = p;
                while (q < n && ch(q) == sigil_) ++q;
                std::size_t run = q - p;
                // Comments take two sigils or more: a single sigil before "/" opens a sim
                // (koine's emphasis is written that way), as the parser reads it.
                if (run >= 2 && q < n && ch(q) == '/') {
                    std::size_t end = 0;
                    if (find_comment_close(q + 1, run, end)) {
                        emit(p, end, TokenKind::Comment);
                        p = end;
                        continue;
                    }
                    emit(p, n, TokenKind::Comment);
                    // Only a block comment (three sigils or more) runs on over later lines;
                    // a line comment ends with its line.
                    if (run >= 3) open_comment_ = run;
                    return;
                }
                std::size_t end = q;
                TokenKind kind = TokenKind::Sigil;
                if (dialektos_) end = sim_symbol_end(q);
                if (end > q) {
                    kind = TokenKind::Sim;
                } else {
                    end = plain_symbol_end(q);
                    if (!dialektos_ && end > q) kind = TokenKind::Sim;
                }
                emit(p, end, kind);
                p = end;
                if (p < n && ch(p) == '(') {
                    std::size_t close = next_close_paren(p + 1);
                    if (close < n) {
                        bool digit = close > p + 1 && ch(p + 1) >= '0' && ch(p + 1) <= '9';
                        emit(p + 1, close, digit ? TokenKind::Number : TokenKind::Parameter);
                        p = close + 1;
                    }
                }
                continue;
            }
            if (c == escape_) {
                std::size_t end = std::min(p + 2, n);
                emit(p, end, TokenKind::Sigil);
                p = end;
                continue;
            }
            if (cls(p) != CharClass::Symbolic) {
                ++p;
                continue;
            }
            std::size_t e = p;
            while (e < n && cls(e) == CharClass::Symbolic) ++e;
            if (e < n && ch(e) == sigil_) {
                std::size_t s = e;
                while (s < n && ch(s) == sigil_) ++s;
                TokenKind kind = TokenKind::Sim;
                if (dialektos_) {
                    std::string_view run = line_.substr(byte_at(p), byte_at(e) - byte_at(p));
                    if (!closings_.contains(run)) kind = TokenKind::Sigil;
                }
                emit(p, s, kind);
                p = s;
            } else {
                p = e;
            }
        }
    }

    void emit(std::size_t from, std::size_t to, TokenKind kind) {
        std::uint32_t start = u16_at(from);
        std::uint32_t end = u16_at(to);
        if (end <= start) return;
        out_.push_back({line_index_, start, end - start, kind});
    }

    std::string_view text_;
    const Dialektos* dialektos_;
    std::vector<ScanToken>& out_;
    char32_t sigil_ = '@';
    char32_t escape_ = '\\';
    std::set<std::string, std::less<>> closings_;
    std::size_t max_symbol_chars_ = 0;

    std::uint32_t line_index_ = 0;
    bool declaration_met_ = false;
    std::size_t open_comment_ = 0;  // the run length of an open comment, 0 when closed

    std::string_view line_;
    bool ascii_ = true;  // the current line is all ASCII and uses no tables
    std::size_t n_ = 0;  // characters of the current line
    std::vector<char32_t> chars_;
    std::vector<CharClass> classes_;
    std::vector<std::uint32_t> u16_;      // n_ + 1 entries used
    std::vector<std::size_t> bytes_;      // n_ + 1 entries used
    std::size_t close_paren_ = 0;
    bool close_paren_valid_ = false;
};

}  // namespace

std::vector<ScanToken> scan_lines(std::string_view text, const Dialektos* dialektos) {
    std::vector<ScanToken> tokens;
    std::string repaired;
    if (!is_valid_utf8(text)) {
        repaired = utf8_lossy(text);
        text = repaired;
    }
    Scanner(text, dialektos, tokens).run();
    return tokens;
}

bool has_comment(std::string_view text) {
    for (const ScanToken& token : scan_lines(text))
        if (token.kind == TokenKind::Comment) return true;
    return false;
}

}  // namespace ovren
