// The digest of a tree's settled form: the tree is settled (in place where the caller gives
// it up) and hashed in one framed walk. Two trees have the same digest exactly when their
// settled forms are equal (up to SHA-256). The walk merges runs of texts and passes over
// empty ones by itself, so hashing a settled tree needs no second copy of its texts.
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <new>

#include "ident/ident.hpp"
#include "unicode/unicode.hpp"
#include "writer.hpp"

namespace ovren {
namespace {

// Markers; every field is framed so that no two different trees give the same byte stream.
enum Mark : unsigned char {
    kEnd = 0xF0,      // end of a list
    kText = 0xF1,     // a run of texts
    kAbsent = 0xF2,   // an absent optional value
    kPresent = 0xF3,  // a present optional value follows
    kStrophe = 0xF4,
    kLine = 0xF5,
};

struct MdDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

class Hasher {
public:
    Hasher() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
        buffer_.reserve(kFlushAt + 64);
    }

    void byte(unsigned char b) {
        buffer_.push_back(static_cast<char>(b));
        if (buffer_.size() >= kFlushAt) flush();
    }
    void number(std::uint64_t n) {
        for (int k = 0; k < 8; ++k) byte(static_cast<unsigned char>(n >> (8 * k)));
    }
    // Bytes of a string, a NUL written as NUL 1 so that NUL 0 can end the string.
    void piece(std::string_view s) {
        while (!s.empty()) {
            std::size_t nul = s.find('\0');
            std::string_view part = s.substr(0, nul);
            if (part.size() >= kFlushAt) {
                flush();
                update(part);
            } else {
                buffer_.append(part);
                if (buffer_.size() >= kFlushAt) flush();
            }
            if (nul == std::string_view::npos) break;
            byte(0);
            byte(1);
            s.remove_prefix(nul + 1);
        }
    }
    void end_string() {
        byte(0);
        byte(0);
    }
    void string(std::string_view s) {
        piece(s);
        end_string();
    }
    void optional_string(const std::optional<std::string>& s) {
        if (!s) return byte(kAbsent);
        byte(kPresent);
        string(*s);
    }

    std::string finish() {
        flush();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1) throw std::bad_alloc();
        return std::string(reinterpret_cast<const char*>(digest), length);
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 16;
    void update(std::string_view s) {
        if (!s.empty() && EVP_DigestUpdate(ctx_.get(), s.data(), s.size()) != 1) throw std::bad_alloc();
    }
    void flush() {
        update(buffer_);
        buffer_.clear();
    }
    std::unique_ptr<EVP_MD_CTX, MdDeleter> ctx_;
    std::string buffer_;
};

// The mirrored flag as settling leaves it.
bool settled_mirrored(const std::string& symbol, bool mirrored) {
    return mirrored || closing_symbol(symbol, false) == closing_symbol(symbol, true);
}

// The text after its leading white space.
std::string_view without_leading_space(std::string_view text) {
    std::size_t i = 0, start = 0;
    while (i < text.size() && is_white_space(decode_utf8(text, i))) start = i;
    return text.substr(start);
}

class Walk {
public:
    explicit Walk(Hasher& h) : h_(h) {}

    void document(const Document& d) {
        h_.string(d.dialektos);
        h_.optional_string(d.version);
        blocks(d.blocks);
    }

private:
    void episim(const EpisimSuffix& e) {
        h_.optional_string(e.onym);
        for (const auto& g : e.genoses) {
            h_.byte(kPresent);
            h_.string(g);
        }
        h_.byte(kEnd);
    }
    void taxis(const Taxis& t) {
        h_.byte(static_cast<unsigned char>(t.kind));
        h_.number(t.kind == Taxis::Kind::Number ? t.number : 0);
    }

    // A list of inlines as settling leaves it; `strip` drops the leading white space of a
    // paragraph's first text run.
    void inline_list(const Inlines& list, bool strip = false) {
        bool in_run = false;
        for (const Inline& node : list) {
            if (const auto* t = node.as<inlines::Text>()) {
                std::string_view text = t->text;
                if (strip) text = without_leading_space(text);
                if (text.empty()) continue;
                strip = false;
                if (!in_run) h_.byte(kText);
                in_run = true;
                h_.piece(text);
                continue;
            }
            strip = false;
            if (in_run) h_.end_string();
            in_run = false;
            inline_node(node);
        }
        if (in_run) h_.end_string();
        h_.byte(kEnd);
    }

