// The click sounds the page may fetch: a gauge names its sound by a path of the simulator's
// (Sound\K80tinytog.wav); the server finds that file in the simulator's folder as Windows finds it, without
// regard to case and never outside the folder, and serves it under a URL of its own. Only the sounds a
// gauge played are served.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace workbench {

// The file a path of the simulator's names under `root`, or nothing when there is none or the path would
// leave the folder (an absolute path, "..", a drive letter).
std::optional<std::filesystem::path> simulator_file(const std::filesystem::path& root,
                                                    const std::string& path);

class SoundFiles {
  public:
    explicit SoundFiles(std::filesystem::path root) : root_(std::move(root)) {}

    // The URL of the sound a gauge played ("/Sound/K80tinytog.wav"), or empty when its file is not found;
    // the answer for a path is kept.
    std::string url(const std::string& path);
    // The file a URL stands for, when a gauge played that sound.
    std::optional<std::filesystem::path> file(const std::string& url) const;
    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
    std::map<std::string, std::string> urls_;             // path as the gauge named it -> URL
    std::map<std::string, std::filesystem::path> files_;  // URL -> file
};

}  // namespace workbench
