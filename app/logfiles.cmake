# Saving and opening the log view's content (RTF and plain text); Qt Core and Gui only, no widgets.
add_library(vornask_logfiles STATIC LogFileFormat.cpp LogFileFormat.h)
target_link_libraries(vornask_logfiles PUBLIC Qt6::Core Qt6::Gui)
target_include_directories(vornask_logfiles PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
