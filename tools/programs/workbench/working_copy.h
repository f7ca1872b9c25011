// The workbench's working copy of the panel configuration: the document the page edits, the bytes it was
// loaded from, the steps to undo and redo, and the rules of saving. Save writes the file the server was
// started with and nothing else, and only while that file still holds the bytes that were loaded: a file
// changed on disk meanwhile is never overwritten. The write is atomic (a temporary file beside it, then a
// rename over it), and the file it replaces is kept beside it as NAME.bak.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/panel_document.h"

namespace workbench {

class WorkingCopy {
  public:
    // Reads the file; a file that cannot be read is an empty document, as is one that is not there.
    explicit WorkingCopy(std::filesystem::path path);

    const panel_file::PanelDocument& document() const { return document_; }
    // The document as it was loaded: what the disk held then.
    const panel_file::PanelDocument& loaded() const { return loaded_; }
    const std::filesystem::path& path() const { return path_; }
    // Whether the working copy differs from what was loaded.
    bool edited() const { return document_.bytes() != loaded_.bytes(); }
    std::size_t undo_steps() const { return undo_.size(); }
    std::size_t redo_steps() const { return redo_.size(); }
    int saves() const { return saves_; }

    // Makes an edit on the document; one that throws leaves the document and the steps as they were. Each
    // edit is one step to undo, and the steps to redo are dropped.
    void edit(const std::function<void(panel_file::PanelDocument&)>& change);
    // Each false when there is no step to take.
    bool undo();
    bool redo();

    // The bytes on disk now, or nothing when the file cannot be read.
    std::optional<std::string> on_disk() const;
    // Whether the file on disk holds other bytes than were loaded (a file gone counts as changed).
    bool disk_changed() const;
    // Drops the working copy and its steps and takes `bytes` as loaded.
    void load(const std::string& bytes);

    // Writes the working copy to the file; empty when written, else why not. `disk_changed` is set when
    // the refusal is for a file changed on disk, which is then untouched.
    std::string save(bool& disk_changed);

  private:
    std::filesystem::path path_;
    panel_file::PanelDocument loaded_;
    panel_file::PanelDocument document_;
    std::vector<std::string> undo_, redo_;  // the document's bytes before each step
    int saves_ = 0;
};

// Writes `bytes` to `path` atomically: to a temporary file in the same folder, flushed to the disk, then
// renamed over it, with the permissions of the file it replaces. Empty when written, else why not.
std::string write_atomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace workbench
