// A line of text that the host draws in a box; its callback writes the text.
#pragma once

#include "element.h"
#include "module_var.h"

namespace gauge {

struct StringElement;

// Unlike the other update callbacks, a text callback receives its element: it writes the element's text.
using StringCallback = double(GAUGE_CALL*)(StringElement* element);

// Win32 DrawText format bits of text_format.
enum TextFormat : std::uint32_t {
    DT_CENTER = 0x1,
    DT_VCENTER = 0x4,
    DT_SINGLELINE = 0x20,
};

// A Win32 COLORREF: 0x00BBGGRR.
constexpr std::uint32_t colorref(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return red | (green << 8) | (blue << 16);
}

#pragma pack(push, 4)
struct StringElement {
    ElementHeader header;            // kind ELEMENT_STRING, bitmap_id NO_BITMAP
    ModuleVar source_var[3];         // the host refreshes the first before it calls update_callback
    std::uint32_t host_words_a[10];  // host-owned
    char* text;                      // the host's text buffer, stored before update_callback runs
    std::uint32_t host_word_b;       // host-owned
    std::int32_t width;              // text box, pixels
    std::int32_t height;
    std::uint32_t host_words_c[2];   // host-owned
    std::uint32_t text_color;        // COLORREF
    std::uint32_t background_color;  // COLORREF
    std::uint32_t highlight_color;   // COLORREF of highlighted characters
    std::uint32_t host_words_d[7];   // host-owned
    char font_name[32];              // face name, zero-padded
    std::int32_t font_weight;        // Win32 weight, 400 normal
    std::int32_t font_charset;       // Win32 character set code
    std::uint32_t text_format;       // TextFormat bits
    std::int32_t char_count;         // characters the element shows
    std::uint32_t host_words_e[4];   // host-owned
    StringCallback update_callback;
};
#pragma pack(pop)
static_assert(sizeof(StringElement) == 316);
static_assert(offsetof(StringElement, source_var) == 60);
static_assert(offsetof(StringElement, host_words_a) == 144);
static_assert(offsetof(StringElement, text) == 184);
static_assert(offsetof(StringElement, width) == 192);
static_assert(offsetof(StringElement, height) == 196);
static_assert(offsetof(StringElement, text_color) == 208);
static_assert(offsetof(StringElement, background_color) == 212);
static_assert(offsetof(StringElement, highlight_color) == 216);
static_assert(offsetof(StringElement, font_name) == 248);
static_assert(offsetof(StringElement, font_weight) == 280);
static_assert(offsetof(StringElement, font_charset) == 284);
static_assert(offsetof(StringElement, text_format) == 288);
static_assert(offsetof(StringElement, char_count) == 292);
static_assert(offsetof(StringElement, update_callback) == 312);

}  // namespace gauge