    void inline_node(const Inline& node) {
        h_.byte(static_cast<unsigned char>(node.kind()));
        switch (node.kind()) {
        case InlineKind::Text: break;  // handled by the list
        case InlineKind::EndoSimmere: {
            const auto& e = *node.as<inlines::EndoSimmere>();
            h_.string(e.symbol);
            h_.byte(settled_mirrored(e.symbol, e.mirrored));
            inline_list(e.content);
            episim(e.episim);
            break;
        }
        case InlineKind::Enlexis: {
            const auto& e = *node.as<inlines::Enlexis>();
            h_.string(e.text);
            episim(e.episim);
            break;
        }
        case InlineKind::Diaphane: {
            const auto& d = *node.as<inlines::Diaphane>();
            inline_list(d.content);
            episim(d.episim);
            break;
        }
        case InlineKind::Monosim: {
            const auto& m = *node.as<inlines::Monosim>();
            h_.string(m.symbol);
            h_.string(m.param);
            episim(m.episim);
            break;
        }
        case InlineKind::OnymAnchor: h_.string(node.as<inlines::OnymAnchor>()->onym); break;
        case InlineKind::Milestone: {
            const auto& m = *node.as<inlines::Milestone>();
            h_.string(m.scheme);
            h_.string(m.value);
            episim(m.episim);
            break;
        }
        case InlineKind::Deixis: {
            const auto& d = *node.as<inlines::Deixis>();
            h_.string(d.symbol);
            h_.string(d.onym);
            episim(d.episim);
            break;
        }
        case InlineKind::EndoAxioma: {
            const auto& a = *node.as<inlines::EndoAxioma>();
            h_.string(a.onym);
            inline_list(a.content);
            break;
        }
        case InlineKind::AxiomaRef: {
            const auto& a = *node.as<inlines::AxiomaRef>();
            h_.string(a.name);
            h_.byte(a.enlexis);
            break;
        }
        }
    }

    // A paragraph of nothing but texts that are all white space settles to nothing.
    static bool settles_away(const blocks::Paragraph& p) {
        for (const Inline& node : p.inlines) {
            const auto* t = node.as<inlines::Text>();
            if (!t || !without_leading_space(t->text).empty()) return false;
        }
        return true;
    }

    void blocks(const Blocks& list) {
        for (const Block& block : list) {
            if (const auto* p = block.as<blocks::Paragraph>(); p && settles_away(*p)) continue;
            block_node(block);
        }
        h_.byte(kEnd);
    }

    void block_node(const Block& block) {
        h_.byte(static_cast<unsigned char>(block.kind()));
        switch (block.kind()) {
        case BlockKind::Paragraph: inline_list(block.as<blocks::Paragraph>()->inlines, true); break;
        case BlockKind::ParaSimmere: {
            const auto& s = *block.as<blocks::ParaSimmere>();
            h_.string(s.symbol);
            h_.byte(settled_mirrored(s.symbol, s.mirrored));
            taxis(s.taxis);
            inline_list(s.lemma);
            blocks(s.grammata);
            inline_list(s.hypograph);
            episim(s.episim);
            break;
        }
        case BlockKind::Stichoi: {
            const auto& v = *block.as<blocks::Stichoi>();
            h_.optional_string(v.symbol);
            h_.byte(v.symbol ? settled_mirrored(*v.symbol, v.mirrored) : true);
            taxis(v.taxis);
            inline_list(v.lemma);
            for (const Strophe& strophe : v.strophes) {
                h_.byte(kStrophe);
                for (const StichosLine& line : strophe) {
                    h_.byte(kLine);
                    inline_list(line);
                }
                h_.byte(kEnd);
            }
            h_.byte(kEnd);
            inline_list(v.hypograph);
            episim(v.episim);
            break;
        }
        case BlockKind::Paradiaphane: {
            const auto& d = *block.as<blocks::Paradiaphane>();
            blocks(d.blocks);
            episim(d.episim);
            break;
        }
        case BlockKind::Enlexis: {
            const auto& e = *block.as<blocks::Enlexis>();
            h_.piece(e.text);
            if (e.text.empty() || e.text.back() != '\n') h_.piece("\n");
            h_.end_string();
            episim(e.episim);
            break;
        }
        case BlockKind::Englossis: {
            const auto& g = *block.as<blocks::Englossis>();
            h_.string(g.dialektos);
            blocks(g.blocks);
            episim(g.episim);
            break;
        }
        case BlockKind::Enmedia: h_.string(block.as<blocks::Enmedia>()->target); break;
        case BlockKind::EnmediaPinned: h_.string(block.as<blocks::EnmediaPinned>()->digest); break;
        case BlockKind::Anaphor: h_.string(block.as<blocks::Anaphor>()->target); break;
        case BlockKind::AnaphorEnlexis: h_.string(block.as<blocks::AnaphorEnlexis>()->target); break;
        case BlockKind::ParaAxioma: {
            const auto& a = *block.as<blocks::ParaAxioma>();
            h_.string(a.onym);
            blocks(a.blocks);
            break;
        }
        case BlockKind::AxiomaRef: {
            const auto& a = *block.as<blocks::AxiomaRef>();
            h_.string(a.name);
            h_.byte(a.enlexis);
            break;
        }
        }
    }

    Hasher& h_;
};

}  // namespace

std::string settle_and_digest(Document& document) {
    settle_tree(document);
    Hasher hasher;
    Walk(hasher).document(document);
    return hasher.finish();
}

std::string settled_tree_digest(const Document& document) {
    Document copy = document;
    return settle_and_digest(copy);
}

}  // namespace ovren
