# render_frame's command line: each case is "status|regex|arguments"; the program must end
# with that status and print text matching the regex (stdout for status 0, else stderr),
# and a refused run must leave the output name as it was.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/command_line_cases.cmake)
set(twelve "1 0 0 0 1 0 0 0 1 0 0 0")
set(eleven "0 0 0 0 0 0 0 0 0 0 0")
set(cases
    "0|usage: render_frame.*--coefficients.*Exit status|--help"
    "0|usage: render_frame|--row 1 --help"
    "2|--row given twice|--row 5 --row 6 -o ${WORK}/out.png"
    "2|-o given twice|--row 5 -o ${WORK}/a.png -o ${WORK}/out.png"
    "2|--size given twice|--row 5 --size 8x8 --size 9x9 -o ${WORK}/out.png"
    "2|--frames given twice|--row 5 --frames 2 --frames 3 -o ${WORK}/out.png"
    "2|either --row or --coefficients|--row 5 --coefficients ${twelve} -o ${WORK}/out.png"
    "2|either --row or --coefficients|--coefficients ${twelve} --row 5 -o ${WORK}/out.png"
    "2|twelve finite numbers|--coefficients nan ${eleven} -o ${WORK}/out.png"
    "2|twelve finite numbers|--coefficients ${eleven} inf -o ${WORK}/out.png"
    "2|twelve finite numbers|--coefficients ${eleven} -infinity -o ${WORK}/out.png"
    "2|twelve finite numbers|--coefficients 1e39 ${eleven} -o ${WORK}/out.png"
    "2|twelve finite numbers|--coefficients ${eleven} -o ${WORK}/out.png"
    "2|--row takes a row|--row 84 -o ${WORK}/out.png"
    "1|cannot write ${WORK}/fifo: it is not a regular file|--row 1 --size 8x8 -o ${WORK}/fifo"
    "1|cannot write ${WORK}: it is a directory|--row 1 --size 8x8 -o ${WORK}"
    "0||--coefficients ${twelve} --size 8x8 -o ${WORK}/link.png")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/out.png "kept")
file(WRITE ${WORK}/target.txt "not ours")
file(CREATE_LINK ${WORK}/target.txt ${WORK}/link.png SYMBOLIC)
execute_process(COMMAND mkfifo ${WORK}/fifo RESULT_VARIABLE made)
if(NOT made EQUAL 0)
    message(FATAL_ERROR "mkfifo failed")
endif()

check_command_line_cases(render_frame ${TOOL} ${cases})

file(READ ${WORK}/out.png kept)
file(READ ${WORK}/target.txt target)
if(NOT kept STREQUAL "kept" OR NOT target STREQUAL "not ours")
    message(SEND_ERROR "a refused run or a link changed a file that was not its output")
endif()
file(READ ${WORK}/link.png header LIMIT 4 HEX)
if(IS_SYMLINK ${WORK}/link.png OR NOT header STREQUAL "89504e47")
    message(SEND_ERROR "the link at the output name was not replaced by the PNG")
endif()
file(GLOB leftovers ${WORK}/.*)
if(leftovers)
    message(SEND_ERROR "temporary files left behind: ${leftovers}")
endif()
if(NOT EXISTS ${WORK}/fifo)
    message(SEND_ERROR "the FIFO at the output name was removed")
endif()
