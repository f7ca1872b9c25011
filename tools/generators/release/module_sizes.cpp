// module_sizes: what each shipped file weighs, as a Markdown table: the whole file, the bitmaps in it, and
// everything else (code, records, headers, imports, version), beside the goal for everything else: under
// 8 KiB for a module of one gauge, under 16 KiB for a module of several. Our FSSound.dll has no gauges and
// no goal.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "host/loader/module.h"
#include "host/loader/multimedia.h"
#include "host/loader/pe_image.h"
#include "tools/common/cli.h"

namespace {

std::string kib(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    return text;
}

void report(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const std::uint64_t file = std::filesystem::file_size(path);
    std::uint64_t bitmaps = 0;
    std::string goal = "none";
    if (name.ends_with(".gau")) {
        standin::Host host;
        auto image = standin::open_pe_image(path);
        bitmaps = image->bitmap_resource_bytes();
        const standin::Module module(host, std::move(image));
        const std::uint64_t limit = module.gauge_headers().size() > 1 ? 16 * 1024 : 8 * 1024;
        goal =
            "under " + std::to_string(limit / 1024) + " KiB: " + (file - bitmaps < limit ? "met" : "MISSED");
    } else {
        bitmaps = standin::open_sound_library(path)->bitmap_resource_bytes();
    }
    std::printf("| `%s` | %llu | %llu | %llu (%s) | %s |\n", name.c_str(),
                static_cast<unsigned long long>(file), static_cast<unsigned long long>(bitmaps),
                static_cast<unsigned long long>(file - bitmaps), kib(file - bitmaps).c_str(), goal.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine command(
        "module_sizes",
        "What each shipped file weighs, as a Markdown table: the whole file, its bitmaps and "
        "everything else, beside the goal for everything else.");
    std::vector<std::string> files;
    command.app()
        .add_option("files", files, "the shipped modules and our FSSound.dll")
        ->type_name("FILE.gau|FILE.dll")
        ->required()
        ->check(cli::existing_file("file"));
    if (const auto status = command.parse_or_exit({argv + 1, argv + argc}, std::cout, std::cerr))
        return *status;
    std::puts("| File | Bytes | Bitmaps | Everything else | Goal for everything else |");
    std::puts("|---|--:|--:|--:|---|");
    try {
        for (const std::string& file : files) report(file);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "module_sizes: %s\n", error.what());
        return 1;
    }
    return 0;
}
