# Windows programs of a cross build run under Wine: ctest (and GoogleTest's test discovery) start
# them through wine-run.sh, made here. It runs them in the build's own Wine prefix, with the DLLs
# of Qt, ICU and the MinGW-w64 runtime on Wine's path and the IPA fonts for the offscreen
# platform (which reads fonts from one folder on Windows).
find_program(ESP_WINE wine REQUIRED)
set(ESP_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the programs run in")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-runtime.cmake)

# A Linux path as Wine shows it: drive Z: is the root.
function(esp_wine_path out path)
    string(REPLACE "/" "\\" path "${path}")
    set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

set(wine_dirs)
foreach(dir ${ESP_WINDOWS_DLL_DIRS} ${ESP_MINGW_RUNTIME_DIRS})
    esp_wine_path(dir "${dir}")
    list(APPEND wine_dirs "${dir}")
endforeach()
list(JOIN wine_dirs ";" ESP_WINE_PATH)

set(ESP_WINE_FONTS ${CMAKE_BINARY_DIR}/fonts)
file(MAKE_DIRECTORY ${ESP_WINE_FONTS})
file(GLOB ipa_fonts /usr/share/fonts/opentype/ipafont-gothic/*.ttf
     /usr/share/fonts/truetype/fonts-japanese-gothic.ttf)
foreach(font ${ipa_fonts})
    get_filename_component(name "${font}" NAME)
    file(CREATE_LINK "${font}" "${ESP_WINE_FONTS}/${name}" SYMBOLIC)
endforeach()
esp_wine_path(ESP_WINE_FONTS_WINDOWS "${ESP_WINE_FONTS}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
