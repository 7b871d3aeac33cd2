# Regenerates the named-colour table and fails when it differs from the
# checked-in file.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(COMMAND ${Python3_EXECUTABLE} ${GENERATOR} ${SOURCE} ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen_color_names.py failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${CHECKED_IN} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "drawing/color_names.cpp differs from the generator's output: regenerate it")
endif()
