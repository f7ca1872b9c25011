gauge_module(vertspeed
    SOURCES vertspeed.cpp
    FILE_DESCRIPTION "Flight Simulator 98 Gauge"
    BITMAPS 4096:147x147 8192:147x147 12288:60x13
    NAMED_VARS vsi_on)
gauge("WLM K80 VSI" PIXELS 147x147 SIZE_X_MM 145)
# 1300.48 host units a second are 1000 feet per minute.
gauge_preview(vertspeed "WLM K80 VSI" --set 65=1950.72)
gauge_preview(vertspeed-vsi-on "WLM K80 VSI" --set 65=-1950.72 --var vsi_on=1)
gauge_scenario(vertspeed "WLM K80 VSI")
