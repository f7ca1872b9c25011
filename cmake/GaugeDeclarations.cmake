# How a module declares itself, in gauges/<module>/module.cmake, read by every build: the artwork, the shipped
# .gau files and the test build all learn the module's sources, gauges, bitmaps, named variables, imports,
# version resource, previews and scenarios from that one file. The tests hold the built files to it.
#
#   gauge_module(NAME SOURCES file... FILE_DESCRIPTION text BITMAPS id:WxH... [NAMED_VARS name...]
#                [IMPORTS DLL:function...])
#       FILE_DESCRIPTION is the version resource's file description ("Flight Simulator 98 Gauge" for a
#       module of version-610 gauges, "Flight Simulator 2000 Gauge" for version 700). BITMAPS lists every
#       bitmap the module carries, by resource id, with its width and height in pixels. IMPORTS lists
#       everything the .gau may import, as DLL:function or DLL:ordinal; the shipped file is checked against
#       it and linked against the matching import libraries.
#   gauge(TITLE PIXELS WxH SIZE_X_MM mm)
#       one gauge of the module, in the order of its gauge_table: its title, its size in pixels once
#       installed (its background's) and the default width in millimetres its header gives the panel.
#   gauge_preview(NAME TITLE [STEP...])
#       a picture of the gauge TITLE for the README, docs/previews/NAME.png, rendered by gaugeview with
#       the steps given from the shipped module.
#   gauge_scenario(NAME TITLE)
#       gauges/<module>/NAME.scenario, run end to end on the gauge TITLE as a test.
#   gauge_animation(NAME TITLE FRAMES n EVERY updates DELAY tenths START line...)
#       an animated picture of the gauge TITLE for the README, docs/previews/NAME.png: after the scenario
#       lines START, n pictures EVERY updates apart, each shown DELAY tenths of a second.
#
# Preview, scenario and animation names are the names of files and tests, so they are unique in the build.

# The module whose module.cmake is being read.
set(GAUGE_DECLARING "")

# gauge_declaration_error(TEXT): stops the configuration with one line naming the module being declared.
function(gauge_declaration_error text)
    message(FATAL_ERROR "module ${GAUGE_DECLARING}: gauges/${GAUGE_DECLARING}/module.cmake ${text}")
endfunction()

