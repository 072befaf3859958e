// tq70_bench_exec PROGRAM [ARGS...]: reads CLOCK_MONOTONIC, puts it in TQ70_EXEC_NS and
// replaces itself with PROGRAM. The program's own clock reading minus the stamp is its
// start-up from the exec on: loading and linking its libraries included, the fork of the
// caller left out.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ProbeSupport.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
  setenv(tq70::bench::kExecStampVariable, std::to_string(ns).c_str(), 1);
  execv(argv[1], argv + 1);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1], std::strerror(errno));
  return 127;
}
