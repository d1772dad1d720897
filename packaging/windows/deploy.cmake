# Installs the DLLs the programs load, found by walking their imports (and the imports of what
# they import), never from a list kept by hand. Run by `cmake --install` (and so by CPack) with:
#   ESP_DEPLOY_ROOTS        the programs and plugins whose imports are walked
#   ESP_DEPLOY_DIRS         folders holding the DLLs we ship (Qt, ICU, the MinGW-w64 runtime)
#   ESP_DEPLOY_SYSTEM_DIRS  folders holding Windows' own DLLs (Wine's builds of them): an import
#                           found there is the system's and is not shipped
#   ESP_OBJDUMP, ESP_STRIP  MinGW-w64's binutils
# An import found nowhere fails the install: the package would not start on a clean Windows.

cmake_policy(VERSION 3.22)

function(esp_dll_map out)
    foreach(dir ${ARGN})
        # Drivers (winspool.drv) are DLLs too.
        file(GLOB dlls LIST_DIRECTORIES false "${dir}/*.dll" "${dir}/*.DLL" "${dir}/*.drv")
        foreach(dll ${dlls})
            get_filename_component(name "${dll}" NAME)
            string(TOLOWER "${name}" name)
            if(NOT DEFINED map_${name})
                set(map_${name} "${dll}")
                set(${out}_${name} "${dll}" PARENT_SCOPE)
            endif()
        endforeach()
    endforeach()
endfunction()

esp_dll_map(ours ${ESP_DEPLOY_DIRS})
esp_dll_map(system ${ESP_DEPLOY_SYSTEM_DIRS})

set(queue ${ESP_DEPLOY_ROOTS})
set(seen)
set(shipped)
set(missing)
while(queue)
    list(POP_FRONT queue file)
    execute_process(COMMAND "${ESP_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "objdump could not read ${file}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
    foreach(import ${imports})
        string(REGEX REPLACE "^DLL Name: " "" name "${import}")
        string(STRIP "${name}" name)
        string(TOLOWER "${name}" key)
        if(key IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${key})
        if(DEFINED ours_${key})
            list(APPEND shipped "${ours_${key}}")
            list(APPEND queue "${ours_${key}}")
        elseif(NOT DEFINED system_${key} AND NOT key MATCHES "^(api|ext)-ms-")
            list(APPEND missing "${name} (imported by ${file})")
        endif()
    endforeach()
endwhile()

if(missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "DLLs not found for the package:\n  ${text}")
endif()

list(SORT shipped)
foreach(dll ${shipped})
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}" TYPE SHARED_LIBRARY FILES "${dll}")
    get_filename_component(name "${dll}" NAME)
    execute_process(COMMAND "${ESP_STRIP}" --strip-unneeded
                            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${name}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "could not strip ${name}")
    endif()
endforeach()
