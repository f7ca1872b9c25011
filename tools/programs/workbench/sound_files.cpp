/*
 * Finds a gauge's click sound under the simulator's folder and gives it a URL of its own. url
 * looks a path up without regard to case through simulator_file and checks it with problem. It
 * remembers the URL by the gauge's path, and the file by the decoded URL. file answers the server
 * from that second map, and check drops both entries once the file is gone or too large, so that
 * the next url() searches again.
 */
#include "sound_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string_view>

namespace workbench {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::optional<fs::path> simulator_file(const fs::path& root, const std::string& path) {
    fs::path found = root;
    std::string rest = path;
    // Backslashes become slashes, so "sound\click.wav" and "sound/click.wav" find the same file.
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (rest.empty() || rest.front() == '/') return std::nullopt;
    std::stringstream parts(rest);
    for (std::string part; std::getline(parts, part, '/');) {
        // Two slashes in a row give an empty part, and a colon, as in a drive letter, is refused
        // like "..", so no part can step out of root.
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos)
            return std::nullopt;
        std::error_code error;
        std::optional<fs::path> next;
        // Each part is matched without regard to case against the entries of the folder reached so
        // far, and the first match is taken. An unreadable folder yields no entries, and so no
        // file.
        for (const auto& entry : fs::directory_iterator(found, error))
            if (lower(entry.path().filename().string()) == lower(part)) {
                next = entry.path();
                break;
            }
        if (!next) return std::nullopt;
        found = *next;
    }
    std::error_code error;
    if (!fs::is_regular_file(found, error)) return std::nullopt;
    return found;
}

std::string SoundFiles::problem(const std::string& path, const std::optional<fs::path>& file) const {
    const std::string sound = "the click sound \"" + path + "\"";
    std::error_code error;
    if (!file || !fs::is_regular_file(*file, error))
        return sound + " is not in " + root_.string() + ", so the clicks are silent";
    const auto size = fs::file_size(*file, error);
    if (error) return sound + " cannot be read: " + error.message() + ", so the clicks are silent";
    if (size > MAX_BYTES)
        return sound + " is " + std::to_string(size) + " bytes, more than the " +
               std::to_string(MAX_BYTES >> 20) + " MiB a click sound may have, so the clicks are silent";
    return {};
}

std::string SoundFiles::url(const std::string& path, std::string& why) {
    if (auto known = urls_.find(path); known != urls_.end()) {
        why.clear();
        return known->second;
    }
    const auto file = simulator_file(root_, path);
    why = problem(path, file);
    // A problem stores nothing, so a sound that is missing now is looked for again at the next
    // call.
    if (!why.empty()) return {};
    // The server is asked for the path decoded; the page is given it encoded, whatever the file's name holds.
    std::string decoded = "/";
    // The URL keeps the case of the file on disk, not that of the gauge's path.
    decoded += fs::relative(*file, root_).generic_string();
    std::string url;
    for (const char c : decoded) {
        if (std::isalnum(static_cast<unsigned char>(c)) ||
            std::string_view("/-._~").find(c) != std::string_view::npos) {
            url += c;
        } else {
            char escaped[4];
            // Any other byte becomes %XX in upper-case hex: "My Click.wav" gives "My%20Click.wav".
            // The buffer holds the three characters and the terminator.
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            url += escaped;
        }
    }
    files_[decoded] = {*file, path};
    urls_[path] = url;
    return url;
}

std::optional<fs::path> SoundFiles::file(const std::string& url) const {
    const auto found = files_.find(url);
    if (found == files_.end()) return std::nullopt;
    return found->second.first;
}

std::string SoundFiles::check(const std::string& url) {
    const auto found = files_.find(url);
    if (found == files_.end()) return {};
    // The pair is copied, not referred to, because the entry is erased below while path is still
    // needed.
    const auto [file, path] = found->second;
    std::string why = problem(path, file);
    if (!why.empty()) {
        urls_.erase(path);
        files_.erase(found);
    }
    return why;
}

}  // namespace workbench
