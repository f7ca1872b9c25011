/*
 * Builds the command line that starts the worker. beside_this_program finds a sibling program
 * through /proc/self/exe, and worker_command puts emulator words in front of a program only when
 * its first bytes mark it as an i386 ELF program. Those words come from GAUGEVIEW_EMULATOR when it
 * is set, and otherwise from the machine name that uname reports.
 */
#include "worker_command.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace workbench {
namespace {

// Whether the file is an ELF program for i386: 32-bit class, machine 3.
bool i386_program(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[20] = {};
    // A file that cannot be opened, or is shorter than the 20 header bytes, reads short and counts
    // as not i386, so it runs as it is.
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    return header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F' && header[4] == 1 &&
           header[18] == 3 && header[19] == 0;
}

// What runs an i386 program here: nothing on an i386 machine, qemu-i386 elsewhere, or GAUGEVIEW_EMULATOR.
std::vector<std::string> emulator() {
    std::string text;
    if (const char* chosen = std::getenv("GAUGEVIEW_EMULATOR")) {
        text = chosen;
    } else {
        utsname machine{};
        ::uname(&machine);
        const std::string name = machine.machine;
        if (name != "i386" && name != "i486" && name != "i586" && name != "i686") text = "qemu-i386 -L /";
    }
    std::vector<std::string> words;
    std::istringstream parts(text);
    // The text is split on whitespace, so the variable can carry arguments: "qemu-i386 -L /" gives
    // three words before the program.
    for (std::string word; parts >> word;) words.push_back(word);
    return words;
}

}  // namespace

std::string beside_this_program(const std::string& name) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the caller gets an empty path.
    if (error) return {};
    return (self.parent_path() / name).string();
}

std::vector<std::string> worker_command(const std::string& program) {
    std::vector<std::string> command = i386_program(program) ? emulator() : std::vector<std::string>{};
    command.push_back(program);
    return command;
}

}  // namespace workbench
