# Span routines, scene-mode-1 coverage, static spans and the background.
set(SOFT_SPAN_SOURCES
  src/soft_span.cpp
  src/soft_span_perspective.cpp
  src/soft_span_avx2.cpp
  src/soft_cover.cpp
  src/soft_static.cpp
)
