/*
 * Holds the panel being edited as two documents: loaded_ is what the file held at load or at the
 * last save, and document_ is the edited state. The undo and redo stacks hold whole document
 * bytes. save() first checks that the disk still matches loaded_, then writes loaded_'s bytes to a
 * .bak beside the file, then writes the new bytes. Both writes go through write_atomically, which
 * writes a hidden temporary, syncs it and renames it over the target in one step.
 */
#include "working_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace workbench {
namespace {

namespace fs = std::filesystem;

// The most a configuration file is read at: far beyond any panel.
constexpr std::uintmax_t MAX_CONFIG_BYTES = 16u << 20;

std::optional<std::string> read_bytes(const fs::path& path) {
    std::error_code error;
    // A file that is missing, not regular, or over 16 MiB gives nullopt, as does a size that
    // cannot be read, which the trailing error check catches.
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > MAX_CONFIG_BYTES || error)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

}  // namespace

std::string write_atomically(const fs::path& path, const std::string& bytes) {
    std::string name = path.filename().string();
    // For example, panel.cfg is first written as .panel.cfg.saving in the same folder, so the
    // rename stays within one file system.
    name.insert(0, 1, '.');
    name.append(".saving");
    const fs::path temporary = path.parent_path() / name;
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return temporary.string() + ": cannot be written (" + std::strerror(errno) + ")";
    std::string problem;
    // A short write continues from where it stopped and EINTR retries; any other error ends the
    // loop.
    for (std::size_t written = 0; written < bytes.size() && problem.empty();) {
        const ssize_t wrote = ::write(file, bytes.data() + written, bytes.size() - written);
        if (wrote < 0 && errno != EINTR) problem = std::strerror(errno);
        if (wrote > 0) written += static_cast<std::size_t>(wrote);
    }
    // The data is synced before the rename, so the name never points at a file whose bytes have
    // not reached the disk.
    if (problem.empty() && ::fsync(file) != 0) problem = std::strerror(errno);
    ::close(file);
    std::error_code error;
    // An existing file's permissions carry over to the replacement; a new file keeps 0644 as the
    // umask leaves it.
    if (problem.empty() && fs::exists(path, error))
        fs::permissions(temporary, fs::status(path, error).permissions(), fs::perm_options::replace, error);
    if (problem.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) problem = std::strerror(errno);
    if (!problem.empty()) {
        fs::remove(temporary, error);
        return path.string() + ": cannot be written (" + problem + ")";
    }
    return {};
}

WorkingCopy::WorkingCopy(fs::path path) : path_(std::move(path)) {
    // A missing or unreadable file loads as an empty document.
    load(read_bytes(path_).value_or(""));
}

void WorkingCopy::load(const std::string& bytes) {
    loaded_ = panel_file::PanelDocument(bytes);
    document_ = loaded_;
    undo_.clear();
    redo_.clear();
}

// The change works on a copy, so a change that throws leaves document_ and both stacks untouched.
void WorkingCopy::edit(const std::function<void(panel_file::PanelDocument&)>& change) {
    panel_file::PanelDocument changed = document_;
    change(changed);
    // Each step keeps the whole document's bytes, and a new edit drops every redo step.
    undo_.push_back(document_.bytes());
    redo_.clear();
    document_ = std::move(changed);
}

bool WorkingCopy::undo() {
    if (undo_.empty()) return false;
    redo_.push_back(document_.bytes());
    document_ = panel_file::PanelDocument(undo_.back());
    undo_.pop_back();
    return true;
}

bool WorkingCopy::redo() {
    if (redo_.empty()) return false;
    undo_.push_back(document_.bytes());
    document_ = panel_file::PanelDocument(redo_.back());
    redo_.pop_back();
    return true;
}

std::optional<std::string> WorkingCopy::on_disk() const {
    return read_bytes(path_);
}

bool WorkingCopy::disk_changed() const {
    const auto disk = on_disk();
    // An unreadable file counts as changed, so save() will not write over it.
    return !disk || *disk != loaded_.bytes();
}

std::string WorkingCopy::save(bool& disk_changed) {
    disk_changed = this->disk_changed();
    if (disk_changed)
        return path_.filename().string() +
               " changed on disk since the workbench loaded it; Save did not write it";
    // The backup holds loaded_, the bytes the file had before this save.
    const fs::path backup = path_.parent_path() / (path_.filename().string() + ".bak");
    if (std::string problem = write_atomically(backup, loaded_.bytes()); !problem.empty()) return problem;
    const std::string bytes = document_.bytes();
    if (std::string problem = write_atomically(path_, bytes); !problem.empty()) return problem;
    // What is on disk now is what is loaded; the steps stay, so that a save can be undone and saved again.
    loaded_ = panel_file::PanelDocument(bytes);
    // Only saves that succeed are counted; a failure returns earlier.
    ++saves_;
    return {};
}

}  // namespace workbench
