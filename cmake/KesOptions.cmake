# Compiler settings shared by every target of the project: link kes_options.
add_library(kes_options INTERFACE)
target_compile_features(kes_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(kes_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2 -Wcast-qual -Wundef
    -Wmissing-declarations $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast> -Werror)
target_include_directories(kes_options INTERFACE ${CMAKE_SOURCE_DIR})

if(KES_SANITIZE)
    string(REPLACE ";" "," _kes_san "${KES_SANITIZE}")
    target_compile_options(kes_options INTERFACE -fsanitize=${_kes_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(kes_options INTERFACE -fsanitize=${_kes_san})
endif()

# Qt-side settings, added by targets that use Qt.
add_library(kes_qt_options INTERFACE)
target_compile_definitions(kes_qt_options INTERFACE QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII)

# kes_add_test(name LABEL label SOURCES ... LIBS ...): one GoogleTest binary registered with CTest.
function(kes_add_test name)
    cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;EXTRA_LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE kes_options ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
        PROPERTIES LABELS ${T_LABEL}
        DISCOVERY_TIMEOUT 60)
    # A list of labels does not survive the discovery script's PROPERTIES, so further labels are set by a
    # script that CTest runs after the discovered tests are defined.
    if(T_EXTRA_LABELS)
        set(_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
        file(WRITE ${_script} "if(DEFINED ${name}_TESTS)\n"
            "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABEL};${T_EXTRA_LABELS}\")\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
    endif()
endfunction()
