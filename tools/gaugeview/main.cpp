// The gaugeview command; see gaugeview.h.
#include <iostream>

#include "gaugeview.h"

int main(int argc, char** argv) {
    return gaugeview::run_gaugeview(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
