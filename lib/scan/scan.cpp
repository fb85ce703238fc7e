// The line scanner. Each line is decoded once into characters, their classes and their
// UTF-16 positions, so every token boundary is a table look-up. Only the sigil, whether the
// declaration line has been met and an open comment's run length carry from line to line.
#include "scan.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "ident/ident.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

enum class CharClass : std::uint8_t { Alnum, Space, At, Backslash, Symbolic };

CharClass classify(char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return CharClass::Alnum;
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return CharClass::Space;
        if (c == '@') return CharClass::At;
        if (c == '\\') return CharClass::Backslash;
        return CharClass::Symbolic;
    }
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
    void load_line(std::string_view line) {
        chars_.clear();
        classes_.clear();
        u16_.clear();
        bytes_.clear();
        std::uint32_t u16 = 0;
        std::size_t i = 0;
        while (i < line.size()) {
            bytes_.push_back(i);
            u16_.push_back(u16);
            char32_t c = decode_utf8(line, i);
            chars_.push_back(c);
            classes_.push_back(classify(c));
            u16 += c > 0xFFFF ? 2 : 1;
        }
        bytes_.push_back(line.size());
        u16_.push_back(u16);
        line_ = line;
    }

    void scan_line(std::string_view line) {
        std::size_t n = chars_.size();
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
        std::size_t n = chars_.size();
        std::size_t i = 0;
        while (i < n && classes_[i] == CharClass::Space) ++i;
        if (n - i < 4) return false;
        char32_t s = chars_[i];
        if ((s != '@' && s != '\\') || chars_[i + 1] != s || chars_[i + 2] != s ||
            chars_[i + 3] != '!')
            return false;
        emit(i, i + 4, TokenKind::Declaration);
        std::size_t j = i + 4;
        while (j < n && classes_[j] != CharClass::Space && chars_[j] != '@') ++j;
        emit(i + 4, j, TokenKind::Dialektos);
        if (j < n && chars_[j] == '@') {
            std::size_t k = j;
            while (k < n && classes_[k] != CharClass::Space) ++k;
            emit(j, k, TokenKind::Number);
        }
        return true;
    }

    // Finds, from `from`, a "/" followed by at least `run` sigils; `end` is just after the
    // first `run` of them.
    bool find_comment_close(std::size_t from, std::size_t run, std::size_t& end) const {
        std::size_t n = chars_.size();
        std::size_t k = from;
        while (k < n) {
            if (chars_[k] != '/') {
                ++k;
                continue;
            }
            std::size_t s = k + 1;
            while (s < n && s - (k + 1) < run && chars_[s] == sigil_) ++s;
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
        std::size_t n = chars_.size();
        std::size_t k = from;
        while (k < n && chars_[k] != ')') ++k;
        close_paren_ = k;
        close_paren_valid_ = true;
        return k;
    }

    // Symbolic characters from `from`, stopping also at "(".
    std::size_t plain_symbol_end(std::size_t from) const {
        std::size_t n = chars_.size();
        std::size_t k = from;
        while (k < n && classes_[k] == CharClass::Symbolic && chars_[k] != '(') ++k;
        return k;
    }

    // The end of the longest sim symbol of the dialektos that begins at `from`, or `from`.
    std::size_t sim_symbol_end(std::size_t from) const {
        // No symbol is longer than the longest one, so the look-up never needs more text.
        std::size_t limit = std::min(chars_.size(), from + max_symbol_chars_);
        std::string_view candidate = line_.substr(bytes_[from], bytes_[limit] - bytes_[from]);
        const SimDef* sim = find_sim_by_symbol(*dialektos_, candidate);
        if (!sim) return from;
        return std::min(chars_.size(), from + count_chars(sim->symbol));
    }

    void scan_normally(std::size_t p) {
        close_paren_valid_ = false;
        std::size_t n = chars_.size();
        while (p < n) {
            char32_t c = chars_[p];
            if (c == sigil_) {
                std::size_t q = p;
                while (q < n && chars_[q] == sigil_) ++q;
                std::size_t run = q - p;
                if (q < n && chars_[q] == '/') {
                    std::size_t end = 0;
                    if (find_comment_close(q + 1, run, end)) {
                        emit(p, end, TokenKind::Comment);
                        p = end;
                        continue;
                    }
                    emit(p, n, TokenKind::Comment);
                    if (run >= 2) open_comment_ = run;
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
                if (p < n && chars_[p] == '(') {
                    std::size_t close = next_close_paren(p + 1);
                    if (close < n) {
                        bool digit = close > p + 1 && chars_[p + 1] >= '0' && chars_[p + 1] <= '9';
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
            if (classes_[p] != CharClass::Symbolic) {
                ++p;
                continue;
            }
            std::size_t e = p;
            while (e < n && classes_[e] == CharClass::Symbolic) ++e;
            if (e < n && chars_[e] == sigil_) {
                std::size_t s = e;
                while (s < n && chars_[s] == sigil_) ++s;
                TokenKind kind = TokenKind::Sim;
                if (dialektos_) {
                    std::string_view run = line_.substr(bytes_[p], bytes_[e] - bytes_[p]);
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
        std::uint32_t start = u16_[from];
        std::uint32_t end = u16_[to];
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
    std::vector<char32_t> chars_;
    std::vector<CharClass> classes_;
    std::vector<std::uint32_t> u16_;      // one entry more than chars_
    std::vector<std::size_t> bytes_;      // one entry more than chars_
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

}  // namespace ovren
