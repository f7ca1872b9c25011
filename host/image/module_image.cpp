/*
 * Keeps the live module images in a process-wide list, which constructors append to and
 * destructors remove from. The list therefore stays oldest first, and image_holding searches it to
 * find the module an address belongs to.
 */
#include "host/image/module_image.h"

#include <algorithm>

namespace standin {
namespace {

std::vector<const ModuleImage*>& images() {
    // A function-local static is built on first use, so it exists before any image registers.
    static std::vector<const ModuleImage*> all;
    return all;
}

}  // namespace

std::string entry_point_call(std::uint32_t reason) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return "the entry point, called as the module is loaded";
        case DLL_PROCESS_DETACH:
            return "the entry point, called as the module is unloaded";
        case DLL_THREAD_ATTACH:
            return "the entry point, called as a thread starts";
        case DLL_THREAD_DETACH:
            return "the entry point, called as a thread ends";
        default:
            return "the entry point, called with the unknown reason code " + std::to_string(reason);
    }
}

ModuleImage::ModuleImage() {
    images().push_back(this);
}

ModuleImage::~ModuleImage() {
    std::erase(images(), this);
}

const std::vector<const ModuleImage*>& loaded_images() {
    return images();
}

const ModuleImage* image_holding(const void* address) {
    for (const ModuleImage* image : images())
        if (image->accessible(address, 0) != 0) return image;
    return nullptr;
}

}  // namespace standin
