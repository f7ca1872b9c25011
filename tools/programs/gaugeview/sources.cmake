# gaugeview's own sources, less its main: the i386 program and the browser build compile the same list.
set(GAUGEVIEW_CLI_SOURCES gaugeview.cpp steps.cpp expectation.cpp areas.cpp panel.cpp
                          panel_scenario.cpp worker.cpp)
