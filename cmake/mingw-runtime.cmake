# Where the DLLs of a Windows build come from: Qt's and ICU's folders (given by scripts/windows.sh)
# and the MinGW-w64 runtime's, beside the compiler. The tests under Wine load them from there, and
# the packages ship them from there.
include_guard(GLOBAL)

set(ESP_WINDOWS_DLL_DIRS "" CACHE STRING "Folders holding the Qt and ICU DLLs for Windows")
set(ESP_MINGW_RUNTIME_DIRS)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${found}")
        get_filename_component(dir "${found}" DIRECTORY)
        list(APPEND ESP_MINGW_RUNTIME_DIRS ${dir})
    endif()
endforeach()
