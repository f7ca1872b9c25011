/*
 * Keeps one rendered picture up to date with a tree and a light. Frame::update builds the new
 * PictureKey into next_key_ and compares it with key_ through changed_pixels. The first call and
 * any change of size redraw everything. Otherwise only the changed box is redrawn, after its old
 * pixels are copied into before_ so they can be compared afterwards. The keys are swapped rather
 * than assigned, so each key's buffers are reused on the next call.
 */
#include "host/render/frame.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace standin {

bool Frame::update(const TreeState& tree, Light light) {
    make_picture_key(next_key_, tree, light);
    // Reset first, so a call that draws nothing leaves last_drawn() empty.
    last_drawn_ = {};
    if (!drawn_) {
        render_into(picture_, tree, light);
        std::swap(key_, next_key_);
        drawn_ = true;
        ++drawings_;
        last_drawn_ = {0, 0, picture_.width, picture_.height};
        return true;
    }
    const PixelBox box = changed_pixels(key_, next_key_);
    if (box.empty()) {
        std::swap(key_, next_key_);
        return false;
    }
    // A new size gives the whole new picture from changed_pixels, but render_box only clears
    // inside the old size, so the picture is rebuilt and resized.
    if (picture_.width != next_key_.width || picture_.height != next_key_.height) {
        render_into(picture_, tree, light);
        std::swap(key_, next_key_);
        ++drawings_;
        last_drawn_ = {0, 0, picture_.width, picture_.height};
        return true;
    }
    // The box is drawn again; it comes out different if any of its pixels does.
    const auto row_bytes = static_cast<std::size_t>(box.right - box.left) * sizeof(Rgba);
    const auto rows = static_cast<std::size_t>(box.bottom - box.top);
    before_.resize(static_cast<std::size_t>(box.right - box.left) * rows);
    for (std::size_t row = 0; row < rows; ++row)
        std::memcpy(&before_[row * (box.right - box.left)],
                    &picture_.at(box.left, box.top + static_cast<int>(row)), row_bytes);
    render_box(picture_, tree, light, box);
    std::swap(key_, next_key_);
    ++drawings_;
    last_drawn_ = box;
    // Compared only after drawing; the first row that differs answers true.
    for (std::size_t row = 0; row < rows; ++row)
        if (std::memcmp(&before_[row * (box.right - box.left)],
                        &picture_.at(box.left, box.top + static_cast<int>(row)), row_bytes) != 0)
            return true;
    return false;
}

}  // namespace standin
