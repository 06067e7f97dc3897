# What the JPEG layer needs, wherever it is built (the program's layer, the
# fuzz build): libjpeg and TurboJPEG, and no contracted floating point. The
# scan reader gives exactly libjpeg's coefficients only while every float
# operation is rounded on its own: no fused multiply-add, whatever the target.
function(ombrix_jpeg_settings target)
  target_compile_options(${target} PRIVATE -ffp-contract=off)
  # No Qt here, so nothing for Qt's code generators.
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${target} PUBLIC PkgConfig::TURBOJPEG PkgConfig::LIBJPEG Threads::Threads)
endfunction()
