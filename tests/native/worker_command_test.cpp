// How the server runs its worker: an i386 program under the emulator, the gaugeview script as it is.
#include "worker_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(WorkerCommand, AnI386ProgramRunsUnderTheEmulatorAnyOtherAsItIs) {
    const fs::path work = fs::temp_directory_path() / ("workbench-command-" + std::to_string(::getpid()));
    fs::create_directories(work);
    // The first bytes of an ELF file: 32-bit class, little-endian, machine 3 (i386) or 62 (x86-64).
    std::string elf(20, '\0');
    elf.replace(0, 6,
                "\x7f"
                "ELF\x01\x01");
    elf[18] = 3;
    std::ofstream(work / "gaugeview32", std::ios::binary) << elf;
    elf[4] = 2, elf[18] = 62;
    std::ofstream(work / "gaugeview64", std::ios::binary) << elf;
    std::ofstream(work / "gaugeview") << "#!/bin/sh\n";

    ::setenv("GAUGEVIEW_EMULATOR", "qemu-i386 -L /", 1);
    EXPECT_EQ(workbench::worker_command((work / "gaugeview32").string()),
              (std::vector<std::string>{"qemu-i386", "-L", "/", (work / "gaugeview32").string()}));
    ::setenv("GAUGEVIEW_EMULATOR", "", 1);  // an i386 machine
    EXPECT_EQ(workbench::worker_command((work / "gaugeview32").string()),
              std::vector<std::string>{(work / "gaugeview32").string()});
    ::setenv("GAUGEVIEW_EMULATOR", "qemu-i386 -L /", 1);
    for (const char* other : {"gaugeview64", "gaugeview", "missing"})
        EXPECT_EQ(workbench::worker_command((work / other).string()),
                  std::vector<std::string>{(work / other).string()})
            << other;
    ::unsetenv("GAUGEVIEW_EMULATOR");
    fs::remove_all(work);
}

}  // namespace
