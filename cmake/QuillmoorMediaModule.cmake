# The media module: the media and speech code that calls FFmpeg, PocketSphinx
# and flite, built as a shared library of its own (libquillmoor-media.so) that
# the program opens at the first call of one of its functions
# (src/mediamodule). The module links those libraries as usual.
#
# The files only the module is built from; the subsystems' static libraries
# leave them out (quillmoor_add_library) and define the same functions as
# calls through the module (media/MediaModuleCalls.cpp,
# ZuliTranscription/SpeechModuleCalls.cpp).
set(QUILLMOOR_MEDIA_MODULE_SOURCES
  ${PROJECT_SOURCE_DIR}/src/media/AudioSampleReader.cpp
  ${PROJECT_SOURCE_DIR}/src/media/CompositionRenderer.cpp
  ${PROJECT_SOURCE_DIR}/src/media/FFmpegInput.cpp
  ${PROJECT_SOURCE_DIR}/src/media/FrameDecoder.cpp
  ${PROJECT_SOURCE_DIR}/src/media/MediaProbe.cpp
  ${PROJECT_SOURCE_DIR}/src/mediamodule/MediaModuleEntry.cpp
  ${PROJECT_SOURCE_DIR}/src/ZuliTranscription/AudioConverter.cpp
  ${PROJECT_SOURCE_DIR}/src/ZuliTranscription/PocketSphinxRecognizer.cpp
  ${PROJECT_SOURCE_DIR}/src/ZuliTranscription/SteadyNoise.cpp)

# Files the module shares with the program, built into both.
set(QUILLMOOR_MEDIA_MODULE_SHARED_SOURCES
  ${PROJECT_SOURCE_DIR}/src/foundation/Errors.cpp
  ${PROJECT_SOURCE_DIR}/src/media/AudioLoaderError.cpp
  ${PROJECT_SOURCE_DIR}/src/media/MediaFormatNames.cpp
  ${PROJECT_SOURCE_DIR}/src/media/VideoMetadataNumbers.cpp
  ${PROJECT_SOURCE_DIR}/src/ZuliTranscription/AudioPCMBuffer.cpp)

# Where the module is installed, below the prefix, and that folder from the
# program's own ("bin").
set(QUILLMOOR_MEDIA_MODULE_DIR lib/quillmoor)
set(QUILLMOOR_MEDIA_MODULE_FROM_BIN ../${QUILLMOOR_MEDIA_MODULE_DIR}/libquillmoor-media.so)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavfilter libswresample libswscale libavutil)
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
find_path(FLITE_INCLUDE_DIR flite/cst_lexicon.h REQUIRED)
find_library(FLITE_LIBRARY flite REQUIRED)
find_library(FLITE_CMULEX_LIBRARY flite_cmulex REQUIRED)
# Debian's PocketSphinx .pc files name an include folder that does not exist.
quillmoor_system_library(quillmoor_pocketsphinx INCLUDE_DIRS ${POCKETSPHINX_INCLUDE_DIRS} LIBS ${POCKETSPHINX_LINK_LIBRARIES})
quillmoor_system_library(quillmoor_flite INCLUDE_DIRS ${FLITE_INCLUDE_DIR} LIBS ${FLITE_CMULEX_LIBRARY} ${FLITE_LIBRARY})
