// gaugeview run in-process with the arguments a user would type: its exit status and what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tools/programs/gaugeview/gaugeview.h"

namespace support {

struct GaugeviewResult {
    int status;
    std::string out, err;
};

inline GaugeviewResult run_gaugeview(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = gaugeview::run_gaugeview(args, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace support
