// Our own FSSound.dll, loaded by the host stand-in's PE loader with its imports bound to the stand-in's
// Windows services: what it asks Windows for when a gauge loads, plays and releases a sound, and, once the
// DME panel is in the build, a DME head clicking through it in both of the module's binaries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "declared_modules.h"
#include "host/calls/host.h"
#include "host/loader/module.h"
#include "host/loader/multimedia.h"
#include "support.h"

namespace {

using namespace standin;
namespace fs = std::filesystem;

const std::string our_library = std::string(GAUGE_GAU_DIR) + "/FSSound.dll";
constexpr const char* click_path = "Sound\\K80tinytog.wav";

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::uint8_t> click_bytes() {
    return file_bytes(fs::path(GAUGE_SOUND_DIR) / "K80tinytog.wav");
}

// A simulator's folder as the release leaves it, the click in Sound/, and beside it two files that are
// no sounds; removed with the test.
struct SimulatorFolder {
    fs::path path = fs::temp_directory_path() / ("k80-simulator-" + std::to_string(::getpid()));
    SimulatorFolder() {
        fs::create_directories(path / "Sound");
        fs::copy_file(fs::path(GAUGE_SOUND_DIR) / "K80tinytog.wav", path / "Sound" / "K80tinytog.wav",
                      fs::copy_options::overwrite_existing);
        std::ofstream(path / "Sound" / "notes.wav")
            << "RIFF is not enough: this is a text file, not a WAVE\n";
        std::ofstream(path / "Sound" / "empty.wav");
    }
    ~SimulatorFolder() { fs::remove_all(path); }
};

class OurLibrary : public ::testing::Test {
  protected:
    SimulatorFolder folder;
    Multimedia windows{folder.path.string()};
    std::unique_ptr<PeImage> library = open_sound_library(our_library);
    SoundLibrary::Functions sound = sound_functions(*library);

