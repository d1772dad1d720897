# The Windows package (scripts/windows.sh): one folder holding the programs, the DLLs they load,
# Qt's windows platform and style plugins, qt.conf and Qt's Japanese texts; CPack makes a portable
# zip of it and a 64-bit NSIS installer in Japanese and English.
set(ESP_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS esptest esptest-analyze RUNTIME DESTINATION .)
# The lab client library, opened only when a run deposits, sits beside esptest.exe; Windows finds
# the DLLs it imports (libpq and OpenSSL's) in the same folder.
set(ESP_LAB_CLIENT_ROOT)
if(TARGET esptest-lab)
    install(TARGETS esptest-lab LIBRARY DESTINATION .)
    set(ESP_LAB_CLIENT_ROOT "$<TARGET_FILE:esptest-lab>")
endif()
install(FILES ${ESP_WINDOWS_DIR}/qt.conf ${ESP_WINDOWS_DIR}/../icons/esptest.ico DESTINATION .)

# Qt's own Japanese texts (buttons of message boxes, file dialogs): the translation files are the
# same on every system, so the build machine's are shipped.
find_file(ESP_QTBASE_JA qtbase_ja.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT ESP_QTBASE_JA)
    message(FATAL_ERROR "qtbase_ja.qm not found: install qt6-translations-l10n")
endif()
install(FILES ${ESP_QTBASE_JA} DESTINATION translations)

# The plugins Qt Widgets loads on Windows: the windows platform and the native style.
set(plugins)
foreach(plugin QWindowsIntegrationPlugin:platforms QWindowsVistaStylePlugin:styles)
    string(REPLACE ":" ";" pair ${plugin})
    list(GET pair 0 target)
    list(GET pair 1 folder)
    get_target_property(location Qt6::${target} IMPORTED_LOCATION_RELEASE)
    if(NOT location)
        get_target_property(location Qt6::${target} IMPORTED_LOCATION)
    endif()
    install(FILES ${location} DESTINATION plugins/${folder})
    list(APPEND plugins ${location})
endforeach()

# Every DLL those import, found by walking the imports (deploy.cmake): Qt's and ICU's folders,
# the MinGW-w64 runtime beside the compiler, and Windows' own DLLs as Wine has them to tell the
# system's imports apart.
include(${PROJECT_SOURCE_DIR}/cmake/mingw-runtime.cmake)
set(ESP_WINDOWS_SYSTEM_DLL_DIRS "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
    CACHE STRING "Folders holding Windows' own DLLs")
set(deploy_dirs ${ESP_WINDOWS_DLL_DIRS} ${ESP_MINGW_RUNTIME_DIRS})
install(CODE "
    set(ESP_DEPLOY_ROOTS \"$<TARGET_FILE:esptest>;$<TARGET_FILE:esptest-analyze>;${ESP_LAB_CLIENT_ROOT};${plugins}\")
    set(ESP_DEPLOY_DIRS \"${deploy_dirs}\")
    set(ESP_DEPLOY_SYSTEM_DIRS \"${ESP_WINDOWS_SYSTEM_DLL_DIRS}\")
    set(ESP_OBJDUMP \"${CMAKE_OBJDUMP}\")
    set(ESP_STRIP \"${CMAKE_STRIP}\")")
install(SCRIPT ${ESP_WINDOWS_DIR}/deploy.cmake)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME esptest)
set(CPACK_PACKAGE_VENDOR "esptest maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Japanese ESP guessing test (○ or ×)")
set(CPACK_PACKAGE_FILE_NAME esptest-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY esptest)
set(CPACK_STRIP_FILES ON)
# Our own installer script (NSIS.template.in beside this file): 64-bit, Japanese and English,
# Start-menu entry, "Open with" for results files, uninstaller.
list(PREPEND CMAKE_MODULE_PATH ${ESP_WINDOWS_DIR})
set(CPACK_ESP_ICON "${ESP_WINDOWS_DIR}/../icons/esptest.ico")
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS -INPUTCHARSET UTF8)
include(CPack)
