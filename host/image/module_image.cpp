#include "host/image/module_image.h"

#include <algorithm>

namespace standin {
namespace {

std::vector<const ModuleImage*>& images() {
    static std::vector<const ModuleImage*> all;
    return all;
}

}  // namespace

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
