# How a module declares itself, in gauges/<module>/module.cmake, read by every build: the artwork, the shipped
# .gau files and the test build all learn the module's sources, gauges, named variables, imports, previews
# and scenarios from that one file.
#
#   gauge_module(NAME SOURCES file... GAUGES title... [NAMED_VARS name...] [IMPORTS DLL:function...])
#       IMPORTS lists everything the .gau may import, as DLL:function or DLL:ordinal; the shipped file is
#       checked against it and linked against the matching import libraries.
#   gauge_preview(NAME TITLE [STEP...])
#       a picture of the gauge TITLE for the README, docs/previews/NAME.png, rendered by gaugeview with
#       the steps given from the shipped module.
#   gauge_scenario(NAME TITLE)
#       gauges/<module>/NAME.scenario, run end to end on the gauge TITLE as a test.
#   gauge_animation(NAME TITLE FRAMES n EVERY updates DELAY tenths START line...)
#       an animated picture of the gauge TITLE for the README, docs/previews/NAME.png: after the scenario
#       lines START, n pictures EVERY updates apart, each shown DELAY tenths of a second.

# The module whose module.cmake is being read.
set(GAUGE_DECLARING "")

function(gauge_module name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;GAUGES;NAMED_VARS;IMPORTS")
    if(NOT name STREQUAL GAUGE_DECLARING)
        message(FATAL_ERROR "gauges/${GAUGE_DECLARING}/module.cmake declares a module named ${name}")
    endif()
    if(NOT arg_SOURCES OR NOT arg_GAUGES)
        message(FATAL_ERROR "module ${name} declares no SOURCES or no GAUGES")
    endif()
    list(TRANSFORM arg_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/gauges/${name}/)
    set_property(GLOBAL PROPERTY gauge_${name}_sources ${arg_SOURCES})
    set_property(GLOBAL PROPERTY gauge_${name}_gauges ${arg_GAUGES})
    set_property(GLOBAL PROPERTY gauge_${name}_named_vars ${arg_NAMED_VARS})
    set_property(GLOBAL PROPERTY gauge_${name}_imports ${arg_IMPORTS})
endfunction()

function(gauge_preview name title)
    set_property(GLOBAL APPEND PROPERTY gauge_previews ${name})
    set_property(GLOBAL PROPERTY gauge_preview_${name}_module ${GAUGE_DECLARING})
    set_property(GLOBAL PROPERTY gauge_preview_${name}_title ${title})
    set_property(GLOBAL PROPERTY gauge_preview_${name}_steps ${ARGN})
endfunction()

function(gauge_scenario name title)
    set_property(GLOBAL APPEND PROPERTY gauge_scenarios ${name})
    set_property(GLOBAL PROPERTY gauge_scenario_${name}_module ${GAUGE_DECLARING})
    set_property(GLOBAL PROPERTY gauge_scenario_${name}_title ${title})
endfunction()

function(gauge_animation name title)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "FRAMES;EVERY;DELAY" "START")
    if(NOT arg_FRAMES OR NOT arg_EVERY OR NOT arg_DELAY)
        message(FATAL_ERROR "animation ${name} of module ${GAUGE_DECLARING} needs FRAMES, EVERY and DELAY")
    endif()
    set_property(GLOBAL APPEND PROPERTY gauge_animations ${name})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_module ${GAUGE_DECLARING})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_title ${title})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_frames ${arg_FRAMES})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_every ${arg_EVERY})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_delay ${arg_DELAY})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_start ${arg_START})
endfunction()

# gauge_declared(VARIABLE MODULE WHAT): what a module declared, WHAT one of sources, gauges, named_vars,
# imports.
function(gauge_declared variable module what)
    get_property(value GLOBAL PROPERTY gauge_${module}_${what})
    set(${variable} ${value} PARENT_SCOPE)
endfunction()

foreach(GAUGE_DECLARING IN LISTS GAUGE_MODULES)
    set(declaration ${PROJECT_SOURCE_DIR}/gauges/${GAUGE_DECLARING}/module.cmake)
    if(NOT EXISTS ${declaration})
        message(FATAL_ERROR "module ${GAUGE_DECLARING} has no ${declaration}")
    endif()
    include(${declaration})
    get_property(declared GLOBAL PROPERTY gauge_${GAUGE_DECLARING}_gauges)
    if(NOT declared)
        message(FATAL_ERROR "${declaration} does not call gauge_module(${GAUGE_DECLARING} ...)")
    endif()
endforeach()
set(GAUGE_DECLARING "")

# gauge_write_declarations(FILE): a C++ header, declared_modules.h, listing what every module declares, for
# the programs and tests that hold each module to its declaration.
function(gauge_write_declarations file)
    set(declared_modules "")
    foreach(module IN LISTS GAUGE_MODULES)
        foreach(what gauges named_vars)
            gauge_declared(values ${module} ${what})
            set(${what} "")
            foreach(value IN LISTS values)
                string(APPEND ${what} "\"${value}\", ")
            endforeach()
        endforeach()
        string(APPEND declared_modules "    {\"${module}\", {${gauges}}, {${named_vars}}},\n")
    endforeach()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/declared_modules.h.in ${file} @ONLY)
endfunction()
