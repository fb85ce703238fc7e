// Helpers shared by the inline and block renderers (private to the exo module).
#pragma once

#include <string>
#include <vector>

#include "exo/exo.hpp"

namespace ovren::exo_detail {

// Render nesting beyond this fails instead of exhausting the stack.
inline constexpr std::uint32_t kMaxRenderDepth = 512;

// Counts one level of render nesting for as long as it lives.
class DepthGuard {
public:
    explicit DepthGuard(ExoRenderContext& context) : context_(context) { ++context_.depth; }
    ~DepthGuard() { --context_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool too_deep() const { return context_.depth > kMaxRenderDepth; }

private:
    ExoRenderContext& context_;
};

// Raises the raw depth for as long as it lives, when asked to.
class RawGuard {
public:
    RawGuard(ExoRenderContext& context, bool raise) : context_(context), raised_(raise) {
        if (raised_) ++context_.raw_depth;
    }
    ~RawGuard() {
        if (raised_) --context_.raw_depth;
    }
    RawGuard(const RawGuard&) = delete;
    RawGuard& operator=(const RawGuard&) = delete;

private:
    ExoRenderContext& context_;
    bool raised_;
};

// Whether the template reads the slot at all, raw or escaped, gate or not.
bool template_reads_slot(const ExoTemplate& pieces, SlotKind::Tag tag);

inline Error too_deep_error() {
    return Error::message("nesting exceeds " + std::to_string(kMaxRenderDepth) + " levels");
}

inline Error unexpanded_error() {
    return Error::message("exomorphosis input must be a kanon (unexpanded form found)");
}

inline std::string join_genoses(const std::vector<std::string>& genoses) {
    std::string out;
    for (const std::string& g : genoses) {
        if (!out.empty()) out += ' ';
        out += g;
    }
    return out;
}

inline std::string_view onym_or_empty(const EpisimSuffix& episim) {
    return episim.onym ? std::string_view(*episim.onym) : std::string_view();
}

}  // namespace ovren::exo_detail
