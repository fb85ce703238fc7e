// The one error type of ovren: every fallible operation returns a value or an Error.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace ovren {

// Where in a source text a failure was found. Lines and columns count from 1;
// columns count Unicode scalar values of the text as parsed.
struct SourceLocation {
    std::string path;
    std::uint64_t line = 1;
    std::uint64_t column = 1;

    friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

enum class ErrorKind : std::uint8_t {
    InvalidUtf8,
    MissingDeclaration,
    UnresolvedDialektos,
    InvalidDeclaration,
    MixedSigils,
    SigilRunTooLong,
    UndefinedSim,
    UnmatchedSim,
    UnmatchedEpisim,
    MimickedParaSimmere,
    WhitespaceInParameter,
    InvalidOnym,
    InvalidGenos,
    AxiomaBeforeDefinition,
    UndeclaredDeixis,
    DeixisTargetMismatch,
    EnlexisTargetsAnchor,
    EnlexisParaInEndo,
    AnaphorInEndo,
    MissingResource,
    TransclusionCycle,
    SimMisuse,
    InconsistentTaxis,
    ConflictingSymbol,
    InvalidDialektos,
    InvalidExomorphosis,
    InvalidMorphism,
    UnresolvedMorphism,
    UnmappedSims,
    MorphismNotTotal,
    AmbiguousRoute,
    UnresolvedExomorphosis,
    NoMatchingRule,
    AmbiguousRules,
    Message,
    Io,
};

inline constexpr int kErrorKindCount = 36;

// The payload of an error: up to two texts and two counts, as the kind needs them.
// For Io, `text` is the failure's own description and `io_category` its system category.
class Error {
public:
    explicit Error(ErrorKind kind, std::string text = {}, std::string text2 = {})
        : kind_(kind), text_(std::move(text)), text2_(std::move(text2)) {}

    Error(ErrorKind kind, SourceLocation location, std::string text = {}, std::string text2 = {})
        : kind_(kind), location_(std::move(location)), text_(std::move(text)),
          text2_(std::move(text2)) {}

    static Error counts(ErrorKind kind, std::uint64_t a, std::uint64_t b = 0) {
        Error e(kind);
        e.count1_ = a;
        e.count2_ = b;
        return e;
    }
    static Error counts_at(ErrorKind kind, SourceLocation location, std::uint64_t a,
                           std::uint64_t b = 0) {
        Error e = counts(kind, a, b);
        e.location_ = std::move(location);
        return e;
    }
    static Error message(std::string text) { return Error(ErrorKind::Message, std::move(text)); }
    static Error io(std::error_code category, std::string text) {
        Error e(ErrorKind::Io, std::move(text));
        e.io_category_ = category;
        return e;
    }

    ErrorKind kind() const { return kind_; }
    const std::optional<SourceLocation>& location() const { return location_; }
    const std::vector<std::string>& chain() const { return chain_; }
    const std::string& text() const { return text_; }
    const std::string& text2() const { return text2_; }
    std::uint64_t count1() const { return count1_; }
    std::uint64_t count2() const { return count2_; }
    std::error_code io_category() const { return io_category_; }

    void set_location(SourceLocation location) { location_ = std::move(location); }
    void clear_location() { location_.reset(); }
    // Appends a document's path as an error leaves it through a transclusion.
    void push_chain(std::string path) { chain_.push_back(std::move(path)); }

    // The kind's message with its payload filled in (no location, no chain).
    std::string kind_message() const;
    // The whole display: location prefix, kind message, include chain.
    std::string display() const;

private:
    ErrorKind kind_;
    std::optional<SourceLocation> location_;
    std::vector<std::string> chain_;
    std::string text_;
    std::string text2_;
    std::uint64_t count1_ = 0;
    std::uint64_t count2_ = 0;
    std::error_code io_category_;
};

// A path as shown to users: its bytes as UTF-8, invalid sequences shown as U+FFFD.
std::string display_path(std::string_view path);
std::string fmt_source_location(const SourceLocation& location);
void fmt_error(std::ostream& out, const Error& error);

// A value or an Error.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    Error& error() & { return std::get<1>(v_); }
    const Error& error() const& { return std::get<1>(v_); }
    Error&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

// Success or an Error.
template <>
class [[nodiscard]] Result<void> {
public:
    // Written out rather than defaulted: `return {};` would otherwise zero the whole unused
    // Error before marking it absent, on every successful return.
    Result() {}
    Result(Error error) : e_(std::move(error)) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    Error& error() & { return *e_; }
    const Error& error() const& { return *e_; }
    Error&& error() && { return std::move(*e_); }

private:
    std::optional<Error> e_;
};

using Status = Result<void>;

}  // namespace ovren

// Propagates an error: `OVREN_TRY(auto x, f());` or `OVREN_TRY_STATUS(g());`.
#define OVREN_CONCAT_INNER(a, b) a##b
#define OVREN_CONCAT(a, b) OVREN_CONCAT_INNER(a, b)
#define OVREN_TRY_IMPL(tmp, decl, expr)        \
    auto tmp = (expr);                         \
    if (!tmp.ok()) return std::move(tmp).error(); \
    decl = std::move(tmp).value()
#define OVREN_TRY(decl, expr) OVREN_TRY_IMPL(OVREN_CONCAT(ovren_try_, __LINE__), decl, expr)
#define OVREN_TRY_STATUS(expr)                                  \
    do {                                                        \
        auto ovren_status_ = (expr);                            \
        if (!ovren_status_.ok()) return std::move(ovren_status_).error(); \
    } while (0)
