// Times `ovren-lsp` as an editor sees it: the program is started over pipes, and every time
// runs from the first byte of a request to the last byte of its answer.
//   lsp_latency_bench OVREN_LSP [LINES] [ROUNDS]
// On a generated koine document of LINES lines (10000 by default), ROUNDS times: a
// one-character edit until its diagnostics arrive, then `semanticTokens/full`, then
// `documentSymbol`. Then `documentSymbol` on one line of many milestones and one line of many
// onym anchors, at two sizes, to show how it grows. Prints the median and the worst of each.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "lsp_latency_bench: %s\n", what.c_str());
    std::exit(1);
}

class Server {
public:
    explicit Server(const char* program) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) die("pipe");
        pid_ = fork();
        if (pid_ < 0) die("fork");
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[1]);
            close(from_child[0]);
            execl(program, program, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        in_ = to_child[1];
        out_ = from_child[0];
    }
    ~Server() {
        close(in_);
        close(out_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    void send(const Json& message) {
        std::string body = message.dump();
        std::string bytes = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        std::string_view rest = bytes;
        while (!rest.empty()) {
            ssize_t n = write(in_, rest.data(), rest.size());
            if (n <= 0) die("the server stopped reading");
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The body of the next message, as received, and the time its last byte was read. The
    // time is taken before the body is copied out, so that the bench's own handling of a
    // long reply is not counted as the server's.
    std::pair<std::string, Clock::time_point> receive() {
        std::size_t header_end;
        while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos) fill();
        std::size_t at = buffer_.find("Content-Length: ");
        if (at == std::string::npos || at > header_end) die("no Content-Length");
        std::size_t length = std::stoul(buffer_.substr(at + 16, header_end - at - 16));
        std::size_t end = header_end + 4 + length;
        buffer_.reserve(end);  // no copying of what has come while the rest comes
        while (buffer_.size() < end) fill();
        Clock::time_point done = Clock::now();
        std::string body = buffer_.substr(header_end + 4, length);
        buffer_.erase(0, end);
        return {std::move(body), done};
    }

    // Waits for the message whose id or method matches; returns it with the time it was
    // complete.
    std::pair<Json, Clock::time_point> await(const std::string& marker) {
        while (true) {
            auto [body, done] = receive();
            if (body.find(marker) == std::string::npos) continue;
            return {Json::parse(body), done};
        }
    }

private:
    void fill() {
        char chunk[1 << 16];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) die("the server ended");
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }

    pid_t pid_;
    int in_, out_;
    std::string buffer_;
};

Json request(int id, const std::string& method, Json params) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}
Json notification(const std::string& method, Json params) {
    return Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Sections with onyms, paragraphs with emphasis, strong, milestones and deixes, lists with
// anchors and verse, until the document has `lines` lines.
std::string prose_document(std::size_t lines) {
    std::string out = "@@@!koine\n\n";
    std::size_t count = 2;
    for (int n = 1; count < lines; ++n) {
        std::string s = "@#(" + std::to_string(n) + ") Section " + std::to_string(n) +
                        " of the benchmark\n";
        for (int p = 0; p < 4; ++p)
            s += "Paragraph " + std::to_string(p) + " opens with @/emphasis/@ and @*strong words*@ "
                 "and a milestone @(\"v:" + std::to_string(n) + "." + std::to_string(p) +
                 "\") before a reference to @#(s" + std::to_string(std::max(1, n - 1)) +
                 ") in running text. It goes on for a while so that the line is typical.\n"
                 "A second line of the same paragraph follows here.\n\n";
        s += "@--\n";
        for (int i = 0; i < 3; ++i)
            s += "@-\nItem " + std::to_string(i) + " with @(i" + std::to_string(n) + "-" +
                 std::to_string(i) + ") an anchor.\n-@\n";
        s += "--@\n\n@@@= A verse\nthe first line @(\"v:" + std::to_string(n) +
             ".9\")\nthe second line\n\nthe third line\n=@@@\n#@(s" + std::to_string(n) + ")\n\n";
        count += static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
        out += s;
    }
    return out;
}

std::string one_line(std::size_t marks, bool milestones) {
    std::string out = "@@@!koine\n\n";
    for (std::size_t i = 0; i < marks; ++i) {
        if (i) out += ' ';
        out += milestones ? "@(\"v:" + std::to_string(i) + "\")" : "@(a" + std::to_string(i) + ")";
    }
    return out + "\n";
}

struct Stats {
    double median_ms, worst_ms;
};

Stats stats_of(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void print(const char* what, const Stats& s, const char* target) {
    std::printf("%-44s median %8.2f ms  worst %8.2f ms  %s\n", what, s.median_ms, s.worst_ms,
                target);
    std::fflush(stdout);
}

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

int next_id = 1;

void open_document(Server& server, const std::string& uri, const std::string& text) {
    server.send(notification("textDocument/didOpen",
                             {{"textDocument",
                               {{"uri", uri}, {"languageId", "ovren"}, {"version", 1}, {"text", text}}}}));
    server.await("publishDiagnostics");
}

double timed_request(Server& server, const std::string& method, const std::string& uri,
                     std::size_t* items = nullptr) {
    int id = next_id++;
    Clock::time_point start = Clock::now();
    server.send(request(id, method, {{"textDocument", {{"uri", uri}}}}));
    auto [reply, done] = server.await("\"id\":" + std::to_string(id) + ",");
    if (items) {
        const Json& result = reply["result"];
        *items = result.is_object() ? result["data"].size() : result.size();
    }
    return ms_between(start, done);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OVREN_LSP [LINES] [ROUNDS]\n", argv[0]);
        return 2;
    }
    std::size_t lines = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 30;
    signal(SIGPIPE, SIG_IGN);

    Server server(argv[1]);
    server.send(request(0, "initialize", {{"capabilities", Json::object()}}));
    server.await("\"id\":0");
    server.send(notification("initialized", Json::object()));

    const std::string uri = "file:///ovren-lsp-bench/doc.ovd";
    std::string text = prose_document(lines);
    std::printf("document: %zu lines, %zu bytes\n", lines, text.size());
    open_document(server, uri, text);

    // The edit types one letter into a paragraph line and takes it out again, in turn.
    const std::size_t spot = text.find("Paragraph 2");
    std::vector<double> edit, tokens, symbols, both;
    std::size_t token_count = 0, symbol_count = 0;
    for (int r = 0; r < rounds; ++r) {
        std::string changed = text;
        if (r % 2 == 0) changed.insert(spot, "x");
        Clock::time_point start = Clock::now();
        server.send(notification(
            "textDocument/didChange",
            {{"textDocument", {{"uri", uri}, {"version", r + 2}}}, {"contentChanges", {{{"text", changed}}}}}));
        Clock::time_point done = server.await("publishDiagnostics").second;
        edit.push_back(ms_between(start, done));
        tokens.push_back(timed_request(server, "textDocument/semanticTokens/full", uri, &token_count));
        both.push_back(edit.back() + tokens.back());
        symbols.push_back(timed_request(server, "textDocument/documentSymbol", uri, &symbol_count));
    }
    print("edit -> diagnostics", stats_of(edit), "");
    print("semanticTokens/full", stats_of(tokens), "");
    print("edit -> diagnostics + semanticTokens/full", stats_of(both), "(target <= 20 ms median)");
    print("documentSymbol", stats_of(symbols), "(target <= 20 ms)");
    std::printf("(%zu token integers, %zu top-level symbols)\n", token_count, symbol_count);

    // documentSymbol on one line of many marks, at two sizes: linear growth doubles the time.
    const std::pair<const char*, std::size_t> shapes[] = {{"milestones", 5000}, {"onym anchors", 20000}};
    for (const auto& [name, marks] : shapes) {
        double at[2];
        for (int k = 0; k < 2; ++k) {
            std::size_t n = marks << k;
            std::string doc_uri = "file:///ovren-lsp-bench/line-" + std::to_string(k) + "-" + name[0] + ".ovd";
            open_document(server, doc_uri, one_line(n, name[0] == 'm'));
            // As many rounds as for the long document: the first request on a line builds its
            // analysis and is the worst; the median is of the rest as much as of it.
            std::vector<double> ms;
            for (int r = 0; r < std::max(3, rounds); ++r)
                ms.push_back(timed_request(server, "textDocument/documentSymbol", doc_uri));
            Stats s = stats_of(ms);
            at[k] = s.median_ms;
            std::string label = "documentSymbol, " + std::to_string(n) + " " + name + " on a line";
            print(label.c_str(), s, k == 0 ? "(target <= 20 ms)" : "");
        }
        std::printf("  growth for twice the %s: x%.2f (linear: about 2)\n", name, at[1] / at[0]);
    }
    server.send(request(next_id, "shutdown", nullptr));
    server.await("\"id\":" + std::to_string(next_id));
    server.send(notification("exit", nullptr));
    return 0;
}
