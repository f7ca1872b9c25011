gauge_module(dmepanel
    SOURCES dmepanel.cpp dme_indicator.cpp audio_switch.cpp click_sound.cpp
    FILE_DESCRIPTION "Flight Simulator 2000 Gauge"
    BITMAPS 4096:212x207 4352:31x31 4608:31x31 4864:31x31 5120:21x21 5376:31x31 5632:31x31 5888:31x31
    IMPORTS USER32.dll:wsprintfA msvcrt.dll:sprintf FSSound.dll:1 FSSound.dll:7 FSSound.dll:14)
gauge(dme1 PIXELS 212x207 SIZE_X_MM 38)
gauge(dme2 PIXELS 212x207 SIZE_X_MM 38)
gauge(dme1vol PIXELS 31x31 SIZE_X_MM 38)
gauge(dme2vol PIXELS 31x31 SIZE_X_MM 38)
# DME 1 at 25.7 miles and 150.4 knots: the knob at OFF, MIN and KTS, and the self-test with the TEST button
# held (its dashes) and then its eights; its audio switch off and on.
gauge_preview(dmepanel-off dme1 --set 773=1 --set 31=25.7 --set 32=150.4)
gauge_preview(dmepanel-min dme1 --set 773=1 --set 31=25.7 --set 32=150.4 --click 150,160)
gauge_preview(dmepanel-kts dme1 --set 773=1 --set 31=25.7 --set 32=150.4 --click 150,160 --click 150,160)
gauge_preview(dmepanel-test-held dme1 --set 773=1 --set 31=25.7 --set 32=150.4 --click 181,41 --updates 2)
gauge_preview(dmepanel-test dme1 --set 773=1 --set 31=25.7 --set 32=150.4 --click 181,41 --updates 20)
gauge_preview(dmepanel-switch-off dme1vol)
gauge_preview(dmepanel-switch-on dme1vol --click 24,15)
gauge_scenario(dme1 dme1)
gauge_scenario(dme1vol dme1vol)
