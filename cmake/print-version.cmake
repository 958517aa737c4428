# Prints the project version from the top-level list file: cmake -P print-version.cmake
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt line REGEX "^project\\(kzr11 VERSION ")
string(REGEX REPLACE ".*VERSION ([0-9.]+).*" "\\1" version "${line}")
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version}")
