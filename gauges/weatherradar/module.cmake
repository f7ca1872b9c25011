gauge_module(weatherradar
    SOURCES weatherradar.cpp
    FILE_DESCRIPTION "Flight Simulator 98 Gauge"
    BITMAPS 4096:500x306 8195:366x1200 12288:371x306 12291:42x32)
gauge("Harlan RDR-40 Weather Radar" PIXELS 500x306 SIZE_X_MM 57)
# The OFF button is at (20,55). Switched on, 2000 updates later the weather has moved 200 pixels; off as
# loaded; and the storms moving down through the screen, 5 pixels a picture.
gauge_preview(weatherradar "Harlan RDR-40 Weather Radar" --click 20,55 --updates 2000)
gauge_preview(weatherradar-off "Harlan RDR-40 Weather Radar" --updates 1)
gauge_animation(weatherradar-moving "Harlan RDR-40 Weather Radar"
    FRAMES 30 EVERY 50 DELAY 1 START "click 20,55" "update 900")
gauge_scenario(weatherradar "Harlan RDR-40 Weather Radar")
