# Writes a text file into a header as one string constant, so the program
# carries it (the class record's schema). Run at build time:
#   cmake -DIN=file -DOUT=header -DNAME=kConstant -P embed_text.cmake
file(READ ${IN} text)
if(text MATCHES "\\)numbrook_text\"")
  message(FATAL_ERROR "${IN} holds the string's own end mark")
endif()
get_filename_component(source ${IN} NAME)
file(WRITE ${OUT}.next
"// Generated from ${source} at build time (cmake/embed_text.cmake).
#pragma once
#include <string_view>
namespace numbrook {
inline constexpr std::string_view ${NAME} = R\"numbrook_text(${text})numbrook_text\";
}  // namespace numbrook
")
file(COPY_FILE ${OUT}.next ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.next)
