#include "sound_files.h"

#include <algorithm>
#include <cctype>
#include <sstream>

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
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (rest.empty() || rest.front() == '/') return std::nullopt;
    std::stringstream parts(rest);
    for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos)
            return std::nullopt;
        std::error_code error;
        std::optional<fs::path> next;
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

std::string SoundFiles::url(const std::string& path) {
    if (auto known = urls_.find(path); known != urls_.end()) return known->second;
    std::string url;
    if (auto file = simulator_file(root_, path)) {
        url = '/';
        url += fs::relative(*file, root_).generic_string();
        files_[url] = *file;
    }
    urls_[path] = url;
    return url;
}

std::optional<fs::path> SoundFiles::file(const std::string& url) const {
    const auto found = files_.find(url);
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

}  // namespace workbench
