# The settings file "Vornask.ini": reading and writing without widgets, so that it can be tested alone.
add_library(vornask_settings STATIC IniFile.cpp IniFile.h)
target_link_libraries(vornask_settings PUBLIC Qt6::Core)
target_include_directories(vornask_settings PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/decode)
