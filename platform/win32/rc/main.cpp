// The resource compiler: vx_rc <list> <output source> <dependency file>. Turns a module's
// resource list (ResourceList.h) into the source that embeds and registers its resources, and
// writes the files it read as a make-style dependency file for the build.
#include "platform/win32/rc/ResourceSource.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace {

std::string DepfilePath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '\\' || c == '#')
            out.push_back('\\');
        if (c == '$')
            out.push_back('$');
        out.push_back(c);
    }
    return out;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vx_rc <list> <output source> <dependency file>\n");
        return 2;
    }
    std::string listPath = argv[1];
    std::ifstream in(listPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read the resource list\n", listPath.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        auto entries = plat::rc::ParseResourceList(text.str(), listPath);
        std::string source = plat::rc::GenerateResourceSource(entries, listPath);
        std::set<std::string> files;
        for (const auto& e : entries)
            if (!e.file.empty())
                files.insert(e.file);
        std::string depends = DepfilePath(argv[2]) + ": " + DepfilePath(listPath);
        for (const std::string& file : files)
            depends += " \\\n  " + DepfilePath(file);
        if (!WriteFile(argv[2], source) || !WriteFile(argv[3], depends + "\n")) {
            std::fprintf(stderr, "vx_rc: cannot write %s or %s\n", argv[2], argv[3]);
            return 1;
        }
    } catch (const plat::rc::ListError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
