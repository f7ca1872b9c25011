// JSON for the page, through nlohmann-json. Texts from gauges and files are bytes in no known encoding,
// and JSON is UTF-8: what is valid UTF-8 stays as it is, and every byte that is not part of valid UTF-8 is
// written as the four characters \xNN (hexadecimal, upper case), as gaugeview writes such bytes on the
// terminal. So a title reads the same on the page as in gaugeview's listing, and no text can make the page's
// JSON malformed.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace workbench {

using Json = nlohmann::ordered_json;

// The bytes as valid UTF-8, each byte outside a valid UTF-8 sequence written as \xNN.
std::string shown_text(std::string_view bytes);

// The value as one line of JSON, every string in it (object keys too) made valid UTF-8 by shown_text.
std::string dump(Json value);

}  // namespace workbench
