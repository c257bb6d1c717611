# How every test is declared: conversor_test gives one its time limit, and
# conversor_listed_tests reads a table of tests in the one listing form that
# every table prints (a runner's `--list`, driver.js's, tests/manifest.py's),
# one test a line, its fields apart by tabs:
#
#   NAME  TIMEOUT  LABELS  FLAGS  ENVIRONMENT  WHERE  COMMAND...
#
# LABELS and ENVIRONMENT are lists apart by commas ("-" for none); FLAGS holds
# `serial` (the test runs alone) and `setup=FIXTURE`; WHERE names each place
# the test belongs to, apart by "|": a system of harness.PLACES where it runs,
# or PLACE=REASON where it is left out, and `sanitizers=REASON` leaves it out
# of a sanitized build. A test left out here is still declared, DISABLED, with
# its reason as its command, so that `ctest -N` shows it and `ctest -N -V`
# says why; a test whose WHERE does not name this build's system is not one
# of its tests. In COMMAND and TIMEOUT, @VARIABLE@ stands for that CMake
# variable of the caller (a list gives several words), @ARGS@ for ARGS.
include_guard(GLOBAL)

set(conversor_harness_dir ${CMAKE_CURRENT_LIST_DIR}/../tests)
cmake_path(NORMAL_PATH conversor_harness_dir)
file(READ ${conversor_harness_dir}/tools.json conversor_tools)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${conversor_harness_dir}/tools.json)

# CONVERSOR_TIMEOUT_PERCENT scales every limit: the mutants preset shortens
# them, so that a mutant that hangs is stopped sooner; no test of the unchanged
# program comes near even the shortened limit (scripts/prove/mutate runs it first).
set(CONVERSOR_TIMEOUT_PERCENT 100 CACHE STRING "Percent of each test's time limit")

# The system the tests run on, in the names of the runners' tables
# (harness.SYSTEMS), and whether that is a Windows program under wine.
macro(conversor_current_system)
  set(windows_under_wine OFF)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set(windows_under_wine ON)
    set(conversor_system wine)
  elseif(WIN32)
    set(conversor_system windows)
  elseif(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(conversor_system qemu)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(conversor_system linux)
  else()
    set(conversor_system posix)
  endif()
endmacro()

# The time limit CTest enforces for a listed one.
function(conversor_scaled_timeout timeout out)
  math(EXPR timeout "${timeout} * ${CONVERSOR_TIMEOUT_PERCENT} / 100")
  if(timeout LESS 20)
    set(timeout 20)
  endif()
  set(${out} ${timeout} PARENT_SCOPE)
endfunction()

# The command of a test whose tool this build has not found: it reports the
# test skipped, naming the package to install.
function(conversor_skip_command tool out)
  string(JSON package ERROR_VARIABLE unknown GET "${conversor_tools}" "${tool}")
  if(unknown)
    set(hint "(no package known: add it to tests/tools.json)")
  else()
    set(hint "(apt-get install ${package})")
  endif()
  set(${out} sh -c "echo 'SKIPPED: ${tool} not found ${hint}'\nexit 77" PARENT_SCOPE)
endfunction()

# Every test goes through here, so that none runs without a time limit: a
# fault that makes the program wait for ever shows as a failure with the test's
# name. The runners get ten seconds less, to stop their children and say what
# they waited for before CTest kills them. They find harness.py through
# PYTHONPATH. In the Windows build each test waits for wine's prefix.
function(conversor_test name timeout)
  add_test(NAME ${name} COMMAND ${ARGN})
  conversor_scaled_timeout(${timeout} timeout)
  math(EXPR inner "${timeout} - 10")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} SKIP_RETURN_CODE 77
                       ENVIRONMENT "CONVERSOR_TEST_TIMEOUT=${inner};PYTHONPATH=${conversor_harness_dir}")
  if(windows_under_wine)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

