# Runs the bridge on real pseudo-terminals, so it is POSIX-only.
add_executable(tst_serialbridge ${CMAKE_CURRENT_LIST_DIR}/tst_serialbridge.cpp ${CMAKE_CURRENT_LIST_DIR}/PtyUtil.h)
target_link_libraries(tst_serialbridge PRIVATE vornask_bridge Qt6::Test util)
add_test(NAME tst_serialbridge COMMAND tst_serialbridge)
set_tests_properties(tst_serialbridge PROPERTIES TIMEOUT 300)
