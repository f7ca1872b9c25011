// artwork: draws a module's bitmaps and writes them as the module's resources.
// `artwork --help` tells how to run it.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "artwork/bmp_writer.h"
#include "artwork/module_artwork.h"
#include "artwork/preview.h"
#include "tools/common/cli.h"

namespace {

using namespace artwork;

// Compares each module's name exactly and returns the first match, or nullptr when no module has
// that name.
const ModuleArtwork* find_module(std::string_view name) {
    for (const ModuleArtwork* module : all_modules())
        if (module->name == name) return module;
    return nullptr;
}

// The lines windres reads into the .gau; the resource names are the file names.
std::string resource_script(const std::vector<Picture>& pictures) {
    // Builds one line per picture: a picture with id 1001 gives `1001 BITMAP "1001.bmp"`, matching
    // the file name main writes for it.
    std::string script;
    for (const Picture& picture : pictures) {
        const std::string id = std::to_string(picture.id);
        script += id + " BITMAP \"" + id + ".bmp\"\n";
    }
    return script;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> names;
    // The known names are gathered first so the module argument's help text and its one_of check
    // list the same modules.
    for (const ModuleArtwork* module : all_modules()) names.emplace_back(module->name);
    cli::CommandLine command(
        "artwork",
        "Draws a module's bitmaps and writes them as the module's resources: NNNN.bmp for "
        "each bitmap and bitmaps.rc, the resource script that names them.");
    std::string name, folder_name, preview;
    auto& app = command.app();
    std::string listed;
    // Joins the names with ", ": names a and b give "a, b".
    for (const std::string& known : names) listed += (listed.empty() ? "" : ", ") + known;
    app.add_option("module", name, "the module whose bitmaps to draw: " + listed)
        ->type_name("MODULE")
        ->required()
        ->check(cli::one_of(names));
    app.add_option("folder", folder_name, "where to write them")
        ->type_name("FOLDER")
        ->required()
        ->check(cli::not_empty("a folder"));
    // The option pointer is kept so count() can show whether --preview was given at all.
    const CLI::Option* previews =
        app.add_option("--preview", preview,
                       "also write PNG views of the bitmaps and the dial to this folder")
            ->type_name("FOLDER")
            ->check(cli::not_empty("a folder"));
    // A status comes back when parsing means the program should stop, as for --help or bad
    // arguments; main returns it as its exit code.
    if (const auto status = command.parse_or_exit({argv + 1, argv + argc}, std::cout, std::cerr))
        return *status;
    // The one_of check on the module argument has already made sure that name matches a listed
    // module.
    const ModuleArtwork* module = find_module(name);
    try {
        const std::filesystem::path folder = folder_name;
        std::filesystem::create_directories(folder);
        auto pictures = module->draw();
        // Sorted by id, so the bitmap files and the script's lines follow ascending ids.
        std::sort(pictures.begin(), pictures.end(),
                  [](const Picture& a, const Picture& b) { return a.id < b.id; });
        for (const Picture& picture : pictures)
            standin::write_bmp_file(picture.image, (folder / (std::to_string(picture.id) + ".bmp")).string());
        const std::string script = resource_script(pictures);
        // Written last: the build takes this file as the sign that the module's bitmaps are complete.
        const std::string script_path = (folder / "bitmaps.rc").string();
        std::ofstream script_file(script_path, std::ios::binary | std::ios::trunc);
        script_file << script;
        // Closing before the check means a failed final flush also fails the stream and lands in
        // the catch.
        script_file.close();
        if (!script_file) throw std::runtime_error("cannot write " + script_path);
        // Previews are written only after bitmaps.rc, so a preview failure still exits 1 but
        // leaves the module's resources complete.
        if (previews->count() > 0) {
            std::filesystem::create_directories(preview);
            write_previews(*module, pictures, preview);
        }
    } catch (const std::exception& error) {
        // Any failure above, filesystem errors included, prints as "artwork MODULE: message" and
        // exits 1.
        std::fprintf(stderr, "artwork %s: %s\n", name.c_str(), error.what());
        return 1;
    }
    return 0;
}
