gauge_module(dmepanel
    SOURCES dmepanel.cpp dme_indicator.cpp audio_switch.cpp click_sound.cpp
    GAUGES dme1 dme2 dme1vol dme2vol
    IMPORTS USER32.dll:wsprintfA msvcrt.dll:sprintf FSSound.dll:1 FSSound.dll:7 FSSound.dll:14)
# DME 1 at 25.7 miles and 150.4 knots: the knob at OFF, MIN and KTS, and the self-test's eights; its audio
# switch off and on.
gauge_preview(dmepanel-off dme1 --set 773=1 --set 31=25.7 --set 32=150.4)
gauge_preview(dmepanel-min dme1 --set 773=1 --set 31=25.7 --set 32=150.4 --click 150,160)
gauge_preview(dmepanel-kts dme1 --set 773=1 --set 31=25.7 --set 32=150.4 --click 150,160 --click 150,160)
gauge_preview(dmepanel-test dme1 --set 773=1 --set 31=25.7 --set 32=150.4 --click 181,41 --updates 20)
gauge_preview(dmepanel-switch-off dme1vol)
gauge_preview(dmepanel-switch-on dme1vol --click 24,15)
gauge_scenario(dme1 dme1)
gauge_scenario(dme1vol dme1vol)
