# Sourced by the build scripts. split_build_args ARG...: the cmake arguments go to the
# array `configure`, the names after --target to the array `targets` (a name ends at the
# next argument that starts with '-').
split_build_args() {
  configure=()
  targets=()
  while (($#)); do
    if [[ $1 == --target ]]; then
      shift
      while (($#)) && [[ $1 != -* ]]; do targets+=("$1"); shift; done
    else
      configure+=("$1")
      shift
    fi
  done
}