# gauge_parse_size(PREFIX TEXT WHAT): splits "WxH" into PREFIX_width and PREFIX_height.
function(gauge_parse_size prefix text what)
    if(NOT text MATCHES "^([1-9][0-9]*)x([1-9][0-9]*)$")
        gauge_declaration_error("gives ${what} as \"${text}\", not as WIDTHxHEIGHT in pixels")
    endif()
    set(${prefix}_width ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${prefix}_height ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()

# gauge_claim_name(KIND NAME): preview, scenario and animation names name files and tests of the whole build.
function(gauge_claim_name kind name)
    get_property(owner GLOBAL PROPERTY gauge_${kind}_name_${name})
    if(owner)
        gauge_declaration_error("declares the ${kind} ${name}, which module ${owner} declares too")
    endif()
    if(NOT name MATCHES "^[A-Za-z0-9_.-]+$")
        gauge_declaration_error("names a ${kind} \"${name}\": letters, digits, '.', '-' and '_' only")
    endif()
    set_property(GLOBAL PROPERTY gauge_${kind}_name_${name} ${GAUGE_DECLARING})
endfunction()

function(gauge_module name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE_DESCRIPTION" "SOURCES;NAMED_VARS;IMPORTS;BITMAPS")
    if(NOT name STREQUAL GAUGE_DECLARING)
        gauge_declaration_error("declares a module named ${name}")
    endif()
    if(arg_UNPARSED_ARGUMENTS)
        gauge_declaration_error("gives gauge_module() what it does not know: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_SOURCES)
        gauge_declaration_error("declares no SOURCES")
    endif()
    if(NOT arg_FILE_DESCRIPTION OR arg_FILE_DESCRIPTION MATCHES "[\"\\\\]")
        gauge_declaration_error("declares no FILE_DESCRIPTION (a plain text, no quotes or backslashes)")
    endif()
    if(NOT arg_BITMAPS)
        gauge_declaration_error("declares no BITMAPS")
    endif()
    foreach(bitmap IN LISTS arg_BITMAPS)
        if(NOT bitmap MATCHES "^([1-9][0-9]*):(.*)$")
            gauge_declaration_error("gives the bitmap \"${bitmap}\", not as ID:WIDTHxHEIGHT")
        endif()
        gauge_parse_size(size "${CMAKE_MATCH_2}" "bitmap ${CMAKE_MATCH_1}")
    endforeach()
    foreach(import IN LISTS arg_IMPORTS)
        if(NOT import MATCHES "^[^:]+\\.dll:[^:]+$")
            gauge_declaration_error("gives the import \"${import}\", not as DLL:function or DLL:ordinal")
        endif()
    endforeach()
    list(TRANSFORM arg_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/gauges/${name}/)
    set_property(GLOBAL PROPERTY gauge_${name}_sources ${arg_SOURCES})
    set_property(GLOBAL PROPERTY gauge_${name}_file_description "${arg_FILE_DESCRIPTION}")
    set_property(GLOBAL PROPERTY gauge_${name}_bitmaps ${arg_BITMAPS})
    set_property(GLOBAL PROPERTY gauge_${name}_named_vars ${arg_NAMED_VARS})
    set_property(GLOBAL PROPERTY gauge_${name}_imports ${arg_IMPORTS})
    set_property(GLOBAL PROPERTY gauge_${name}_declared TRUE)
endfunction()

function(gauge title)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PIXELS;SIZE_X_MM" "")
    if(arg_UNPARSED_ARGUMENTS OR NOT arg_PIXELS OR NOT arg_SIZE_X_MM)
        gauge_declaration_error("declares the gauge \"${title}\" without PIXELS WxH SIZE_X_MM mm")
    endif()
    if(title STREQUAL "" OR title MATCHES "[\"\\\\]")
        gauge_declaration_error("declares a gauge titled \"${title}\": a title is a plain text")
    endif()
    get_property(titles GLOBAL PROPERTY gauge_${GAUGE_DECLARING}_gauges)
    if(title IN_LIST titles)
        gauge_declaration_error("declares the gauge \"${title}\" twice")
    endif()
    gauge_parse_size(pixels "${arg_PIXELS}" "the size of \"${title}\"")
    if(NOT arg_SIZE_X_MM MATCHES "^[1-9][0-9]*$")
        gauge_declaration_error("gives \"${title}\" SIZE_X_MM ${arg_SIZE_X_MM}, not a whole number of millimetres")
    endif()
    set_property(GLOBAL APPEND PROPERTY gauge_${GAUGE_DECLARING}_gauges "${title}")
    set_property(GLOBAL APPEND PROPERTY gauge_${GAUGE_DECLARING}_gauge_sizes
        "${pixels_width}:${pixels_height}:${arg_SIZE_X_MM}")
endfunction()

function(gauge_preview name title)
    gauge_claim_name(preview ${name})
    set_property(GLOBAL APPEND PROPERTY gauge_previews ${name})
    set_property(GLOBAL PROPERTY gauge_preview_${name}_module ${GAUGE_DECLARING})
    set_property(GLOBAL PROPERTY gauge_preview_${name}_title ${title})
    set_property(GLOBAL PROPERTY gauge_preview_${name}_steps ${ARGN})
endfunction()

function(gauge_scenario name title)
    gauge_claim_name(scenario ${name})
    set_property(GLOBAL APPEND PROPERTY gauge_scenarios ${name})
    set_property(GLOBAL PROPERTY gauge_scenario_${name}_module ${GAUGE_DECLARING})
    set_property(GLOBAL PROPERTY gauge_scenario_${name}_title ${title})
endfunction()

function(gauge_animation name title)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "FRAMES;EVERY;DELAY" "START")
    if(NOT arg_FRAMES OR NOT arg_EVERY OR NOT arg_DELAY)
        gauge_declaration_error("declares the animation ${name} without FRAMES, EVERY and DELAY")
    endif()
    # An animation is a preview too: previews/NAME.png.
    gauge_claim_name(preview ${name})
    set_property(GLOBAL APPEND PROPERTY gauge_animations ${name})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_module ${GAUGE_DECLARING})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_title ${title})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_frames ${arg_FRAMES})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_every ${arg_EVERY})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_delay ${arg_DELAY})
    set_property(GLOBAL PROPERTY gauge_animation_${name}_start ${arg_START})
endfunction()