# conversor_listed_tests(FROM COMMAND... [ARGS ARGUMENT...] [PREFIX P]
#                        [LABELS LABEL...] [ENVIRONMENT VAR=VALUE...] [DEPENDS FILE...]
#                        [WITHOUT VARIABLE...])
# Runs COMMAND at configure time (again whenever DEPENDS or the harness
# change) and declares the tests it lists for this build's place: PREFIX
# before each name, LABELS and ENVIRONMENT beside each test's own; a row that
# uses a VARIABLE of WITHOUT that is empty is not declared. A row whose
# command is @GTEST@ is the unit tests: discovered from the test executable
# named by the variable `unit_tests` (a skip naming GoogleTest's package when
# it is empty).
function(conversor_listed_tests)
  cmake_parse_arguments(PARSE_ARGV 0 listed "" "PREFIX"
                        "FROM;ARGS;LABELS;ENVIRONMENT;DEPENDS;WITHOUT")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${conversor_harness_dir}/harness.py ${listed_DEPENDS})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${conversor_harness_dir} ${listed_FROM}
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${listed_FROM}: ${status}\n${listing}\n${errors}")
  endif()
  set(ARGS ${listed_ARGS})
  set(places ${conversor_system})
  if(CONVERSOR_SANITIZE)
    list(APPEND places sanitizers)
  endif()
  # Python on Windows ends its lines with CR LF.
  string(REPLACE "\r" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(POP_FRONT fields name timeout labels flags environment where)
    set(name ${listed_PREFIX}${name})
    # Where: declared here, and whether left out, with the first reason.
    string(REPLACE "|" ";" where "${where}")
    set(belongs OFF)
    set(reason)
    foreach(place IN LISTS where)
      string(REGEX MATCH "^[^=]+" at "${place}")
      if(NOT at IN_LIST places)
        continue()
      endif()
      if(at STREQUAL conversor_system)
        set(belongs ON)
      endif()
      if(place MATCHES "^[^=]+=(.+)$" AND NOT reason)
        set(reason "left out of ${at}: ${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(NOT belongs)
      continue()
    endif()
    # A test of something this build does not make is none of its tests.
    set(made ON)
    foreach(variable IN LISTS listed_WITHOUT)
      if(line MATCHES "@${variable}@" AND NOT ${variable})
        set(made OFF)
      endif()
    endforeach()
    if(NOT made)
      continue()
    endif()
    string(REPLACE "," ";" labels "${labels}")
    list(REMOVE_ITEM labels "-")
    list(APPEND labels ${listed_LABELS})
    if(reason)
      add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "${reason}")
      # It never runs, but no test is without a time limit: the floor's.
      set_tests_properties(${name} PROPERTIES DISABLED TRUE TIMEOUT 20)
    else()
      # A word that stands for no variable of this build is a mistake in
      # the table, not an empty argument.
      string(REGEX MATCHALL "@[A-Za-z_0-9]+@" used "${timeout};${fields}")
      list(REMOVE_ITEM used "@GTEST@")
      foreach(variable IN LISTS used)
        string(REPLACE "@" "" variable "${variable}")
        if(NOT DEFINED ${variable})
          message(FATAL_ERROR "${listed_FROM}: ${name}: no variable ${variable} here")
        endif()
      endforeach()
      string(CONFIGURE "${timeout}" timeout @ONLY)
      math(EXPR timeout "${timeout}")
      set(command)
      foreach(word IN LISTS fields)
        string(CONFIGURE "${word}" word @ONLY)
        list(APPEND command ${word})
      endforeach()
      if(fields STREQUAL "@GTEST@")
        if(unit_tests)
          conversor_scaled_timeout(${timeout} timeout)
          gtest_discover_tests(${unit_tests} PROPERTIES TIMEOUT ${timeout} LABELS "${labels}")
          continue()
        endif()
        conversor_skip_command(GoogleTest command)
      endif()
      conversor_test(${name} ${timeout} ${command})
      string(REPLACE "," ";" environment "${environment}")
      list(REMOVE_ITEM environment "-")
      list(APPEND environment ${listed_ENVIRONMENT})
      if(environment)
        set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${environment})
      endif()
      string(REPLACE "," ";" flags "${flags}")
      if("serial" IN_LIST flags)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
      endif()
      foreach(flag IN LISTS flags)
        if(flag MATCHES "^setup=(.+)$")
          set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${CMAKE_MATCH_1}
                               FIXTURES_REQUIRED "")
        endif()
      endforeach()
    endif()
    if(labels)
      set_property(TEST ${name} APPEND PROPERTY LABELS ${labels})
    endif()
  endforeach()
endfunction()
