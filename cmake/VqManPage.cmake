# cmake -DVQ=<vq> -DOUT=<vq.1> -DGUIDE=<installed user guide> -P VqManPage.cmake
# Writes the manual page of `vq` from what `vq help` and `vq --version`
# print, so that the page and the program's own help say the same.
execute_process(COMMAND ${VQ} help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${VQ} help failed: ${rc}")
endif()
execute_process(COMMAND ${VQ} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)

# roff: a backslash is written \e, a minus sign \-.
function(roff out text)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(page ".TH VQ 1 \"\" \"${version}\" \"User Commands\"\n.nh\n.ad l\n")
string(APPEND page ".SH NAME\nvq \\- the VQ 360 view engine, ring unwrap, JPEG encoder and movie conversion for scripts\n")
string(APPEND page ".SH SYNOPSIS\n.B vq\n.I COMMAND\n.RI [ ARGS ]\n.br\n.B vq help\n.RI [ COMMAND ]\n.br\n.B vq \\-\\-version\n")
string(APPEND page ".SH COMMANDS\n")
string(REPLACE ";" "<semicolon>" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
foreach(line IN LISTS lines)
  if(line MATCHES "^  vq ([^ ]+) ?(.*)$")
    roff(name "${CMAKE_MATCH_1}")
    roff(usage "${CMAKE_MATCH_2}")
    string(APPEND page ".TP\n.B vq ${name}\n${usage}\n")
  endif()
endforeach()
string(APPEND page ".SH EXIT STATUS\n0 on success, 2 for bad arguments, 1 for any other failure.\n")
roff(guide "${GUIDE}")
string(APPEND page ".SH SEE ALSO\nThe user guide of the suite,\n.IR ${guide} .\n")
file(WRITE ${OUT} "${page}")
