# What `run.sh` and `package.sh` build: the three programs and the compressed manual pages,
# which is everything `cmake --install build` installs and every program the README runs
# from build/ (tests/install/check-walkthrough.sh checks both). The test command builds
# the rest. Sourced: sets the array `programs`.
programs=(tq70-console tq70ctl tq70-sim tq70_packaging_files)
