# Writes OUTPUT, the script appended to the module's loader in
# kaflo-player.js: the parts (PARTS, joined by |) in one function's scope, so
# that nothing of theirs is seen by the page.
set(text "// <kaflo-player src=\"caribou.txt\" height=\"20\" fps=\"5\">: kaflo in a web page.\n"
         "// The module's .wasm is looked up beside this script. See docs/web.md.\n"
         "(() => {\n'use strict';\n")
string(REPLACE "|" ";" parts "${PARTS}")
foreach(part IN LISTS parts)
  file(READ ${part} content)
  string(APPEND text "\n${content}")
endforeach()
string(APPEND text "})();\n")
file(WRITE ${OUTPUT} "${text}")
