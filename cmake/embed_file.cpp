// Build-time helper: writes a C++ source that holds a file's bytes as string literals.
// String literals compile far faster than huge brace initialisers.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: embed_file INPUT SYMBOL OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "embed_file: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string sym = argv[2];
    std::string tmp = std::string(argv[3]) + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) return 1;
    std::fprintf(out, "// Generated from %s; do not edit.\n", argv[1]);
    std::fprintf(out, "extern const unsigned char %s[];\nextern const unsigned long %s_size;\n", sym.c_str(), sym.c_str());
    std::fprintf(out, "const unsigned long %s_size = %zuul;\n", sym.c_str(), data.size());
    std::fprintf(out, "alignas(16) const unsigned char %s[] =\n\"", sym.c_str());
    size_t col = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        std::fprintf(out, "\\%03o", data[i]);
        if (++col == 4000 && i + 1 < data.size()) {  // keep each literal piece small for every compiler
            std::fputs("\"\n\"", out);
            col = 0;
        }
    }
    std::fputs("\";\n", out);
    std::fclose(out);
    return std::rename(tmp.c_str(), argv[3]) == 0 ? 0 : 1;
}
