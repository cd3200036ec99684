# kerno_add_library(NAME DEPS...): a static core library from every source in the calling folder.
# The core libraries link Qt Core and Network only, never Gui or Widgets.
function(kerno_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Network ${ARG_DEPS})
endfunction()

# kerno_add_tests(LIBS... [LABEL unit|integration|ui] [PORTABLE_WAIT ALL|tst_name...]): one QtTest
# executable per tst_*.cpp in the calling folder, registered with CTest under the folder's name. The
# tests named in PORTABLE_WAIT (ALL: every one) are registered a second time as NAME.portable_wait,
# run with KERNO_PORTABLE_WAIT=1 so that their workers wait through the portable SocketWait (poll and
# a socket pair) instead of the Linux one.
function(kerno_add_tests)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS;PORTABLE_WAIT" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  get_filename_component(_group ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support_*.cpp
                                       ${CMAKE_CURRENT_SOURCE_DIR}/support_*.h)
  set(_env QT_QPA_PLATFORM=offscreen ${KERNO_TEST_ENVIRONMENT})
  foreach(_t ${_tests})
    get_filename_component(_name ${_t} NAME_WE)
    set(_target ${_group}_${_name})
    add_executable(${_target} ${_t} ${_support})
    target_link_libraries(${_target} PRIVATE Qt6::Test ${ARG_LIBS})
    target_compile_definitions(${_target} PRIVATE KERNO_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
                               KERNO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    add_test(NAME ${_group}.${_name} COMMAND ${_target})
    set_tests_properties(${_group}.${_name} PROPERTIES LABELS ${ARG_LABEL}
                         ENVIRONMENT "${_env}")
    if("ALL" IN_LIST ARG_PORTABLE_WAIT OR _name IN_LIST ARG_PORTABLE_WAIT)
      add_test(NAME ${_group}.${_name}.portable_wait COMMAND ${_target})
      set_tests_properties(${_group}.${_name}.portable_wait PROPERTIES LABELS "${ARG_LABEL};portable_wait"
                           ENVIRONMENT "${_env};KERNO_PORTABLE_WAIT=1")
    endif()
  endforeach()
endfunction()
