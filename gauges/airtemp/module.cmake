gauge_module(airtemp
    SOURCES airtemp.cpp
    FILE_DESCRIPTION "Flight Simulator 98 Gauge"
    BITMAPS 4096:255x255 8192:105x23 12288:255x255
    NAMED_VARS oat_on)
gauge("WLM K80 Temp gauge" PIXELS 255x255 SIZE_X_MM 57)
gauge_preview(airtemp "WLM K80 Temp gauge" --set 350=0.09765625)
gauge_preview(airtemp-lit "WLM K80 Temp gauge" --set 350=0.09765625 --var oat_on=1 --night)
gauge_scenario(airtemp "WLM K80 Temp gauge")
