gauge_module(airspeed
    SOURCES airspeed.cpp
    GAUGES "K80 ASI"
    NAMED_VARS asi1_on)
gauge_preview(airspeed "K80 ASI" --set 61=120 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270)
gauge_preview(airspeed-lit "K80 ASI" --set 61=120 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --click 70,270 --var asi1_on=1 --night)
gauge_scenario(airspeed "K80 ASI")
