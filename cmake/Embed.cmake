# Turns one file into a C++ source that registers it as a built-in resource.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" body "${body}")
string(MAKE_C_IDENTIFIER "${NAME}_${TYPE}" id)
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.
#include \"media/resources.h\"
namespace {
const unsigned char kData[${size} + 1] = {
${body}0};
const vq::ResourceRegistration kReg_${id}{\"${NAME}\", \"${TYPE}\", kData, ${size}};
}  // namespace
")
