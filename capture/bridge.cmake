# The serial bridge: Qt Core and SerialPort only, so tests and benchmarks link it without a window.
add_library(vornask_bridge STATIC
    ${CMAKE_CURRENT_LIST_DIR}/SerialBridge.h
    ${CMAKE_CURRENT_LIST_DIR}/SerialBridge.cpp)
target_include_directories(vornask_bridge PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vornask_bridge PUBLIC Qt6::Core Qt6::SerialPort)
