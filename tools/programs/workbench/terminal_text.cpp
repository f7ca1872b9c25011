#include "terminal_text.h"

#include "host/render/printable.h"

namespace workbench {

std::string terminal_line(std::string_view text, std::size_t length) {
    const std::string shown = standin::printable(text);
    // Characters, not bytes: the bytes that continue a UTF-8 character are 10xxxxxx.
    std::size_t characters = 0, cut = 0;
    for (std::size_t at = 0; at < shown.size(); ++at) {
        if ((static_cast<unsigned char>(shown[at]) & 0xC0) == 0x80) continue;
        if (characters + 1 == length) cut = at;  // the last character gives way to the ellipsis
        ++characters;
    }
    if (characters <= length) return shown;
    return shown.substr(0, cut) + "\u2026";
}

void say(std::ostream& out, std::string_view text) {
    std::string lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines += terminal_line(text.substr(start, end == std::string_view::npos ? end : end - start));
        lines += '\n';
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    out << lines << std::flush;
}

}  // namespace workbench
