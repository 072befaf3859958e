# Fails when a source file includes a layer it must not depend on. Lower layers never
# include higher ones; the simulated module includes none of the console's code, so that
# the two cannot share a fault.
#   cmake -DROOT=<source tree> -P check-layers.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

# layer: the folders its files must not include
set(forbidden_core protocol serial detect module settings gateway console cli sim)
set(forbidden_protocol serial detect module settings gateway console cli sim)
set(forbidden_serial detect module settings gateway console cli sim)
set(forbidden_detect module settings gateway console cli sim)
set(forbidden_module settings gateway console cli sim)
set(forbidden_gateway settings record console cli sim)
set(forbidden_settings detect module gateway console cli sim)
set(forbidden_record settings gateway console cli sim)
set(forbidden_sim core protocol serial detect module settings gateway console cli)

set(faults "")
foreach(layer core protocol serial detect module gateway settings record sim)
  file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      foreach(target IN LISTS forbidden_${layer})
        if(line MATCHES "\"${target}/")
          file(RELATIVE_PATH where "${ROOT}" "${source}")
          string(STRIP "${line}" line)
          list(APPEND faults "${where}: ${line} (${layer} must not include ${target})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes across a forbidden layer boundary:\n  ${text}")
endif()
message(STATUS "layers: no forbidden include")
