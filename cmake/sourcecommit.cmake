# Writes the source commit the build is made from into OUTPUT as a C++ header, and touches it only
# when that changed, so that a build after a new commit names the new one and nothing else is
# rebuilt. A tree that is no git checkout of its own (a source package, a folder copied out) is
# "unknown"; sources changed since the commit add "-dirty".
# Usage: cmake -DSOURCE_DIR=... -DOUTPUT=... -P sourcecommit.cmake
set(commit "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top RESULT_VARIABLE status ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    # Only the project's own checkout: not a repository the folder happens to lie in.
    if(status EQUAL 0)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${SOURCE_DIR}" source)
    endif()
    if(status EQUAL 0 AND top STREQUAL source)
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse HEAD
                        OUTPUT_VARIABLE head RESULT_VARIABLE status ERROR_QUIET
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(status EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
            set(commit "${head}")
            # No optional locks: a build never writes the index a commit beside it may be using.
            execute_process(COMMAND "${GIT_EXECUTABLE}" --no-optional-locks -C "${SOURCE_DIR}"
                                    status --porcelain
                                    --untracked-files=no
                            OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
            if(NOT status EQUAL 0 OR NOT changes STREQUAL "")
                set(commit "${commit}-dirty")
            endif()
        endif()
    endif()
endif()
file(WRITE "${OUTPUT}.new" "// Written by cmake/sourcecommit.cmake at build time.\n#pragma once\n#define ESP_SOURCE_COMMIT \"${commit}\"\n")
configure_file("${OUTPUT}.new" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.new")
