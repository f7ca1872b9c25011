gauge_module(vertspeed
    SOURCES vertspeed.cpp
    GAUGES "WLM K80 VSI"
    NAMED_VARS vsi_on)
# 1300.48 host units a second are 1000 feet per minute.
gauge_preview(vertspeed "WLM K80 VSI" --set 65=1950.72)
gauge_preview(vertspeed-vsi-on "WLM K80 VSI" --set 65=-1950.72 --var vsi_on=1)
gauge_scenario(vertspeed "WLM K80 VSI")
