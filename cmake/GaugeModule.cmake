# add_gauge_module(NAME SOURCES ... [IMPORTS lib ...] [NO_RESOURCES]) builds one gauge module: NAME.gau in
# the windows build, NAME.so in the linux32 build. Both carry the framework; the .gau also its bitmaps and
# version (its resource script written from resources/module.rc.in and the module's declaration), unless
# NO_RESOURCES (the loader's test modules) leaves the resource section out.

# Code that crosses into the host must not lean on a C runtime, unwinding or start-up code.
set(GAUGE_MODULE_COMPILE_OPTIONS -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-threadsafe-statics)

# How every shipped Windows binary is linked. No C runtime and no start-up code: the entry point returns
# TRUE and that is all that runs at load. Subsystem and OS version 4.0 so that Windows 98 and 2000 load the
# file; base relocations kept, and the DLL marked for address space randomisation and no-execute data where
# later Windows offer them (Windows 98 and 2000 ignore the marks). No time stamp, no symbols: the same source
# gives the same bytes. Five sections, laid out by windows_dll.ld.
set(GAUGE_WINDOWS_LINK_OPTIONS -nostdlib -nostartfiles -static-libgcc
    -Wl,--entry,_DllEntryPoint@12
    -Wl,--subsystem,windows:4.0
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,--dynamicbase -Wl,--nxcompat -Wl,--enable-reloc-section
    -s -Wl,--no-insert-timestamp -Wl,--disable-auto-import -Wl,--no-seh
    -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/windows_dll.ld)
set(GAUGE_WINDOWS_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows_dll.ld)

if(GAUGE_TARGET STREQUAL "windows")
    enable_language(RC)
    set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -O coff")
    include(${CMAKE_CURRENT_LIST_DIR}/FSSound.cmake)
endif()

# gauge_import_libraries(VARIABLE DLL:function...): the import libraries that give a .gau these imports.
function(gauge_import_libraries variable)
    set(libraries)
    foreach(import IN LISTS ARGN)
        string(REGEX REPLACE ":.*" "" dll "${import}")
        string(TOLOWER "${dll}" dll)
        if(dll STREQUAL "user32.dll")
            list(APPEND libraries user32)
        elseif(dll STREQUAL "msvcrt.dll")
            list(APPEND libraries msvcrt)
        elseif(dll STREQUAL "fssound.dll")
            list(APPEND libraries fssound)
        else()
            message(FATAL_ERROR "no import library is known for ${import}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES libraries)
    set(${variable} ${libraries} PARENT_SCOPE)
endfunction()

function(add_gauge_module name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NO_RESOURCES" "" "SOURCES;IMPORTS")
    add_library(${name} SHARED ${arg_SOURCES} $<TARGET_OBJECTS:gauge_framework>)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${GAUGE_MODULE_COMPILE_OPTIONS})
    set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
    set(bitmaps ${GAUGE_ARTWORK_DIR}/${name})

    if(GAUGE_TARGET STREQUAL "windows")
        if(NOT arg_NO_RESOURCES)
            # The module's resource script, from the shared template and the file description it declares.
            set(GAUGE_MODULE ${name})
            gauge_declared(GAUGE_FILE_DESCRIPTION ${name} file_description)
            set(rc ${CMAKE_BINARY_DIR}/resources/${name}.rc)
            configure_file(${PROJECT_SOURCE_DIR}/resources/module.rc.in ${rc} @ONLY)
            target_sources(${name} PRIVATE ${rc})
            file(GLOB bitmap_files ${bitmaps}/*.bmp)
            set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
                "${bitmap_files};${bitmaps}/bitmaps.rc;${PROJECT_SOURCE_DIR}/resources/gauge_version.rc")
            target_include_directories(${name} PRIVATE ${bitmaps} ${PROJECT_SOURCE_DIR}/resources)
        endif()
        set_target_properties(${name} PROPERTIES
            SUFFIX ".gau"
            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/gau
            LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/gau)
        target_link_options(${name} PRIVATE ${GAUGE_WINDOWS_LINK_OPTIONS})
        set_target_properties(${name} PROPERTIES LINK_DEPENDS ${GAUGE_WINDOWS_LINKER_SCRIPT})
        target_link_libraries(${name} PRIVATE ${arg_IMPORTS})
    else()
        set_target_properties(${name} PROPERTIES
            LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
        # No C library. Whatever the module imports in the Windows build (IMPORTS) stays undefined here,
        # under the names framework/imports.h gives, as a .gau's imports stay unbound until the loader binds
        # them: the host stand-in that loads the module (with RTLD_NOW) offers them. A module that imports
        # nothing may leave nothing undefined; the test imports_only.<module> holds the others to their
        # imports' names.
        target_link_options(${name} PRIVATE -nostdlib)
        if(NOT arg_IMPORTS)
            target_link_options(${name} PRIVATE -Wl,-z,defs)
        endif()
        if(GAUGE_SANITIZE)
            # -nostdlib keeps the compiler from adding the sanitizer runtime. The module takes its __ubsan_*
            # handlers from the runtime's shared library, the one copy the host stand-in links too; -z defs
            # still refuses anything else left undefined.
            target_link_libraries(${name} PRIVATE ubsan)
        endif()
    endif()
endfunction()
