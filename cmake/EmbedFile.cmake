# Writes a C++ source that holds the bytes of a file: cmake -DINPUT=file -DOUTPUT=source.cpp
# -DFUNCTION=name -DHEADER=include -P EmbedFile.cmake. The function returns std::span<const unsigned char>.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")
set(content "// Generated from ${INPUT}; do not edit.\n#include \"${HEADER}\"\n\nnamespace {\n// One extra zero byte keeps the array non-empty for an empty file.\nconst unsigned char kData[] = {\n    ${bytes}0x00};\n} // namespace\n\nstd::span<const unsigned char> ${FUNCTION}() { return {kData, ${size}}; }\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
