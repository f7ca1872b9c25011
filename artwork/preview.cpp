/*
 * Writes enlarged debug PNGs with Cairo. First each indexed picture is drawn alone on black and
 * named by its id. Then, for each needle and each calibration row, the dial layers are stacked in
 * order, the needle is turned toward that row's point, and the point is marked. Every picture
 * passes through to_surface and paint_pixels under a SCALE transform.
 */
#include "artwork/preview.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "artwork/canvas.h"

namespace artwork {
namespace {

constexpr int SCALE = 3;  // previews are enlarged, big enough to see single pixels
constexpr Rgb ROW_MARK = {255, 0, 255};

// Pure black becomes transparent, as DRAW_TRANSPARENT leaves it out.
cairo_surface_t* to_surface(const IndexedImage& image) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    // Flushing before touching the data and marking it dirty afterwards means Cairo neither loses
    // pending drawing nor keeps stale cached pixels.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        // Rows lie stride bytes apart. Each pixel is one native 32-bit word with alpha in the top
        // byte, as ARGB32 stores it.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            const Rgb colour = image.colour_at(x, y);
            const bool hidden = colour == BLACK;
            // Zero is the premultiplied form of fully transparent. Every other colour is opaque,
            // so its channels need no premultiplying.
            row[x] = hidden ? 0
                            : 0xff000000u | (std::uint32_t{colour.red} << 16) |
                                  (std::uint32_t{colour.green} << 8) | colour.blue;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The first picture with a matching id wins. An id that is absent throws std::logic_error.
const IndexedImage& picture(const std::vector<Picture>& pictures, std::int32_t id) {
    const auto found =
        std::find_if(pictures.begin(), pictures.end(), [id](const Picture& p) { return p.id == id; });
    if (found == pictures.end()) throw std::logic_error("preview names a bitmap the module does not draw");
    return found->image;
}

void write_png(cairo_surface_t* surface, const std::string& path) {
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write " + path);
}

void paint_pixels(cairo_t* cr, const IndexedImage& image) {
    cairo_surface_t* surface = to_surface(image);
    cairo_set_source_surface(cr, surface, 0, 0);
    // Nearest sampling keeps each enlarged pixel a sharp SCALE-by-SCALE block instead of a blurred
    // one.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    // The source pattern holds its own reference to the surface, so the surface can be released
    // once painted.
    cairo_surface_destroy(surface);
}

// An opaque black canvas for a picture of width x height, enlarged.
cairo_surface_t* enlarged_canvas(int width, int height) {
    return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width * SCALE, height * SCALE);
}

void write_assembled(const ModuleArtwork& module, const std::vector<Picture>& pictures,
                     const NeedleView& needle, const ScaleRow& row, const std::string& path) {
    // The first dial layer sizes the canvas, so dial_layers must not be empty.
    const IndexedImage& bottom = picture(pictures, module.dial_layers.front());
    cairo_surface_t* surface = enlarged_canvas(bottom.width, bottom.height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, SCALE, SCALE);
    for (std::int32_t id : module.dial_layers) paint_pixels(cr, picture(pictures, id));

    const Point position = pixel_centre(needle.position);
    const Point pivot = pixel_centre(needle.pivot);
    // Read backwards, the transforms put a needle bitmap point p at position + rotate(p - pivot).
    // The pivot lands on the position, and the bitmap turns by the angle toward the row's point,
    // the same angle row_angle computes. save/restore keeps the mark below untransformed.
    cairo_save(cr);
    cairo_translate(cr, position.x, position.y);
    cairo_rotate(cr, direction(position, pixel_centre({row.x, row.y})));
    cairo_translate(cr, -pivot.x, -pivot.y);
    paint_pixels(cr, picture(pictures, needle.bitmap_id));
    cairo_restore(cr);

    const Point mark = pixel_centre({row.x, row.y});
    // Without antialiasing, the one-unit square fills whole device pixels instead of blending at
    // its edges.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, mark.x - 0.5, mark.y - 0.5, 1, 1);
    set_colour(cr, ROW_MARK);
    cairo_fill(cr);

    cairo_destroy(cr);
    write_png(surface, path);
    cairo_surface_destroy(surface);
}

}  // namespace

void write_previews(const ModuleArtwork& module, const std::vector<Picture>& pictures,
                    const std::string& folder) {
    for (const Picture& p : pictures) {
        cairo_surface_t* surface = enlarged_canvas(p.image.width, p.image.height);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, SCALE, SCALE);
        paint_pixels(cr, p.image);  // on the canvas's black, so black shows as black
        cairo_destroy(cr);
        write_png(surface, folder + "/" + std::to_string(p.id) + ".png");
        cairo_surface_destroy(surface);
    }
    // With no layers there is nothing to size or stack an assembled view on.
    if (module.dial_layers.empty()) return;
    for (std::size_t n = 0; n < module.needles.size(); ++n) {
        for (const ScaleRow& row : module.needles[n].rows) {
            char name[64];
            // Needle 1 at a row of value 2.5 gives /dial-needle1-2.5.png, and %g writes 100.0 as
            // 100.
            std::snprintf(name, sizeof name, "/dial-needle%zu-%g.png", n, row.value);
            write_assembled(module, pictures, module.needles[n], row, folder + name);
        }
    }
}

}  // namespace artwork
