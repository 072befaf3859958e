# Test code, included by the test folders: compiled unoptimised, with line tables only
# where the build keeps debug information. A test runs once and briefly, and its code
# compiles in about half the time this way; the code under test keeps the build's own
# optimisation. (These options come after the build type's -O2 -g, so they win.)
add_compile_options(-O0 $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
