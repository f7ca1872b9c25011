// The rules of saving the working copy: only the file it was loaded from is written, atomically, the file it
// replaces kept as NAME.bak; a file changed on disk since it was loaded is never written over; undo and redo
// step through the edits and a save of an undone edit writes the file back as it was.
#include "working_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using workbench::WorkingCopy;

const std::string PANEL =
    "\xEF\xBB\xBF// main\r\n[Window00]\r\ngauge00=airspeed!K80 ASI, 10, 20\r\nident=MAIN\r\n";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class WorkingCopyOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folder);
        write(config, PANEL);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Everything in the folder, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const fs::path folder = fs::temp_directory_path() / ("working-copy-" + std::to_string(::getpid()));
    const fs::path config = folder / "panel.cfg";
};

void move_first_gauge(WorkingCopy& copy, int x) {
    copy.edit([x](panel_file::PanelDocument& d) { d.place_gauge(3, {x, 20, {}, {}}); });
}

TEST_F(WorkingCopyOnDisk, SaveWritesTheEditedLineAloneAndKeepsTheFileItReplaced) {
    WorkingCopy copy(config);
    EXPECT_FALSE(copy.edited());
    move_first_gauge(copy, 15);
    EXPECT_TRUE(copy.edited());
    bool disk_changed = true;
    EXPECT_EQ(copy.save(disk_changed), "");
    EXPECT_FALSE(disk_changed);
    const std::string saved =
        "\xEF\xBB\xBF// main\r\n[Window00]\r\ngauge00=airspeed!K80 ASI, 15, 20\r\nident=MAIN\r\n";
    EXPECT_EQ(read(config), saved);
    EXPECT_EQ(read(folder / "panel.cfg.bak"), PANEL);
    // Nothing else is left in the folder: the temporary file became the configuration.
    EXPECT_EQ(files(), (std::vector<std::string>{"panel.cfg", "panel.cfg.bak"}));
    EXPECT_FALSE(copy.edited());
    EXPECT_EQ(copy.saves(), 1);

    // Undone and saved, the file is as it was; the .bak is the file the save replaced.
    ASSERT_TRUE(copy.undo());
    EXPECT_TRUE(copy.edited());
    EXPECT_EQ(copy.save(disk_changed), "");
    EXPECT_EQ(read(config), PANEL);
    EXPECT_EQ(read(folder / "panel.cfg.bak"), saved);
    ASSERT_TRUE(copy.redo());
    EXPECT_EQ(copy.document().bytes(), saved);
    EXPECT_FALSE(copy.redo());
}

TEST_F(WorkingCopyOnDisk, AFileChangedOnDiskIsNeverWrittenOver) {
    WorkingCopy copy(config);
    move_first_gauge(copy, 15);
    const std::string theirs = PANEL + "gauge01=airtemp, 0, 0\r\n";
    struct Change {
        const char* what;
        std::function<void()> make;
        std::optional<std::string> leaves;  // the file afterwards; nothing: no file
    };
    const Change changes[] = {
        {"another editor's save", [&] { write(config, theirs); }, theirs},
        {"the same size, other bytes", [&] { write(config, std::string(PANEL).replace(40, 2, "99")); },
         std::string(PANEL).replace(40, 2, "99")},
        {"a file gone", [&] { fs::remove(config); }, std::nullopt},
    };
    for (const Change& change : changes) {
        change.make();
        EXPECT_TRUE(copy.disk_changed()) << change.what;
        bool disk_changed = false;
        EXPECT_EQ(copy.save(disk_changed),
                  "panel.cfg changed on disk since the workbench loaded it; Save did not write it")
            << change.what;
        EXPECT_TRUE(disk_changed) << change.what;
        EXPECT_EQ(fs::exists(config), change.leaves.has_value()) << change.what;
        if (change.leaves) {
            EXPECT_EQ(read(config), *change.leaves) << change.what;
        }
        EXPECT_FALSE(fs::exists(folder / "panel.cfg.bak")) << change.what;
        EXPECT_TRUE(copy.edited()) << change.what;  // the edits are kept
    }
    // Loaded from disk, the copy is the file as it is now, without steps to undo.
    write(config, theirs);
    copy.load(*copy.on_disk());
    EXPECT_EQ(copy.document().bytes(), theirs);
    EXPECT_FALSE(copy.edited());
    EXPECT_EQ(copy.undo_steps(), 0u);
    EXPECT_FALSE(copy.disk_changed());
}

TEST_F(WorkingCopyOnDisk, AnEditThatFailsIsNoStep) {
    WorkingCopy copy(config);
    EXPECT_THROW(copy.edit([](panel_file::PanelDocument& d) { d.remove_gauge(1); }), std::invalid_argument);
    EXPECT_EQ(copy.undo_steps(), 0u);
    EXPECT_EQ(copy.document().bytes(), PANEL);
    EXPECT_FALSE(copy.undo());
}

TEST_F(WorkingCopyOnDisk, AnAtomicWriteKeepsThePermissionsAndLeavesNothingBehindWhenItFails) {
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(workbench::write_atomically(config, "new"), "");
    EXPECT_EQ(read(config), "new");
    EXPECT_EQ(fs::status(config).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A folder where the file should be cannot be replaced by a file: the folder stays, and no temporary
    // file.
    fs::create_directories(folder / "sub.cfg");
    EXPECT_NE(workbench::write_atomically(folder / "sub.cfg", "x"), "");
    EXPECT_TRUE(fs::is_directory(folder / "sub.cfg"));
    EXPECT_EQ(files(), (std::vector<std::string>{"panel.cfg", "sub.cfg"}));
}

}  // namespace
