# TQ70_FUZZ builds the libFuzzer targets under fuzz/. Every target of ours then carries
# libFuzzer's coverage hooks and AddressSanitizer + UBSan, so the fuzzers steer by the
# branches of the code they drive and stop at its first fault; the fuzz targets alone
# link libFuzzer's driver (-fsanitize=fuzzer). libFuzzer comes with clang only.
if(NOT TQ70_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TQ70_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ "
                      "(and -DCMAKE_C_COMPILER=clang)")
endif()
add_compile_options(
  "$<$<COMPILE_LANGUAGE:CXX>:-fsanitize=fuzzer-no-link,address,undefined>"
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize-recover=undefined>"
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-omit-frame-pointer>")
add_link_options(-fsanitize=address,undefined)
