# kv_add_test(<name> SOURCES <files...> LIBS <targets...> [DEFINITIONS <defs...>]
#             [DEPENDS <targets...>]): one GoogleTest program, built into <build>/tests, not yet
# registered with CTest (kv_register_test does that). DEPENDS names programs the test starts
# (built first); DEFINITIONS are compile definitions of the test.
function(kv_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINITIONS;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                          Threads::Threads kvhangreport)
    if(ARG_DEFINITIONS)
        target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    endif()
    # The dynamic-type check costs a quarter of a test file's compile (gtest and the fixtures are
    # classes with virtual members throughout); the code under test keeps it in its libraries.
    # Test code itself runs little: optimising it would only lengthen its compile.
    if(KV_SANITIZE)
        target_compile_options(${name} PRIVATE -fno-sanitize=vptr -O0)
    endif()
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    # In a batch a test file is included, so GCC takes a fixture of its anonymous namespace for
    # one declared in a header and warns on every case derived from it.
    if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
    # A module's test files share most of their headers (the test frameworks, the standard
    # library, the test kit): batches of a few files parse them once and keep a one-file change
    # cheap to rebuild.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                             UNITY_BUILD_BATCH_SIZE ${KV_TEST_UNITY_BATCH_SIZE})
endfunction()

# kv_register_test(<name> <program> <filter> [EACH_CASE]): the CTest entry <name> running the
# cases of <program> that <filter> selects (a --gtest_filter pattern, or "" for all) in one
# process; EACH_CASE registers those cases one by one instead, under their own names, for cases
# that are long or start programs of their own (the journeys), so they spread over the
# processors. Starting and ending a sanitised program costs about as much as a small case, so
# a process per case nearly doubled the run of the others.
function(kv_register_test name program filter)
    cmake_parse_arguments(ARG "EACH_CASE" "" "" ${ARGN})
    if(ARG_EACH_CASE)
        if(filter)
            set(only TEST_FILTER ${filter})
        endif()
        gtest_discover_tests(${program} ${only} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             PROPERTIES TIMEOUT 300)
    else()
        if(filter)
            add_test(NAME ${name} COMMAND ${program} --gtest_filter=${filter})
        else()
            add_test(NAME ${name} COMMAND ${program})
        endif()
        # The runner's limit here is the whole file's, so a case may run longer than a
        # journey's before its stacks are printed: on a busy machine twenty killed updates
        # (about twelve whole installs) took 300 s.
        set_tests_properties(${name} PROPERTIES TIMEOUT 1500
                                                ENVIRONMENT KV_HANG_REPORT_SECONDS=900)
    endif()
endfunction()

# kv_test_suites(<file> <out>): the --gtest_filter pattern of the test suites <file> defines
# (TEST, TEST_F; TEST_P under any instantiation prefix).
function(kv_test_suites file out)
    file(READ ${file} text)
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_])TEST(_F|_P)?[ \t]*\\([ \t\r\n]*[A-Za-z0-9_]+"
           found "${text}")
    set(suites)
    foreach(match ${found})
        string(REGEX MATCH "TEST(_F|_P)?[ \t]*\\([ \t\r\n]*([A-Za-z0-9_]+)$" ignored "${match}")
        if(CMAKE_MATCH_1 STREQUAL "_P")
            list(APPEND suites "*/${CMAKE_MATCH_2}")
        else()
            list(APPEND suites "${CMAKE_MATCH_2}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES suites)
    set(${out} ${suites} PARENT_SCOPE)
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
#               [EACH_CASE <file stems...> | ALL] [OWN_PROGRAM <file stems...>]):
# the tests/*.cpp of the calling folder, compiled together into one program, <prefix>_tests;
# a file named under OWN_PROGRAM, or with a main() of its own, is its own program,
# <prefix>_<file stem> (one whose link is what it tests). Each file is
# still its own CTest entry, <prefix>_<file stem>, running only that file's test suites in a
# process of its own, so a module's files fail independently; the files named under EACH_CASE
# have their cases registered one by one (kv_register_test). Two files of a program may not
# define the same suite: the entry of one would run the other's cases.
function(kv_add_tests prefix)
    if(NOT KV_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "LIBS;DEFINITIONS;DEPENDS;EACH_CASE;OWN_PROGRAM" ${ARGN})
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    set(shared_sources)
    set(entries)
    foreach(source ${test_sources})
        get_filename_component(stem ${source} NAME_WE)
        set(each_case "")
        if(stem IN_LIST ARG_EACH_CASE OR "ALL" IN_LIST ARG_EACH_CASE)
            set(each_case EACH_CASE)
        endif()
        file(STRINGS ${source} own_main REGEX "^int main[ \t]*\\(")
        if(own_main OR stem IN_LIST ARG_OWN_PROGRAM)
            kv_add_test(${prefix}_${stem} SOURCES ${source} LIBS ${ARG_LIBS}
                        DEFINITIONS ${ARG_DEFINITIONS} DEPENDS ${ARG_DEPENDS})
            kv_register_test(${prefix}_${stem} ${prefix}_${stem} "" ${each_case})
            continue()
        endif()
        kv_test_suites(${source} suites)
        if(NOT suites)
            message(FATAL_ERROR "${source}: no test suite found")
        endif()
        foreach(suite ${suites})
            string(MAKE_C_IDENTIFIER "suite_${suite}" key)
            if(DEFINED ${key})
                message(FATAL_ERROR "Test suite ${suite} is defined in both ${${key}} and "
                                    "${source}: give each file its own suite, as its CTest "
                                    "entry runs the suites of its file")
            endif()
            set(${key} ${source})
        endforeach()
        list(APPEND shared_sources ${source})
        list(JOIN suites ".*:" filter)
        list(APPEND entries "${stem}|${filter}.*|${each_case}")
    endforeach()
    if(NOT shared_sources)
        return()
    endif()
    set(program ${prefix}_tests)
    kv_add_test(${program} SOURCES ${shared_sources} LIBS ${ARG_LIBS}
                DEFINITIONS ${ARG_DEFINITIONS} DEPENDS ${ARG_DEPENDS})
    if("ALL" IN_LIST ARG_EACH_CASE)
        # Every case its own entry: one discovery of the whole program names them all.
        kv_register_test(${program} ${program} "" EACH_CASE)
        return()
    endif()
    foreach(entry ${entries})
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 stem)
        list(GET entry 1 filter)
        list(LENGTH entry fields)
        set(each_case "")
        if(fields GREATER 2)
            list(GET entry 2 each_case)
        endif()
        kv_register_test(${prefix}_${stem} ${program} ${filter} ${each_case})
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