# gauge_declared(VARIABLE MODULE WHAT): what a module declared, WHAT one of sources, gauges (the titles),
# gauge_sizes (width:height:size_x_mm of each gauge), bitmaps, named_vars, imports, file_description.
function(gauge_declared variable module what)
    get_property(value GLOBAL PROPERTY gauge_${module}_${what})
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# gauge_declared_gauge_count(VARIABLE): how many gauges the modules of the build declare together.
function(gauge_declared_gauge_count variable)
    set(count 0)
    foreach(module IN LISTS GAUGE_MODULES)
        gauge_declared(titles ${module} gauges)
        list(LENGTH titles gauges)
        math(EXPR count "${count} + ${gauges}")
    endforeach()
    set(${variable} ${count} PARENT_SCOPE)
endfunction()

set(listed "")
foreach(GAUGE_DECLARING IN LISTS GAUGE_MODULES)
    if(GAUGE_DECLARING IN_LIST listed)
        message(FATAL_ERROR "GAUGE_MODULES names the module ${GAUGE_DECLARING} twice")
    endif()
    list(APPEND listed ${GAUGE_DECLARING})
    if(NOT GAUGE_DECLARING MATCHES "^[a-z][a-z0-9_]*$")
        message(FATAL_ERROR "GAUGE_MODULES names a module \"${GAUGE_DECLARING}\": a module's name is its "
                            "file name, lower-case letters, digits and '_'")
    endif()
    set(declaration ${PROJECT_SOURCE_DIR}/gauges/${GAUGE_DECLARING}/module.cmake)
    if(NOT EXISTS ${declaration})
        message(FATAL_ERROR "module ${GAUGE_DECLARING} has no ${declaration}")
    endif()
    include(${declaration})
    get_property(declared GLOBAL PROPERTY gauge_${GAUGE_DECLARING}_declared)
    if(NOT declared)
        gauge_declaration_error("does not call gauge_module(${GAUGE_DECLARING} ...)")
    endif()
    get_property(declared GLOBAL PROPERTY gauge_${GAUGE_DECLARING}_gauges)
    if(NOT declared)
        gauge_declaration_error("declares no gauge: gauge(TITLE PIXELS WxH SIZE_X_MM mm)")
    endif()
endforeach()
set(GAUGE_DECLARING "")

# gauge_cpp_string(VARIABLE TEXT): TEXT as a C++ string literal.
function(gauge_cpp_string variable text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(${variable} "\"${text}\"" PARENT_SCOPE)
endfunction()

# gauge_write_declarations(FILE): a C++ header, declared_modules.h, listing what every module declares, for
# the programs and tests that hold each module to its declaration.
function(gauge_write_declarations file)
    set(declared_modules "")
    foreach(module IN LISTS GAUGE_MODULES)
        gauge_declared(titles ${module} gauges)
        gauge_declared(sizes ${module} gauge_sizes)
        set(gauges "")
        foreach(title size IN ZIP_LISTS titles sizes)
            gauge_cpp_string(title "${title}")
            string(REPLACE ":" ", " size "${size}")
            string(APPEND gauges "{${title}, ${size}}, ")
        endforeach()
        gauge_declared(values ${module} bitmaps)
        set(bitmaps "")
        foreach(bitmap IN LISTS values)
            string(REGEX REPLACE "^([0-9]+):([0-9]+)x([0-9]+)$" "{\\1, \\2, \\3}, " bitmap "${bitmap}")
            string(APPEND bitmaps "${bitmap}")
        endforeach()
        foreach(what named_vars imports)
            gauge_declared(values ${module} ${what})
            set(${what} "")
            foreach(value IN LISTS values)
                gauge_cpp_string(value "${value}")
                string(APPEND ${what} "${value}, ")
            endforeach()
        endforeach()
        gauge_declared(description ${module} file_description)
        gauge_cpp_string(description "${description}")
        string(APPEND declared_modules
            "    {\n"
            "        .name = \"${module}\",\n"
            "        .file_description = ${description},\n"
            "        .gauges = {${gauges}},\n"
            "        .bitmaps = {${bitmaps}},\n"
            "        .named_vars = {${named_vars}},\n"
            "        .imports = {${imports}},\n"
            "    },\n")
    endforeach()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/declared_modules.h.in ${file} @ONLY)
endfunction()
