# Runs the converter on one input in a fresh directory and compares the file
# it writes with the expected one, byte for byte.
#
#   cmake -D PROGRAM=<stateconv or amp2pic> -D INPUT=<state file>
#         -D OUTPUT=<name of the file written> -D EXPECTED=<file>
#         -D WORK_DIR=<scratch directory> [-D EMULATOR=<command words, |-separated>]
#         -P check_sample_output.cmake
#
# EMULATOR runs the converter in a cross build.
string(REPLACE "|" ";" emulator "${EMULATOR}")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
get_filename_component(input_name "${INPUT}" NAME)
file(COPY "${INPUT}" DESTINATION "${WORK_DIR}")
execute_process(COMMAND ${emulator} "${PROGRAM}" "${input_name}"
    WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${input_name} exited with ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/${OUTPUT}" "${EXPECTED}"
    RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${WORK_DIR}/${OUTPUT} differs from ${EXPECTED}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
