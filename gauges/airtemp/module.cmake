gauge_module(airtemp
    SOURCES airtemp.cpp
    GAUGES "WLM K80 Temp gauge"
    NAMED_VARS oat_on)
gauge_preview(airtemp "WLM K80 Temp gauge" --set 350=0.09765625)
gauge_preview(airtemp-lit "WLM K80 Temp gauge" --set 350=0.09765625 --var oat_on=1 --night)
gauge_scenario(airtemp "WLM K80 Temp gauge")
