// Build-time tool: writes a C++ source that embeds the built-in texts.
// Usage: embed OUTPUT ROOT FILE...   (FILE paths relative to ROOT)
// Text files get CRLF line ends, whatever their line ends in the source tree.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

static std::string to_crlf(const std::string& in) {
    std::string out;
    out.reserve(in.size() + in.size() / 16);
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '\r') continue;
        if (c == '\n') out += "\r\n";
        else out += c;
    }
    return out;
}

static void write_literal(std::ostream& out, const std::string& bytes) {
    out << "    \"";
    std::size_t col = 0;
    for (unsigned char c : bytes) {
        if (col >= 120) {
            out << "\"\n    \"";
            col = 0;
        }
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out << static_cast<char>(c);
            col += 1;
        } else {
            static const char* digits = "01234567";
            out << '\\' << digits[(c >> 6) & 7] << digits[(c >> 3) & 7] << digits[c & 7];
            col += 4;
        }
    }
    out << "\"";
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: embed OUTPUT ROOT FILE...\n";
        return 2;
    }
    std::string root = argv[2];
    std::vector<std::string> files(argv + 3, argv + argc);
    std::sort(files.begin(), files.end());
    std::ostringstream out;
    out << "// Generated at build time from lib/builtin; do not edit.\n"
           "#include \"builtin/builtin.hpp\"\n\nnamespace ovren {\nnamespace {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(root + "/" + files[i], std::ios::binary);
        if (!in) {
            std::cerr << "embed: cannot read " << files[i] << "\n";
            return 1;
        }
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        content = to_crlf(content);
        out << "constexpr char kFile" << i << "[] =\n";
        write_literal(out, content);
        out << ";\n";
    }
    out << "constexpr EmbeddedFile kFiles[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    {\"" << files[i] << "\", {kFile" << i << ", sizeof(kFile" << i << ") - 1}},\n";
    if (files.empty()) out << "    {\"\", {}},\n";
    out << "};\n}  // namespace\n\nstd::span<const EmbeddedFile> embedded_files() {\n"
        << "    return std::span<const EmbeddedFile>(kFiles, " << files.size() << ");\n}\n\n"
        << "}  // namespace ovren\n";
    std::string text = out.str();
    std::ifstream old(argv[1], std::ios::binary);
    std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (previous == text) return 0;
    std::ofstream dest(argv[1], std::ios::binary);
    dest << text;
    return dest ? 0 : 1;
}
