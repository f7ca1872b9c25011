// The modules a measuring program (gauge_benchmark, gauge_memory) takes: paths to .gau or .so files, each
// .so with the folder of its NNNN.bmp files given by the `--bitmaps DIR` before it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/common/cli.h"

namespace gaugeview {

class MeasuredModules {
  public:
    // Declares --bitmaps and the modules on `command`; declare the program's own options first, so that a
    // malformed option is said before a missing file.
    explicit MeasuredModules(cli::CommandLine& command) : command_(command) {
        auto& app = command.app();
        folders_ = app.add_option("--bitmaps", "the folder of the NNNN.bmp files of the .so modules after it")
                       ->type_name("DIR")
                       ->take_all()
                       ->check(cli::existing_folder("folder of bitmaps"));
        files_ = app.add_option("modules", paths_, "the modules to measure, every gauge of each")
                     ->type_name("MODULE.gau|MODULE.so")
                     ->required()
                     ->check(cli::existing_file("module"));
    }

    // After parsing: each module's path and the bitmap folder that applies to it (empty for none).
    std::vector<std::pair<std::string, std::string>> modules() const {
        std::vector<std::pair<std::string, std::string>> modules;
        std::string bitmaps;
        for (const auto& [option, value] : command_.in_order()) {
            if (option == folders_) bitmaps = value;
            if (option == files_) modules.emplace_back(value, bitmaps);
        }
        return modules;
    }

  private:
    cli::CommandLine& command_;
    std::vector<std::string> paths_;
    const CLI::Option* folders_ = nullptr;
    const CLI::Option* files_ = nullptr;
};

}  // namespace gaugeview
