# The Windows build: tq70ctl and the plain layers only (no Qt, no simulator), one file that
# runs on a machine with nothing installed (static C and C++ run-times, binary file mode).
# CLI11 and nlohmann-json are header-only: the Debian packages' headers serve, through a
# folder that holds just them (the host's /usr/include must not reach the cross compiler).
set(TQ70_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TQ70_HOST_HEADERS})
foreach(dir CLI nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} missing: install libcli11-dev and nlohmann-json3-dev")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${TQ70_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${TQ70_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${TQ70_HOST_HEADERS})

add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
add_link_options(-static -static-libgcc -static-libstdc++)
# Files the C run-time opens without a mode, binary as on Linux: no line ends rewritten behind
# the program's back. The module library's own opens say so themselves (module/FileCalls.h).
link_libraries(${CMAKE_FIND_ROOT_PATH}/lib/binmode.o)
add_link_options(-s)  # no debug symbols in the one file handed out
