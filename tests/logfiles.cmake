# Log-file codec: RTF and plain text, round trips, other programs' RTF, damaged input.
add_executable(tst_logfileformat tst_logfileformat.cpp)
target_link_libraries(tst_logfileformat PRIVATE vornask_logfiles Qt6::Test)
add_test(NAME tst_logfileformat COMMAND tst_logfileformat)
set_tests_properties(tst_logfileformat PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