    void SetUp() override { ASSERT_EQ(library->call_entry_point(DLL_PROCESS_ATTACH), 1); }
    void TearDown() override { EXPECT_EQ(windows.problems(), std::vector<std::string>{}); }
};

TEST_F(OurLibrary, LoadReadsTheWholeFileOncePlayHandsItToPlaySoundReleaseStopsAndFreesIt) {
    std::int32_t handle = 0;
    ASSERT_EQ(sound.load(&handle, click_path), 1);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(windows.operations(), (std::vector<std::string>{"CreateFileA", "GetFileSize", "GlobalAlloc",
                                                              "ReadFile", "CloseHandle"}));
    EXPECT_EQ(windows.calls_of("CreateFileA").at(0).path, click_path);
    EXPECT_EQ(windows.calls_of("ReadFile").at(0).size, click_bytes().size());
    EXPECT_EQ(windows.files_open(), 0u);
    const std::uint32_t block = windows.calls_of("GlobalAlloc").at(0).address;

    windows.clear_calls();
    for (int click = 0; click < 2; ++click) EXPECT_NE(sound.play(handle, 0), 0) << "click " << click;
    const auto played = windows.calls_of("PlaySoundA");
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(windows.operations().size(), 2u) << "a play reads nothing again";
    for (const MultimediaCall& call : played) {
        EXPECT_EQ(call.data, click_bytes());
        EXPECT_EQ(call.address, block);
        EXPECT_EQ(call.flags, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
    }

    windows.clear_calls();
    const std::int32_t kept = handle;
    sound.release(&handle);
    EXPECT_EQ(handle, kept) << "the handle is the caller's";
    EXPECT_EQ(windows.operations(), (std::vector<std::string>{"PlaySoundA", "GlobalFree"}));
    EXPECT_EQ(windows.calls().at(0).address, 0u) << "stops the sound before its memory goes";
    EXPECT_EQ(windows.calls().at(1).address, block);
    EXPECT_EQ(windows.blocks_in_use(), 0u);
    EXPECT_FALSE(windows.playing());
}

// Whatever goes wrong, a load answers something other than 1, leaves the handle alone and keeps nothing.
TEST_F(OurLibrary, LoadFailsWithoutKeepingAnythingForFilesItCannotPlay) {
    struct Case {
        const char* path;
        const char* what;
    };
    const Case cases[] = {
        {"Sound\\missing.wav", "a file that is not there"},
        {"Sound\\notes.wav", "a text file"},
        {"Sound\\empty.wav", "an empty file"},
        {"..\\Sound\\K80tinytog.wav", "a file outside the simulator's folder"},
    };
    for (const Case& each : cases) {
        std::int32_t handle = 0x1234;
        EXPECT_NE(sound.load(&handle, each.path), 1) << each.what;
        EXPECT_EQ(handle, 0x1234) << each.what;
        EXPECT_EQ(windows.blocks_in_use(), 0u) << each.what;
        EXPECT_EQ(windows.files_open(), 0u) << each.what;
        // A gauge releases even after a failed load; that and a play of the handle reach nothing.
        windows.clear_calls();
        EXPECT_EQ(sound.play(handle, 0), 0) << each.what;
        sound.release(&handle);
        EXPECT_EQ(windows.calls().size(), 0u) << each.what;
    }
    std::int32_t handle = 0;
    EXPECT_EQ(sound.load(nullptr, click_path), 0);
    EXPECT_EQ(sound.load(&handle, nullptr), 0);
    EXPECT_EQ(windows.calls().size(), 0u);
}

// A handle stays good only while its sound is loaded: a released one, a made-up one, and 0 play nothing.
TEST_F(OurLibrary, HandlesThatNameNoLoadedSoundPlayNothing) {
    std::int32_t first = 0, second = 0;
    ASSERT_EQ(sound.load(&first, click_path), 1);
    sound.release(&first);
    ASSERT_EQ(sound.load(&second, click_path), 1);
    windows.clear_calls();
    for (std::int32_t handle : {first, 0, second + 1, -1, second ^ 0x100})
        EXPECT_EQ(sound.play(handle, 0), 0) << "handle " << handle;
    EXPECT_EQ(windows.calls().size(), 0u);
    EXPECT_NE(sound.play(second, 0), 0);
    sound.release(&second);
}

// A gauge whose play failed loads again into the same handle without releasing: the old copy goes.
TEST_F(OurLibrary, ReloadIntoALiveHandleFreesTheOldCopy) {
    std::int32_t handle = 0;
    ASSERT_EQ(sound.load(&handle, click_path), 1);
    windows.set_sound_card(false);
    EXPECT_EQ(sound.play(handle, 0), 0) << "no sound card, no play";
    windows.set_sound_card(true);
    ASSERT_EQ(sound.load(&handle, click_path), 1);
    EXPECT_EQ(windows.blocks_in_use(), 1u);
    EXPECT_NE(sound.play(handle, 0), 0);
    sound.release(&handle);
    EXPECT_EQ(windows.blocks_in_use(), 0u);
}

// Releasing a sound that is not the one playing leaves the playing one alone.
TEST_F(OurLibrary, ReleaseStopsOnlyItsOwnSound) {
    std::int32_t first = 0, second = 0;
    ASSERT_EQ(sound.load(&first, click_path), 1);
    ASSERT_EQ(sound.load(&second, click_path), 1);
    ASSERT_NE(sound.play(second, 0), 0);
    windows.clear_calls();
    sound.release(&first);
    EXPECT_EQ(windows.operations(), std::vector<std::string>{"GlobalFree"});
    EXPECT_TRUE(windows.playing());
    sound.release(&second);
    EXPECT_FALSE(windows.playing());
}

// Thirty-two sounds at once, then loads fail until one is released.
TEST_F(OurLibrary, HoldsThirtyTwoSoundsAtOnce) {
    std::vector<std::int32_t> handles(33);
    for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(sound.load(&handles[i], click_path), 1) << i;
    EXPECT_EQ(sound.load(&handles[32], click_path), 0);
    sound.release(&handles[5]);
    EXPECT_EQ(sound.load(&handles[32], click_path), 1);
    for (std::size_t i = 0; i < 33; ++i)
        if (i != 5) sound.release(&handles[i]);
    EXPECT_EQ(windows.blocks_in_use(), 0u);
}

// A DME head of the shipped module, its FSSound.dll imports bound to our library, clicked as a pilot would:
// the sound file reaches Windows when the gauge is installed, is played on the click and let go at kill.
class DmeWithOurLibrary : public ::testing::TestWithParam<support::Binary> {};

bool declared(const std::string& module) {
    return std::ranges::any_of(gauges::declared_modules(),
                               [&](const gauges::DeclaredModule& each) { return each.name == module; });
}

TEST_P(DmeWithOurLibrary, AClickPlaysTheSoundFileLoadedAtInstallAndReleasedAtKill) {
    if (!declared("dmepanel")) GTEST_SKIP() << "dmepanel is not in the build";
    SimulatorFolder folder;
    Multimedia windows(folder.path.string());
    auto library = open_sound_library(our_library);
    ASSERT_EQ(library->call_entry_point(DLL_PROCESS_ATTACH), 1);
    Host host;
    std::unique_ptr<ModuleImage> image;
    if (GetParam() == support::Binary::gau) {
        image = open_gau_with_sound_library(support::module_gau("dmepanel"), *library);
    } else {
        image = support::open_module("dmepanel", GetParam());
        host.sound().forward_to(sound_functions(*library));
    }
    Module module(host, std::move(image));
    module.start();

    struct Case {
        const char* title;
        std::int32_t x, y;  // a pixel of the area that clicks
    };
    const Case cases[] = {{"dme1", 130, 160}, {"dme2", 130, 180}, {"dme1vol", 24, 15}, {"dme2vol", 24, 15}};
    for (const Case& each : cases) {
        windows.clear_calls();
        Gauge gauge = module.gauge(each.title);
        gauge.install();
        ASSERT_EQ(windows.calls_of("CreateFileA").size(), 1u) << each.title;
        EXPECT_EQ(windows.calls_of("CreateFileA").at(0).path, click_path) << each.title;
        const std::uint32_t block = windows.calls_of("GlobalAlloc").at(0).address;
        gauge.update();
        EXPECT_TRUE(windows.calls_of("PlaySoundA").empty()) << each.title;

        ASSERT_TRUE(gauge.click(each.x, each.y)) << each.title;
        const auto played = windows.calls_of("PlaySoundA");
        ASSERT_EQ(played.size(), 1u) << each.title;
        EXPECT_EQ(played[0].data, click_bytes()) << each.title;
        EXPECT_EQ(played[0].address, block) << each.title;
        EXPECT_EQ(played[0].result, 1) << each.title;

        windows.clear_calls();
        gauge.kill();
        EXPECT_EQ(windows.operations(), (std::vector<std::string>{"PlaySoundA", "GlobalFree"})) << each.title;
        EXPECT_EQ(windows.calls().at(0).address, 0u) << each.title << ": the sound stops first";
        EXPECT_EQ(windows.calls().at(1).address, block) << each.title;
        EXPECT_EQ(windows.blocks_in_use(), 0u) << each.title;
    }
    EXPECT_EQ(windows.problems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Binaries, DmeWithOurLibrary, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

}  // namespace
