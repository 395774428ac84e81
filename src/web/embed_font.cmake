# Writes OUTPUT, a C++ file holding the bytes of the gzip'd console font
# FONT, uncompressed: the web player has no zlib, and the font is never
# kept in the repository (it comes from console-data at build time).
execute_process(COMMAND gzip -dc ${FONT} OUTPUT_FILE ${OUTPUT}.psf RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot uncompress ${FONT} (Debian: console-data)")
endif()
file(READ ${OUTPUT}.psf hex HEX)
file(SIZE ${OUTPUT}.psf size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Made at build time from ${FONT}.\n"
     "extern const unsigned char kaflo_font_bytes[] = {\n${bytes}};\n"
     "extern const unsigned kaflo_font_size = ${size};\n")
file(REMOVE ${OUTPUT}.psf)
