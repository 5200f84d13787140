# Writes a C++ source holding the engine's modules and plug-ins, so that the
# daemon can describe and serve them wherever it lies.
#   cmake -DENGINE_DIR=<engine folder> -DOUTPUT=<file.cpp> -P EmbedShippedFiles.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ENGINE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "ENGINE_DIR and OUTPUT are required")
endif()

file(GLOB_RECURSE files RELATIVE "${ENGINE_DIR}"
  "${ENGINE_DIR}/modules/*.lua" "${ENGINE_DIR}/src/lua/*.lua")
list(SORT files)

set(body "// Generated from the engine folder by EmbedShippedFiles.cmake. Do not edit.\n")
string(APPEND body "#include \"ShippedFiles.h\"\n\nnamespace korveld {\nnamespace {\n")
set(entries "")
set(index 0)
foreach(rel IN LISTS files)
  file(READ "${ENGINE_DIR}/${rel}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # a line break every 24 bytes keeps the generated file readable
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
  string(APPEND body "// ${rel}\nconst unsigned char file${index}[] = {\n    ${bytes}0x00};\n")
  string(APPEND entries "    {\"${rel}\", file${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "} // namespace\n\n")
if(index EQUAL 0)
  string(APPEND body "const ShippedFile kShippedFiles[] = {{\"\", nullptr, 0}};\n")
  string(APPEND body "const std::size_t kShippedFileCount = 0;\n")
else()
  string(APPEND body "const ShippedFile kShippedFiles[] = {\n${entries}};\n")
  string(APPEND body "const std::size_t kShippedFileCount = ${index};\n")
endif()
string(APPEND body "\n} // namespace korveld\n")

file(WRITE "${OUTPUT}.new" "${body}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
