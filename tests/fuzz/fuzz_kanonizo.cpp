// Fuzzes canonicalization end to end: the input is a deltos in a scratch directory beside a
// small dialektos, a document to transclude, a verbatim file and an image; every URL is
// refused. A kanon that comes out must read back and write the same text again, and its
// litos identifier must be the same whether its text is written along the walk or after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.hpp"
#include "kanonizo/kanonizo.hpp"
#include "litosis/litosis.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

namespace {

using ovren::fuzz::write_file;

class RefusingFetcher final : public ovren::RemoteFetcher {
public:
    ovren::Result<ovren::FetchedResource> fetch(const std::string& url) override {
        return ovren::Error(ovren::ErrorKind::MissingResource, url + ": refused");
    }
};

const char kDialektos[] =
    "@@@!ovren\n\n"
    "@==% kinds\nnoun: n nomen\nverb: v\n%==@\n\n"
    "@==% heads\nPreface: praefatio foreword\n%==@\n\n"
    "@=== section\n@#[(taxis)] [lemma]\ngrammata\n#@ [hypograph]\n===@\n\n"
    "@=== entry\n@![(taxis)] lemma\nautonym\ngrammata\n!@\n===@\n\n"
    "@=== word\n@* grammata *@\n@% kinds\n===@\n\n"
    "@=== head\n@$[(taxis)] [lemma=heads]\ngrammata\n$@\n@% kinds\n===@\n\n"
    "@=== verse\n@~[(taxis)] [lemma]\nstichos\n~@\n===@\n\n"
    "@=== link\n@>(target)\n===@\n\n"
    "@=== table\n@+ [lemma]\nrows\n+@\n===@\n\n"
    "@=== row\n@+-\ncells\n-+@\n@^(+)\n===@\n\n"
    "@=== header-row\n@+=\nheader\ncells\n=+@\n@^(+)\n===@\n\n"
    "@=== cell\n@+:\ngrammata\n:+@\n@^(+-)\n===@\n\n"
    "@=== hspan\n@+>(columns)\n@^(+:)\n===@\n\n"
    "@=== vspan\n@+_(rows)\n@^(+:)\n===@\n";

const std::string& scratch() {
    static const std::string* dir = [] {
        const std::string* d = &ovren::fuzz::scratch_directory("kanonizo");
        write_file(*d + "/probe.dia", kDialektos);
        write_file(*d + "/part.ovd", "@@@!probe\n\n@# Part\nA @*part*@(p).n with @(q) anchors.\n#@(s)\n");
        write_file(*d + "/note.txt", "verbatim\n  text");
        write_file(*d + "/pic.png", std::string("\x89PNG\r\n\x1A\n", 8) + "pixels");
        return d;
    }();
    return *dir;
}

// White space beyond tab, line feed, carriage return and space.
bool has_exotic_white_space(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = ovren::decode_utf8(text, i);
        if (c != U' ' && c != U'\t' && c != U'\n' && c != U'\r' && ovren::is_white_space(c)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = scratch();
    const std::string input = dir + "/main.ovd";
    write_file(input, std::string(reinterpret_cast<const char*>(data), size));

    RefusingFetcher fetcher;
    ovren::FetchSettings settings;
    settings.retries = 0;
    settings.retry_pause = ovren::FetchDuration{0, 0};
    ovren::Result<ovren::Kanon> kanon = ovren::kanonize_file(input, fetcher, settings);
    if (!kanon) return 0;

    if (kanon->text != ovren::write_brachygraphic(kanon->document)) __builtin_trap();
    ovren::Result<ovren::Document> back = ovren::parse_document(kanon->text, dir + "/back.ovk");
    if (!back) __builtin_trap();
    // Adjacent texts in verse lines read back merged, so the text is what must agree. White
    // space the normaliser keeps (a form feed, a no-break space) is still dropped by the reader
    // at the start or end of a line, so such a kanon settles after one more reading.
    const std::string again = ovren::write_brachygraphic(*back);
    if (again != kanon->text) {
        if (!has_exotic_white_space(kanon->text)) __builtin_trap();
        ovren::Result<ovren::Document> settled = ovren::parse_document(again, dir + "/back.ovk");
        if (!settled || ovren::write_brachygraphic(*settled) != again) __builtin_trap();
    }

    const ovren::MediaResolver media = [](const std::string& path) -> ovren::Result<std::string> {
        if (path.ends_with(".png")) return std::string("pixels");
        return ovren::Error(ovren::ErrorKind::MissingResource, path);
    };
    const ovren::DialektosResolver resolve = [&dir](const std::string& name) -> std::optional<ovren::Dialektos> {
        ovren::Result<ovren::Dialektos> d = ovren::resolve_dialektos_near(dir, name);
        if (!d) return std::nullopt;
        return std::move(d).value();
    };
    ovren::Result<ovren::LitosOutput> whole = ovren::litos_id(kanon->document, media, resolve);
    ovren::Document copy = kanon->document;
    ovren::Result<std::string> along = ovren::litos_id_streamed(copy, media, resolve);
    if (whole.ok() != along.ok()) __builtin_trap();
    if (whole.ok() ? whole->id != *along : whole.error().display() != along.error().display()) __builtin_trap();
    return 0;
}
