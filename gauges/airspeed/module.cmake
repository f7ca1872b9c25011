gauge_module(airspeed
    SOURCES airspeed.cpp
    FILE_DESCRIPTION "Flight Simulator 98 Gauge"
    BITMAPS 4096:299x299 8192:130x19 8195:133x25 12288:299x299
    NAMED_VARS asi1_on)
gauge("K80 ASI" PIXELS 299x299 SIZE_X_MM 57)
gauge_preview(airspeed "K80 ASI" --set 61=120 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270)
gauge_preview(airspeed-lit "K80 ASI" --set 61=120 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --var asi1_on=1 --night)
gauge_scenario(airspeed "K80 ASI")
