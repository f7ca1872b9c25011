#include "click_sound.h"

#include "framework/imports.h"

namespace dmepanel {

void click_sound_load(ClickSound& sound) {
    sound.loaded = sound_load(&sound.handle, sound.path);
}

// Any non-zero loaded counts as loaded here; only the reload is held to exactly 1.
void click_sound_play(ClickSound& sound) {
    if (sound.loaded == 0) return;
    if (sound_play(sound.handle, 0) != 0) return;
    sound.loaded = sound_load(&sound.handle, sound.path);
    if (sound.loaded == 1) sound_play(sound.handle, 0);
}

void click_sound_release(ClickSound& sound) {
    sound_release(&sound.handle);
}

}  // namespace dmepanel
