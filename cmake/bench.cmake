# Benchmark programs (bench/run.sh runs them; not part of the tests).
if(PAGEWREN_GTK)
  set(BENCH_DIR ${CMAKE_SOURCE_DIR}/bench)
  add_executable(bench_app ${BENCH_DIR}/bench_app.cpp)
  target_include_directories(bench_app PRIVATE ${BENCH_DIR})
  target_link_libraries(bench_app PRIVATE pagewren_gtk pagewren_assets)

  add_executable(bare_window ${BENCH_DIR}/bare_window.cpp)
  target_include_directories(bare_window PRIVATE ${BENCH_DIR})
  target_link_libraries(bare_window PRIVATE pagewren_gtk)

  add_executable(asset_bench ${BENCH_DIR}/asset_bench.cpp)
  target_include_directories(asset_bench PRIVATE ${BENCH_DIR})
  target_link_libraries(asset_bench PRIVATE pagewren_core pagewren_assets)

  add_custom_target(bench DEPENDS bench_app bare_window asset_bench pagewren pagewren_web_extension)
endif()
