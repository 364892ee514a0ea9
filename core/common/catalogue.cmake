# The built-in message catalogue: every core/common/messages/*.msg file (one per area) goes through
# tools/msgcat into the catalogue image and the header core/common/messages.h. A new area file is picked
# up by the glob; a bad line fails the build with its file and line.
file(GLOB VANTREL_MESSAGE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/common/messages/*.msg)
list(SORT VANTREL_MESSAGE_FILES)
set(VANTREL_MSGCAT ${PROJECT_SOURCE_DIR}/tools/msgcat/msgcat.py)
set(VANTREL_MESSAGES_HEADER ${PROJECT_BINARY_DIR}/generated/core/common/messages.h)
set(VANTREL_CATALOGUE_SOURCE ${PROJECT_BINARY_DIR}/generated/core/common/catalogue_image.cpp)
add_custom_command(
  OUTPUT ${VANTREL_MESSAGES_HEADER} ${VANTREL_CATALOGUE_SOURCE}
  COMMAND ${Python3_EXECUTABLE} ${VANTREL_MSGCAT}
          --header ${VANTREL_MESSAGES_HEADER} --source ${VANTREL_CATALOGUE_SOURCE} ${VANTREL_MESSAGE_FILES}
  DEPENDS ${VANTREL_MSGCAT} ${VANTREL_MESSAGE_FILES}
  COMMENT "Building the message catalogue"
  VERBATIM)
target_sources(vantrel_runtime PRIVATE ${VANTREL_MESSAGES_HEADER} ${VANTREL_CATALOGUE_SOURCE})
