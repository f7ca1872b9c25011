/*
 * Writes a file as a whole. Existing paths that are not regular files, such as devices or FIFOs,
 * are opened with truncation and written in place. All other paths are written to a temporary made
 * by mkstemp in the target's folder, then renamed over the target. On any failure the temporary is
 * unlinked and a runtime_error names the path and the errno text. write_all keeps calling write
 * until every byte is written.
 */
#include "host/render/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace standin {
namespace {

[[noreturn]] void cannot_write(const std::string& path, const std::string& reason) {
    throw std::runtime_error("cannot write " + path + ": " + reason);
}

// Writes every byte; returns errno of the first failure, or 0.
int write_all(int fd, std::span<const std::byte> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            // An interrupted write is retried with the same offset.
            if (errno == EINTR) continue;
            return errno;
        }
        // A write of zero bytes would loop forever; it is reported as a full disk.
        if (written == 0) return ENOSPC;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace

void write_whole_file(const std::string& path, std::span<const std::byte> bytes) {
    // The message shows the empty name as a pair of quotes.
    if (path.empty()) cannot_write("\"\"", "the file name is empty");
    struct stat status {};
    // stat follows symbolic links, so a link to a device is written through. A link to a regular
    // file is replaced by the rename.
    const bool exists = ::stat(path.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) cannot_write(path, "it is a folder");
    if (exists && !S_ISREG(status.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) cannot_write(path, std::strerror(errno));
        const int error = write_all(fd, bytes);
        // The close result is taken even after a write error; the write error is reported first.
        const int closed = ::close(fd) == 0 ? 0 : errno;
        if (error != 0 || closed != 0) cannot_write(path, std::strerror(error != 0 ? error : closed));
        return;
    }

    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // Kept in the target's folder so the rename stays on one filesystem; "out/a.png" becomes
    // "out/.a.png.partial-XXXXXX".
    std::string temporary = (folder / ("." + target.filename().string() + ".partial-XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) cannot_write(path, std::strerror(errno));
    // The umask can only be read by setting it, so it is put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkstemp creates the file as 0600; this gives it the mode a new file made by open with 0666
    // would get.
    int error = ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    if (error == 0) error = write_all(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        cannot_write(path, std::strerror(error));
    }
}

}  // namespace standin
