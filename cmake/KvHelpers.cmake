# kv_add_test(<name> SOURCES <files...> LIBS <targets...> [DEFINITIONS <defs...>]
#             [DEPENDS <targets...>] [EACH_CASE])
# One GoogleTest program, registered with CTest as one test that runs all its cases in one
# process: starting and ending a sanitised program costs about as much as a small case, so a
# process per case nearly doubled the run. EACH_CASE registers its cases one by one instead, for programs
# whose cases are long or start programs of their own (the journeys), so they spread over the
# processors. DEPENDS names programs the test starts (built first); DEFINITIONS are compile
# definitions of the test.
function(kv_add_test name)
    if(NOT KV_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "EACH_CASE" "" "SOURCES;LIBS;DEFINITIONS;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                          Threads::Threads kvhangreport)
    if(ARG_DEFINITIONS)
        target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    endif()
    # The dynamic-type check costs a quarter of a test file's compile (gtest and the fixtures are
    # classes with virtual members throughout); the code under test keeps it in its libraries.
    if(KV_SANITIZE)
        target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
    endif()
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    # A test program is mostly one file: a batch would only wrap it.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                             UNITY_BUILD OFF)
    if(ARG_EACH_CASE)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             PROPERTIES TIMEOUT 300)
    else()
        add_test(NAME ${name} COMMAND ${name})
        # The runner's limit here is the whole program's, so a case may run longer than a
        # journey's before its stacks are printed: on a busy machine twenty killed updates
        # (about twelve whole installs) took 300 s.
        set_tests_properties(${name} PROPERTIES TIMEOUT 1500
                                                ENVIRONMENT KV_HANG_REPORT_SECONDS=900)
    endif()
endfunction()

# kv_add_benchmark(<name> SOURCES <files...> LIBS <targets...>): named <name>_bench, run by `make bench`.
function(kv_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name}_bench ${ARG_SOURCES})
    target_link_libraries(${name}_bench PRIVATE ${ARG_LIBS} benchmark::benchmark_main
                          Threads::Threads)
    set_target_properties(${name}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                          ${CMAKE_BINARY_DIR}/bench)
    # The test build runs no benchmark: there they are built only when asked for by name.
    if(KV_TESTS)
        set_target_properties(${name}_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endfunction()

# kv_add_tests(<prefix> LIBS <targets...> [DEFINITIONS <defs...>] [DEPENDS <targets...>]
#               [EACH_CASE <file stems...> | ALL]):
# one test program per tests/*.cpp of the calling folder, named <prefix>_<file stem>, so a
# module's test files build and fail independently; the files named under EACH_CASE have their
# cases registered one by one (kv_add_test).
function(kv_add_tests prefix)
    cmake_parse_arguments(ARG "" "" "LIBS;DEFINITIONS;DEPENDS;EACH_CASE" ${ARGN})
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    foreach(source ${test_sources})
        get_filename_component(stem ${source} NAME_WE)
        set(each_case "")
        if(stem IN_LIST ARG_EACH_CASE OR "ALL" IN_LIST ARG_EACH_CASE)
            set(each_case EACH_CASE)
        endif()
        kv_add_test(${prefix}_${stem} SOURCES ${source} LIBS ${ARG_LIBS}
                    DEFINITIONS ${ARG_DEFINITIONS} DEPENDS ${ARG_DEPENDS} ${each_case})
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

# kv_add_fuzz(<name> SOURCES <files...> LIBS <targets...> SEEDS <folder>): the libFuzzer target
# <name>_fuzz, built only with KV_FUZZ=ON (clang) into <build>/fuzz, with its seed folder
# recorded beside it for `make fuzz` (tools/run-fuzz.sh). Every library of the fuzz build is
# compiled for coverage, so the code under test needs nothing more.
function(kv_add_fuzz name)
    if(NOT KV_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name}_fuzz ${ARG_SOURCES})
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzz PRIVATE ${ARG_LIBS})
    set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    if(ARG_SEEDS)
        get_filename_component(seeds ${ARG_SEEDS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}_fuzz.seeds "${seeds}\n")
    endif()
endfunction()

# kv_fuzz_targets(<dir> <out>): every target named *_fuzz in <dir> and below, however made.
function(kv_fuzz_targets dir out)
    set(found)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        if(target MATCHES "_fuzz$")
            list(APPEND found ${target})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        kv_fuzz_targets(${subdir} below)
        list(APPEND found ${below})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()
