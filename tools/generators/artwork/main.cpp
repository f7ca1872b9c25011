// artwork: draws a module's bitmaps and writes them as the module's resources.
//
//   artwork <module> <folder>                     writes <id>.bmp for each bitmap and bitmaps.rc
//   artwork <module> <folder> --preview <folder>  also writes PNG views of the bitmaps and the dial
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "artwork/bmp_writer.h"
#include "artwork/module_artwork.h"
#include "artwork/preview.h"

namespace {

using namespace artwork;

const ModuleArtwork* find_module(std::string_view name) {
    for (const ModuleArtwork* module : all_modules())
        if (module->name == name) return module;
    return nullptr;
}

// The lines windres reads into the .gau; the resource names are the file names.
std::string resource_script(const std::vector<Picture>& pictures) {
    std::string script;
    for (const Picture& picture : pictures) {
        const std::string id = std::to_string(picture.id);
        script += id + " BITMAP \"" + id + ".bmp\"\n";
    }
    return script;
}

int usage() {
    std::fputs("usage: artwork <module> <folder> [--preview <folder>]\nmodules:", stderr);
    for (const ModuleArtwork* module : all_modules())
        std::fprintf(stderr, " %.*s", int(module->name.size()), module->name.data());
    std::fputs("\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::string_view(argv[3]) == "--preview")) return usage();
    const ModuleArtwork* module = find_module(argv[1]);
    if (!module) return usage();
    try {
        const std::filesystem::path folder = argv[2];
        std::filesystem::create_directories(folder);
        auto pictures = module->draw();
        std::sort(pictures.begin(), pictures.end(),
                  [](const Picture& a, const Picture& b) { return a.id < b.id; });
        for (const Picture& picture : pictures)
            standin::write_bmp_file(picture.image, (folder / (std::to_string(picture.id) + ".bmp")).string());
        const std::string script = resource_script(pictures);
        // Written last: the build takes this file as the sign that the module's bitmaps are complete.
        const std::string script_path = (folder / "bitmaps.rc").string();
        std::ofstream script_file(script_path, std::ios::binary | std::ios::trunc);
        script_file << script;
        script_file.close();
        if (!script_file) throw std::runtime_error("cannot write " + script_path);
        if (argc == 5) {
            std::filesystem::create_directories(argv[4]);
            write_previews(*module, pictures, argv[4]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "artwork %s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
