// The switch click every DME panel gauge makes when a control is operated: one record per gauge, loaded at
// install, played by the gauge's mouse handlers with one reload if a play fails, released at kill.
#pragma once

#include <cstdint>

namespace dmepanel {

// The sound file, relative to the simulator; FSSound.dll resolves it. One string shared by every record.
inline constexpr char CLICK_SOUND_PATH[] = "Sound\\K80tinytog.wav";

struct ClickSound {
    std::int32_t loaded;  // what the last load returned: 1 loaded, 0 not, anything else kept as it came
    std::int32_t handle;  // written by the library's load; only ever handed back to it
    const char* path;     // CLICK_SOUND_PATH
};

// What the library's load returns, as is.
void click_sound_load(ClickSound& sound);
// Plays when loaded; a failed play reloads once, and plays once more only if that reload returned exactly 1.
void click_sound_play(ClickSound& sound);
// Whatever the load returned; leaves loaded and handle as they are.
void click_sound_release(ClickSound& sound);

}  // namespace dmepanel
