# kv_add_test(<name> SOURCES <files...> LIBS <targets...> [DEFINITIONS <defs...>]
#             [DEPENDS <targets...>])
# One GoogleTest program; its cases are registered with CTest one by one. DEPENDS names
# programs the test starts (built first); DEFINITIONS are compile definitions of the test.
function(kv_add_test name)
    if(NOT KV_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINITIONS;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                          Threads::Threads)
    if(ARG_DEFINITIONS)
        target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    endif()
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
endfunction()

# kv_add_benchmark(<name> SOURCES <files...> LIBS <targets...>): named <name>_bench, run by `make bench`.
function(kv_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name}_bench ${ARG_SOURCES})
    target_link_libraries(${name}_bench PRIVATE ${ARG_LIBS} benchmark::benchmark_main
                          Threads::Threads)
    set_target_properties(${name}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                          ${CMAKE_BINARY_DIR}/bench)
endfunction()

# kv_add_tests(<prefix> LIBS <targets...> [DEFINITIONS <defs...>] [DEPENDS <targets...>]):
# one test program per tests/*.cpp of the calling folder, named <prefix>_<file stem>, so a
# module's test files build and fail independently.
function(kv_add_tests prefix)
    cmake_parse_arguments(ARG "" "" "LIBS;DEFINITIONS;DEPENDS" ${ARGN})
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    foreach(source ${test_sources})
        get_filename_component(stem ${source} NAME_WE)
        kv_add_test(${prefix}_${stem} SOURCES ${source} LIBS ${ARG_LIBS}
                    DEFINITIONS ${ARG_DEFINITIONS} DEPENDS ${ARG_DEPENDS})
    endforeach()
endfunction()

# kv_add_module(<dir>): adds a source folder once it holds code, so a module's folder can be
# laid out before its first source lands.
function(kv_add_module dir)
    file(GLOB module_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    if(module_sources AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
    endif()
endfunction()

# $<LINK_LIBRARY:KV_NO_AS_NEEDED,lib>: keeps `lib` needed even when nothing references a symbol
# of it, for libraries whose work is done when they load (window classes registered by name).
set(CMAKE_LINK_LIBRARY_USING_KV_NO_AS_NEEDED
    "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_KV_NO_AS_NEEDED_SUPPORTED TRUE)
