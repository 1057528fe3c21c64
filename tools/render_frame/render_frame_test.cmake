# Draws table row 1 at a small size with timing, and checks that a PNG of that size came out.
file(REMOVE ${OUT})
execute_process(COMMAND ${TOOL} --row 1 --size 160x120 --frames 3 -o ${OUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "render_frame failed (${status}): ${errors}")
endif()
if(NOT printed MATCHES "3 frames of 160x120: median [0-9.]+ ms per frame")
    message(FATAL_ERROR "unexpected timing line: ${printed}")
endif()
file(READ ${OUT} header LIMIT 24 HEX)
# PNG signature, then the IHDR chunk whose width and height are 160 (0xa0) and 120 (0x78).
if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452000000a000000078$")
    message(FATAL_ERROR "not a 160x120 PNG: ${header}")
endif()
