// Files the host stand-in's tools write: whole, or not at all.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace standin {

// Writes the bytes as the file at `path`. A regular file (or a new one) is written to a temporary file
// beside it and renamed over it only once every byte is written, so that a failed or short write leaves no
// truncated file and an earlier file unchanged. A path that names no regular file (a device, a FIFO) is
// written directly. Throws std::runtime_error "cannot write PATH: reason".
void write_whole_file(const std::string& path, std::span<const std::byte> bytes);

}  // namespace standin
