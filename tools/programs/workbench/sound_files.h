// The click sounds the page may fetch: a gauge names its sound by a path of the simulator's
// (Sound\K80tinytog.wav); the server finds that file in the simulator's folder as Windows finds it, without
// regard to case and never outside the folder, and serves it under a URL of its own. Only the sounds a
// gauge played are served, and none larger than MAX_BYTES.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace workbench {

// The file a path of the simulator's names under `root`, or nothing when there is none or the path would
// leave the folder (an absolute path, "..", a drive letter).
std::optional<std::filesystem::path> simulator_file(const std::filesystem::path& root,
                                                    const std::string& path);

class SoundFiles {
  public:
    // A click sound is a fraction of a second; a file larger than this is no click sound.
    static constexpr std::uintmax_t MAX_BYTES = 32 << 20;

    explicit SoundFiles(std::filesystem::path root) : root_(std::move(root)) {}

    // The URL of the sound a gauge played ("/Sound/K80tinytog.wav"), or empty when its file is not found
    // or too large, with why in `why` ("the click sound "Sound\x.wav" is not in /sim, so the clicks are
    // silent"). A path found is kept; one not found is looked for again the next time.
    std::string url(const std::string& path, std::string& why);
    // The file a URL (as the server is asked for it, decoded) stands for, when a gauge played that sound.
    std::optional<std::filesystem::path> file(const std::string& url) const;
    // Why the file of a URL cannot be served (it is gone or too large), in the words url() uses, and the
    // URL forgotten; empty when it can be served.
    std::string check(const std::string& url);
    const std::filesystem::path& root() const { return root_; }

  private:
    std::string problem(const std::string& path, const std::optional<std::filesystem::path>& file) const;

    std::filesystem::path root_;
    std::map<std::string, std::string> urls_;  // path as the gauge named it -> URL
    // URL decoded -> the file and the path as the gauge named it.
    std::map<std::string, std::pair<std::filesystem::path, std::string>> files_;
};

}  // namespace workbench
