// A gauge's picture kept from frame to frame. Each frame it is brought up to date with what it is made of
// (see PictureKey): not drawn at all when nothing changed, and else drawn again only in the box of pixels
// that the changed elements cover, into memory that is used again.
#pragma once

#include <cstdint>
#include <vector>

#include "host/render/render.h"

namespace standin {

class Frame {
  public:
    // Brings the picture up to date with the tree as its last draw_elements left it, under the light.
    // Answers whether the picture now differs from the one before, pixel for pixel (the first call always
    // does).
    bool update(const TreeState& tree, Light light);
    // The next update draws the whole picture again, whatever changed.
    void forget() { drawn_ = false; }
    // The picture as the last update left it; empty before the first.
    const Picture& picture() const { return picture_; }
    // How often the picture was drawn, in part or whole, whether or not it came out different.
    std::uint64_t drawings() const { return drawings_; }
    // The pixels drawn at the last update; empty when it drew none.
    const PixelBox& last_drawn() const { return last_drawn_; }

  private:
    PictureKey key_, next_key_;  // what the picture is made of; the next frame's, kept for its memory
    Picture picture_;
    std::vector<Rgba> before_;  // the pixels of the box being drawn, as they were
    bool drawn_ = false;
    std::uint64_t drawings_ = 0;
    PixelBox last_drawn_;
};

}  // namespace standin
