# Forwarding latency and idle CPU of the serial bridge, on pseudo-terminals (POSIX-only).
add_executable(bench_forward_latency ${CMAKE_CURRENT_LIST_DIR}/bench_forward_latency.cpp)
target_link_libraries(bench_forward_latency PRIVATE vornask_bridge util)
