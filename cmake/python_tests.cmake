# The tests written in Python. Those that drive a browser need
# python3-selenium, which only Debian's own Python has: /usr/bin/python3,
# whatever python3 comes first on the PATH.

# Sets var to Debian's python3 when it imports every module named after var,
# else to var-NOTFOUND.
function(kaflo_find_debian_python var)
  find_program(KAFLO_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  set(found "${var}-NOTFOUND")
  if(KAFLO_DEBIAN_PYTHON)
    set(missing 0)
    if(ARGN)
      list(JOIN ARGN ", " modules)
      execute_process(COMMAND ${KAFLO_DEBIAN_PYTHON} -c "import ${modules}"
                      RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(missing EQUAL 0)
      set(found ${KAFLO_DEBIAN_PYTHON})
    endif()
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# Tests that this machine lacks what they need for: an error when the tests
# were asked for (BUILD_TESTING ON), else a notice and a word in the line
# configuring ends on. The caller returns.
function(kaflo_tests_cannot_run what needs short_why)
  set(why "${what} need ${needs} (scripts/install-deps)")
  if(BUILD_TESTING)
    message(FATAL_ERROR "${why}")
  endif()
  message(STATUS "${why}: left out")
  kaflo_left_out("${what}" "${short_why}")
endfunction()

# The unittest modules test_NAME.py of the calling folder, each the ctest
# test PREFIX.NAME labelled PREFIX:
#   kaflo_python_tests(PREFIX PYTHON TIMEOUT SECONDS NAMES name... [ENVIRONMENT var=value...])
function(kaflo_python_tests prefix python)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "NAMES;ENVIRONMENT")
  foreach(name IN LISTS arg_NAMES)
    add_test(NAME ${prefix}.${name}
             COMMAND ${python} -m unittest -v test_${name}
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${prefix}.${name} PROPERTIES
      ENVIRONMENT "${arg_ENVIRONMENT};PYTHONDONTWRITEBYTECODE=1"
      TIMEOUT ${arg_TIMEOUT} LABELS ${prefix})
  endforeach()
endfunction()
