# The import library for FSSound.dll, made from cmake/fssound.def. A module that plays sounds names the
# target fssound among its IMPORTS; its import table then asks FSSound.dll for ordinals 1, 7 and 14.
if(TARGET fssound)
    return()
endif()

find_program(GAUGE_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool REQUIRED)

set(fssound_def ${CMAKE_CURRENT_LIST_DIR}/fssound.def)
set(fssound_library ${CMAKE_BINARY_DIR}/import/libfssound.a)
add_custom_command(OUTPUT ${fssound_library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/import
    COMMAND ${GAUGE_DLLTOOL} --input-def ${fssound_def} --output-lib ${fssound_library}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/import
    DEPENDS ${fssound_def}
    COMMENT "Making the FSSound.dll import library"
    VERBATIM)
add_custom_target(fssound_import_library DEPENDS ${fssound_library})

add_library(fssound STATIC IMPORTED GLOBAL)
set_target_properties(fssound PROPERTIES IMPORTED_LOCATION ${fssound_library})
add_dependencies(fssound fssound_import_library)
