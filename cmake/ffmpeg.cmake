# FFmpeg's libraries, for kaflo-make and for kaflo-render's videos, found
# once through pkg-config as the imported target PkgConfig::FFMPEG (seen in
# every folder). kaflo_find_ffmpeg(REQUIRED) stops the configure where they
# are missing, kaflo_find_ffmpeg(QUIET) leaves FFMPEG_FOUND false.
set(KAFLO_FFMPEG_MODULES libavformat libavcodec libswscale libavutil)
set(KAFLO_FFMPEG_PACKAGES "libavformat-dev libavcodec-dev libswscale-dev libavutil-dev")
function(kaflo_find_ffmpeg how)
  if(TARGET PkgConfig::FFMPEG)
    set(FFMPEG_FOUND TRUE PARENT_SCOPE)
    return()
  endif()
  find_package(PkgConfig ${how})
  if(PkgConfig_FOUND)
    pkg_check_modules(FFMPEG ${how} IMPORTED_TARGET GLOBAL ${KAFLO_FFMPEG_MODULES})
  endif()
  set(FFMPEG_FOUND ${FFMPEG_FOUND} PARENT_SCOPE)
endfunction()
