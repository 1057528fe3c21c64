# Writes an input of the compile target from an HLSL source: a first line naming the profile
# and entry point the source is compiled for, in the source's own line ending, then the source
# byte for byte (file(READ) as text would drop its carriage returns).
#   cmake -DREQUEST="ps_2_0 PS_SimpleShader" -DSOURCE=<file> -DOUTPUT=<file> -P hlsl_seed.cmake
foreach(variable REQUEST SOURCE OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "hlsl_seed.cmake: ${variable} is not set")
    endif()
endforeach()
file(READ ${SOURCE} bytes HEX)
if(bytes MATCHES "^(..)*0d0a")
    set(newline "\r\n")
else()
    set(newline "\n")
endif()
# Made beside the output and renamed over it, so that the seed is there whole or not at all.
file(WRITE ${OUTPUT}.request "// ${REQUEST}${newline}")
execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${OUTPUT}.request ${SOURCE}
                OUTPUT_FILE ${OUTPUT}.partial RESULT_VARIABLE failed)
file(REMOVE ${OUTPUT}.request)
if(failed)
    file(REMOVE ${OUTPUT}.partial)
    message(FATAL_ERROR "hlsl_seed.cmake: cannot write ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.partial ${OUTPUT})
