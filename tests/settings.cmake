add_executable(tst_inifile tst_inifile.cpp)
target_link_libraries(tst_inifile PRIVATE vornask_settings Qt6::Test)
add_test(NAME tst_inifile COMMAND tst_inifile)
