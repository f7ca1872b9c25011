// gaugeview built for WebAssembly and run under node: the same commands as the i386 program (a gauge's
// listing, pictures, scenarios, the worker), carried out by the modules linked into it, whose bitmaps it
// reads from the artwork build's folder. A module argument (MODULE.gau) names a linked module by its file
// name; the file itself is not read.
#include <iostream>
#include <string>
#include <vector>

#include "gaugeview.h"
#include "host/loader/linked_module.h"
#include "worker.h"

const char* standin::linked_bitmaps_folder() {
    return GAUGE_ARTWORK_DIR;
}

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "worker")
        return gaugeview::run_worker(args, std::cin, std::cout, std::cerr);
    return gaugeview::run_gaugeview(args, std::cout, std::cerr);
}
