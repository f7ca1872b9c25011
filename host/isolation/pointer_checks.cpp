/*
 * Checks the pointers a module hands the host. pointer_problem tests, in order, for null, for a
 * 4-byte boundary on data, for the loaded image that holds the pointer, and for how many bytes
 * from it that image grants with the access asked, and returns the first failure as the end of a
 * sentence. require_module_memory and require_module_code throw that as a HostError, and
 * module_text builds on them to read a bounded, zero-terminated text.
 */
#include "host/isolation/pointer_checks.h"

#include <cstring>

#include "host/image/module_image.h"

namespace standin {
namespace {

// Execute is tested before write, so a mask holding both bits is named as holding no code.
std::string access_name(unsigned access) {
    if ((access & ACCESS_EXECUTE) != 0) return "holds no code";
    if ((access & ACCESS_WRITE) != 0) return "the module gives no write access";
    return "the module gives no read access";
}

}  // namespace

std::string pointer_problem(const void* pointer, std::size_t size, unsigned access) {
    if (pointer == nullptr) return "is null";
    // Every record of a module, and every word the host reads of one, is packed to 4 bytes; reading one
    // off that boundary would be undefined behaviour of the host's own.
    if ((access & ACCESS_EXECUTE) == 0 && size >= RECORD_ALIGNMENT &&
        reinterpret_cast<std::uintptr_t>(pointer) % RECORD_ALIGNMENT != 0)
        return "(" + hex_address(pointer) + ") is not on a 4-byte boundary, as every record of a module is";
    const ModuleImage* image = image_holding(pointer);
    if (image == nullptr) return "(" + hex_address(pointer) + ") points outside the module";
    const std::size_t room = image->accessible(pointer, access);
    if (room == 0) {
        if ((access & ACCESS_EXECUTE) != 0)
            return "(" + hex_address(pointer) + ") is no code of the module: it points into " +
                   image->where(pointer);
        return "(" + hex_address(pointer) + ") points into " + image->where(pointer) + ", where " +
               access_name(access);
    }
    // For example, size 16 with room 8 reports that the pointer leads to 16 bytes, of which only 8
    // lie in the module's memory.
    if (room < size)
        return "(" + hex_address(pointer) + ") leads to " + std::to_string(size) + " bytes, of which only " +
               std::to_string(room) + " lie in the module's " +
               ((access & ACCESS_WRITE) != 0 ? "writable" : "readable") + " memory";
    return {};
}

void require_module_memory(const void* pointer, std::size_t size, unsigned access, std::string_view what) {
    if (std::string problem = pointer_problem(pointer, size, access); !problem.empty())
        throw HostError(std::string(what) + " " + problem);
}

void require_module_code(const void* routine, std::string_view what) {
    require_module_memory(routine, 1, ACCESS_EXECUTE, what);
}

std::string module_text(const char* text, std::size_t max_length, std::string_view what) {
    require_module_memory(text, 1, ACCESS_READ, what);
    // The check just passed, so image_holding finds an image here and room is at least 1.
    const std::size_t room = image_holding(text)->accessible(text, ACCESS_READ);
    // The scan stops at room bytes or at max_length + 1, whichever is smaller, so it never reads
    // past readable memory. For example, with max_length 8 and room 100, nine non-zero bytes give
    // length 9, which is refused.
    const std::size_t length = strnlen(text, std::min(room, max_length + 1));
    if (length > max_length)
        throw HostError(std::string(what) + " (" + hex_address(text) + ") is no text of at most " +
                        std::to_string(max_length) + " characters");
    // With no zero byte in the room the scan reaches, length equals room; a room of 5 and no zero
    // gives length 5.
    if (length == room)
        throw HostError(std::string(what) + " (" + hex_address(text) +
                        ") runs to the end of the module's readable memory without a terminating zero");
    return std::string(text, length);
}

}  // namespace standin
