# The obscurer's settings and the Blowfish tables.
#
# VANTREL_OBSCURER_KEY is the key text shared with every peer that reads or writes obscured values: 16
# hexadecimal digits (at run time TARVESK_OBSCURER_KEY, when it holds exactly 16 of them, takes its place).
# VANTREL_OBSCURER_MARKER is the 11-character text put in front of every obscured text; peers drop it
# unread, but it must be the same everywhere. Neither value is printed here.
set(VANTREL_OBSCURER_KEY "7E3A91C4D2B85F06" CACHE STRING
    "Key text of obscured values: 16 hexadecimal digits, the same at every peer")
set(VANTREL_OBSCURER_MARKER "VANTREL-PWD" CACHE STRING
    "Marker in front of obscured texts: 11 printable ASCII characters, no quote or backslash")

if(NOT VANTREL_OBSCURER_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "VANTREL_OBSCURER_KEY must be 16 hexadecimal digits")
endif()
string(LENGTH "${VANTREL_OBSCURER_KEY}" vantrel_obscurer_length)
if(NOT vantrel_obscurer_length EQUAL 16)
  message(FATAL_ERROR "VANTREL_OBSCURER_KEY must be 16 hexadecimal digits")
endif()
string(LENGTH "${VANTREL_OBSCURER_MARKER}" vantrel_obscurer_length)
string(FIND "${VANTREL_OBSCURER_MARKER}" "\"" vantrel_obscurer_quote)
string(FIND "${VANTREL_OBSCURER_MARKER}" "\\" vantrel_obscurer_backslash)
if(NOT vantrel_obscurer_length EQUAL 11 OR NOT VANTREL_OBSCURER_MARKER MATCHES "^[ -~]+$"
   OR NOT vantrel_obscurer_quote EQUAL -1 OR NOT vantrel_obscurer_backslash EQUAL -1)
  message(FATAL_ERROR "VANTREL_OBSCURER_MARKER must be 11 printable ASCII characters without quote or backslash")
endif()

set(vantrel_obscurer_dir ${PROJECT_BINARY_DIR}/generated/enterprise/serialize)
file(CONFIGURE OUTPUT ${vantrel_obscurer_dir}/obscurer_config.cpp CONTENT [=[
// Generated from the CMake settings VANTREL_OBSCURER_KEY and VANTREL_OBSCURER_MARKER. Do not edit.
#include "enterprise/serialize/obscurer_settings.h"

namespace Serialization::Detail {

const char kObscurerDefaultKey[kObscurerKeyLength + 1] = "@VANTREL_OBSCURER_KEY@";
const char16_t kObscurerMarker[kObscurerMarkerLength + 1] = u"@VANTREL_OBSCURER_MARKER@";

}  // namespace Serialization::Detail
]=] @ONLY)

add_custom_command(
  OUTPUT ${vantrel_obscurer_dir}/blowfish_tables.cpp
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/blowfish/pi_tables.py
          ${vantrel_obscurer_dir}/blowfish_tables.cpp
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/blowfish/pi_tables.py
  COMMENT "Computing the Blowfish tables from the digits of pi"
  VERBATIM)
target_sources(vantrel_runtime PRIVATE
  ${vantrel_obscurer_dir}/obscurer_config.cpp
  ${vantrel_obscurer_dir}/blowfish_tables.cpp)
