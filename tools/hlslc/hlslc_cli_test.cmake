# hlslc's command line, inputs and outputs: each case is "status|regex|arguments"; hlslc must
# end with that status and print text matching the regex (stdout for status 0, else stderr).
# Afterwards the source, a link's target and the special files must be as they were.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/command_line_cases.cmake)
set(compile "-T ps_2_0 -E PS_SimpleShader")
set(cases
    "0|usage: hlslc.*Exit status|--help"
    "0|usage: hlslc|-T ps_2_0 --help"
    "1|cannot read ${WORK}/folder: it is a directory|${compile} -Fo ${WORK}/out.bin ${WORK}/folder"
    "1|cannot read ${WORK}/fifo: it is not a regular file|${compile} -Fo ${WORK}/out.bin ${WORK}/fifo"
    "1|cannot read /dev/zero: it is not a regular file|${compile} -Fo ${WORK}/out.bin /dev/zero"
    "1|cannot read ${WORK}/absent.hlsl: No such file or directory|${compile} -Fo ${WORK}/out.bin ${WORK}/absent.hlsl"
    "1|cannot read ${WORK}/big.hlsl: larger than 1048576 bytes|${compile} -Fo ${WORK}/out.bin ${WORK}/big.hlsl"
    "2|an output would overwrite the source|${compile} -Fo ${WORK}/src.hlsl ${WORK}/src.hlsl"
    "2|an output would overwrite the source|${compile} -Fo ${WORK}/out.bin -Fc ${WORK}/./src.hlsl ${WORK}/src.hlsl"
    "2|an output would overwrite the source|${compile} -Fo ${WORK}/src-link.hlsl ${WORK}/src.hlsl"
    "2|-Fo and -Fc name the same file|${compile} -Fo ${WORK}/x -Fc ${WORK}/x ${WORK}/src.hlsl"
    "1|cannot write ${WORK}/fifo: it is not a regular file|${compile} -Fo ${WORK}/fifo ${WORK}/src.hlsl"
    "0||${compile} -Fo ${WORK}/link.bin -Fc ${WORK}/out.txt ${WORK}/src.hlsl")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/folder)
file(COPY_FILE ${SOURCE} ${WORK}/src.hlsl)
file(CREATE_LINK ${WORK}/src.hlsl ${WORK}/src-link.hlsl SYMBOLIC)
file(WRITE ${WORK}/target.txt "not ours")
file(CREATE_LINK ${WORK}/target.txt ${WORK}/link.bin SYMBOLIC)
string(REPEAT "/* padding */\n" 75000 padding)
file(WRITE ${WORK}/big.hlsl "${padding}")
execute_process(COMMAND mkfifo ${WORK}/fifo RESULT_VARIABLE made)
if(NOT made EQUAL 0)
    message(FATAL_ERROR "mkfifo failed")
endif()

check_command_line_cases(hlslc ${TOOL} ${cases})

file(SHA256 ${SOURCE} original)
file(SHA256 ${WORK}/src.hlsl after)
file(READ ${WORK}/target.txt target)
if(NOT original STREQUAL after OR NOT target STREQUAL "not ours")
    message(SEND_ERROR "hlslc changed its source or a link's target")
endif()
file(READ ${WORK}/link.bin header LIMIT 4 HEX)
if(IS_SYMLINK ${WORK}/link.bin OR NOT header STREQUAL "0002ffff")
    message(SEND_ERROR "the link at -Fo was not replaced by ps_2_0 bytecode (${header})")
endif()
file(GLOB leftovers ${WORK}/.*)
if(leftovers OR EXISTS ${WORK}/out.bin OR EXISTS ${WORK}/x OR NOT EXISTS ${WORK}/fifo)
    message(SEND_ERROR "a refused run left or removed files: ${leftovers}")
endif()
