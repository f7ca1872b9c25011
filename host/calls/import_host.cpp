/*
 * Keeps the one ImportHost the import functions use, and a process-wide depth counter; import_host
 * stops the process with a message when no host is set.
 */
#include "host/calls/import_host.h"

#include "host/isolation/cpu_state.h"

#include <cstdio>
#include <cstdlib>

namespace standin {
namespace {

ImportHost* active = nullptr;

}  // namespace

int& host_entry_depth() {
    // A function-local static, so the counter exists from its first use on and every caller shares
    // the same one.
    static int depth = 0;
    return depth;
}

void set_import_host(ImportHost* host) {
    active = host;
}

ImportHost& import_host() {
    if (active == nullptr) {
        std::fprintf(stderr, "host stand-in: a module called an import while no host is active\n");
        std::abort();
    }
    return *active;
}

}  // namespace standin
