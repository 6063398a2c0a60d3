# What the Windows build adds: its own backends, the version resource, and
# programs that need no DLLs besides the system's.

enable_language(RC)

# Boost is used for headers only, which are the same for every target: the
# build machine's are borrowed, without the rest of its /usr/include.
if(CMAKE_CROSSCOMPILING AND NOT Boost_INCLUDE_DIR)
  set(KELVARO_HOST_BOOST /usr/include/boost CACHE PATH "Boost headers of the build machine")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-boost)
  file(CREATE_LINK ${KELVARO_HOST_BOOST} ${CMAKE_BINARY_DIR}/host-boost/boost SYMBOLIC)
  set(Boost_INCLUDE_DIR ${CMAKE_BINARY_DIR}/host-boost CACHE PATH "" FORCE)
  set(Boost_NO_BOOST_CMAKE ON)
endif()

# utfcpp is header-only too; its folder holds nothing but its own headers,
# so the build machine's is used as it is.
if(CMAKE_CROSSCOMPILING AND NOT TARGET utf8cpp)
  set(KELVARO_HOST_UTF8CPP /usr/include/utf8cpp CACHE PATH "utfcpp headers of the build machine")
  if(NOT EXISTS ${KELVARO_HOST_UTF8CPP}/utf8/cpp17.h)
    message(FATAL_ERROR "No utfcpp headers in ${KELVARO_HOST_UTF8CPP}: install libutfcpp-dev (scripts/setup does)")
  endif()
  add_library(utf8cpp INTERFACE IMPORTED GLOBAL)
  target_include_directories(utf8cpp SYSTEM INTERFACE ${KELVARO_HOST_UTF8CPP})
endif()

# nlohmann-json is header-only as well; the build machine's headers are
# borrowed the way Boost's are, without the rest of its /usr/include.
if(CMAKE_CROSSCOMPILING AND NOT TARGET nlohmann_json::nlohmann_json)
  set(KELVARO_HOST_NLOHMANN_JSON /usr/include/nlohmann CACHE PATH "nlohmann-json headers of the build machine")
  if(NOT EXISTS ${KELVARO_HOST_NLOHMANN_JSON}/json.hpp)
    message(FATAL_ERROR "No nlohmann-json headers in ${KELVARO_HOST_NLOHMANN_JSON}: install nlohmann-json3-dev (scripts/setup does)")
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-nlohmann-json)
  file(CREATE_LINK ${KELVARO_HOST_NLOHMANN_JSON} ${CMAKE_BINARY_DIR}/host-nlohmann-json/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-nlohmann-json)
endif()

# The C++ runtime and winpthreads go into each executable, so an .exe runs
# where it is copied (and under Wine) on its own.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)

set(KELVARO_PLATFORM_SOURCES
  platform/serial_win32.cpp
  platform/port_restore_win32.cpp
  platform/read_file_win32.cpp
  platform/same_file_win32.cpp
  platform/whole_file_win32.cpp
  platform/data_folder_win32.cpp
  platform/sha256_win32.cpp
  platform/text_win32.cpp
  platform/command_line_win32.cpp
  platform/version_info_win32.cpp
  platform/port_path_win32.cpp
  platform/open_failure_hint_win32.cpp
  comm/port_enumeration_win32.cpp
)
# version: the version resource; bcrypt: SHA-256 (CNG); shell32, ole32 and
# uuid: the user's local application data folder.
set(KELVARO_PLATFORM_LIBRARIES version bcrypt shell32 ole32 uuid)
set(KELVARO_CLI_PLATFORM_SOURCES
  cli/port_help_win32.cpp
  cli/port_list_win32.cpp
  cli/stop_requests_win32.cpp
  cli/terminal_text_win32.cpp
)
# The terminal program takes its arguments as the system has them, in UTF-16.
set(KELVARO_CLI_MAIN cli/main_win32.cpp)
set(KELVARO_CLI_LINK_OPTIONS -municode)

# The version resource: the same values the ELF record carries elsewhere.
function(kelvaro_version_numbers version out)
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    math(EXPR n "${n} + 1")
  endwhile()
  list(JOIN parts "," joined)
  set(${out} ${joined} PARENT_SCOPE)
endfunction()
