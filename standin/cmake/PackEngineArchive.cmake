# Packs the engine archive from a fresh staging folder, so that every entry
# is relative and folder entries are present.
#   cmake -DENGINE_DIR=<engine folder> -DDAEMON=<korveld executable>
#         -DSTAGE=<staging folder> -DARCHIVE=<archive.tar.gz> [-DSTRIP=<strip tool>]
#         -P PackEngineArchive.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var ENGINE_DIR DAEMON STAGE ARCHIVE)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is required")
  endif()
endforeach()
if(NOT IS_ABSOLUTE "${STAGE}" OR NOT STAGE MATCHES "engine_stage$")
  message(FATAL_ERROR "refusing to use '${STAGE}' as the staging folder")
endif()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")

# the daemon, always named korveld inside the archive
file(COPY_FILE "${DAEMON}" "${STAGE}/korveld")
# Shipped without its debug information and symbols, as engines ship: the
# program unpacks the archive at every start, and the daemon built with
# debug information is more than ten times its stripped size.
if(STRIP)
  execute_process(COMMAND "${STRIP}" --strip-all "${STAGE}/korveld" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "stripping the daemon failed (${rc})")
  endif()
endif()
file(CHMOD "${STAGE}/korveld"
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

file(COPY "${ENGINE_DIR}/updater.lua" "${ENGINE_DIR}/modules" "${ENGINE_DIR}/src"
  DESTINATION "${STAGE}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  PATTERN "*~" EXCLUDE
  PATTERN ".*.swp" EXCLUDE
  PATTERN ".DS_Store" EXCLUDE)

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar czf "${ARCHIVE}.part" korveld updater.lua modules src
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${ARCHIVE}.part")
  message(FATAL_ERROR "packing the engine archive failed (${rc})")
endif()
file(RENAME "${ARCHIVE}.part" "${ARCHIVE}")
