# Precompiled Qt headers for the program's libraries (ESP_PRECOMPILED_HEADERS, which
# scripts/run.sh turns on for its own build folder). Parsing Qt's headers is about half of
# compiling each of our files; one header set for the libraries on Qt Core and one for those on
# Qt Widgets, each built once and reused, take a third off the time to the first window.
# Off in build/: clang-tidy cannot read GCC's precompiled headers from build/'s compile commands.
# A library missing here simply compiles without.
set(esp_core_headers <QByteArray> <QByteArrayView> <QDateTime> <QDir> <QFileInfo> <QHash> <QList>
    <QObject> <QString> <QStringList> <QStringView> <QtGlobal>)
target_precompile_headers(esp_platform_core PRIVATE ${esp_core_headers})
foreach(library esp_stats esp_trial_rules esp_results_rules esp_journal esp_plan esp_deposit_core
                esp_run esp_app_core esp_deposit esp_analyze_rules)
    if(TARGET ${library})
        target_precompile_headers(${library} REUSE_FROM esp_platform_core)
    endif()
endforeach()
target_precompile_headers(esp_platform_widgets PRIVATE ${esp_core_headers} <QApplication> <QEvent>
    <QLineEdit> <QPainter> <QPushButton> <QTimer> <QWidget>)
foreach(target esp_windows esp_app esptest)
    if(TARGET ${target})
        target_precompile_headers(${target} REUSE_FROM esp_platform_widgets)
    endif()
endforeach()
